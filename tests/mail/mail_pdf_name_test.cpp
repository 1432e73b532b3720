// The generated name of the PDF the print manager mails.
#include <gtest/gtest.h>

#include "mail/mail_pdf_name.h"

namespace estampo {
namespace {

TEST(MailPdfName, Cases) {
  struct Case {
    const char* agence;
    const char* utilisateur;
    std::uint64_t milliseconds;
    const char* base;
    const char* expected;
  };
  const Case cases[] = {
      {"12", "5", 7, "T", "000000001200052024051409030707_T.pdf"},
      {"", "", 7, "Devis", "2024051409030707_Devis.pdf"},
      {"", "jdupont", 7, "Devis", "pont2024051409030707_Devis.pdf"},
      {"AGENCE-LYON-EST", "", 7, "Devis", "E-LYON-EST2024051409030707_Devis.pdf"},
      {"0123456789", "abcd", 7, "Devis", "0123456789abcd2024051409030707_Devis.pdf"},
      // Lengths count characters: "é" is one of the 10.
      {"Agence Été", "Hélène", 7, "Devis",
       "Agence Été"
       "lène2024051409030707_Devis.pdf"},
      // Two digits from the milliseconds modulo 99.
      {"", "", 98, "Devis", "2024051409030798_Devis.pdf"},
      {"", "", 99, "Devis", "2024051409030700_Devis.pdf"},
      {"", "", 123456 * 99ULL + 42, "Devis", "2024051409030742_Devis.pdf"},
      // The base name cannot lead out of the folder.
      {"", "", 7, "Devis/Facture", "2024051409030707_Devis_Facture.pdf"},
      {"", "", 7, "..\\x", "2024051409030707_.._x.pdf"},
  };
  const MailPdfTime time{2024, 5, 14, 9, 3, 7};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(MailPdfFileName(c.agence, c.utilisateur, time, c.milliseconds, c.base), c.expected);
  }
  EXPECT_EQ(MailPdfFileName("", "", {1999, 12, 31, 23, 59, 58}, 0, "x"), "1999123123595800_x.pdf");
}

TEST(MailPdfName, EmptyDocumentTypeIsRapport) {
  EXPECT_EQ(MailPdfBaseName(""), "rapport");
  EXPECT_EQ(MailPdfBaseName("Commande"), "Commande");
}

}  // namespace
}  // namespace estampo
