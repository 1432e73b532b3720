// Address lists as a person types them into "A : ", "Cc : " and "Cci :".
#include <gtest/gtest.h>

#include "mail/mail_address.h"
#include "mail/mail_error.h"

namespace estampo {
namespace {

// Entries are split on "," or ";". Surrounding spaces and empty entries are dropped. Each expected
// pair is address first, then display name.
TEST(AddressList, ParsesTypedLists) {
  struct Case {
    const char* text;
    std::vector<MailAddress> expected;
  };
  // A quoted display name may hold "," or ";" and escaped quotes, which come back unescaped.
  // Spaces inside angle brackets are trimmed, and accented letters are kept in names.
  const Case cases[] = {
      {"", {}},
      {"  ,; ", {}},
      {"jean@example.fr", {{"jean@example.fr", ""}}},
      {" a@x.fr , b@y.fr;c@z.fr ", {{"a@x.fr", ""}, {"b@y.fr", ""}, {"c@z.fr", ""}}},
      {"a@x.fr;", {{"a@x.fr", ""}}},
      {"<a@x.fr>", {{"a@x.fr", ""}}},
      {"Jean Dupont <jean.dupont@example.fr>", {{"jean.dupont@example.fr", "Jean Dupont"}}},
      {"\"Dupont, Jean\" <jd@example.fr>, \"Durand; Marie\" <md@example.fr>",
       {{"jd@example.fr", "Dupont, Jean"}, {"md@example.fr", "Durand; Marie"}}},
      {"\"Le \\\"Chef\\\" d'atelier\" <chef@example.fr>",
       {{"chef@example.fr", "Le \"Chef\" d'atelier"}}},
      {"Hélène Lefèvre <helene@example.fr>;  < b@y.fr >",
       {{"helene@example.fr", "Hélène Lefèvre"}, {"b@y.fr", ""}}},
      {"Service <devis+2024@menuiserie-lefevre.example.fr>",
       {{"devis+2024@menuiserie-lefevre.example.fr", "Service"}}},
      {"o'brien@example.ie, x@[127.0.0.1]", {{"o'brien@example.ie", ""}, {"x@[127.0.0.1]", ""}}},
      {"Atelier <a@localhost>", {{"a@localhost", "Atelier"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseAddressList(c.text), c.expected);
  }
}

// Each bad list must throw EMailError with the given text in its message. For a list, the message
// quotes only the failing entry.
TEST(AddressList, NamesTheEntryThatCannotBeParsed) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Accented letters are rejected in the part before "@" and in the domain, while they are allowed
  // in display names.
  const Case cases[] = {
      {"jean.dupont", "adresse invalide « jean.dupont » : il manque le « @ »"},
      {"a@x.fr, Jean Dupont jean@example.fr",
       "adresse invalide « Jean Dupont jean@example.fr » : la partie avant le « @ » est invalide"},
      {"Jean <jean@example.fr", "adresse invalide « Jean <jean@example.fr » : il manque le « > »"},
      {"Jean <jean@example.fr> x", "texte inattendu après « > »"},
      {"\"Dupont, Jean <jd@example.fr>", "guillemet non fermé"},
      {"Jean <>", "l'adresse est vide"},
      {"jean@", "le nom de domaine est invalide"},
      {"@example.fr", "la partie avant le « @ » est invalide"},
      {"jean..dupont@example.fr", "la partie avant le « @ » est invalide"},
      {"jean@exa mple.fr", "le nom de domaine est invalide"},
      {"jean@-example.fr", "le nom de domaine est invalide"},
      {"jean@example..fr", "le nom de domaine est invalide"},
      {"hélène@example.fr", "la partie avant le « @ » est invalide"},
      {"jean@exémple.fr", "le nom de domaine est invalide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // If the parse returns, the list was accepted, which counts as a failure. Exceptions other
    // than EMailError leave the test as errors.
    try {
      ParseAddressList(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const EMailError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace estampo
