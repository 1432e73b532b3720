// estampo-doc render on the example data with every shipped template, and its errors.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>

#include "report_test_support.h"

namespace estampo::testing {
namespace {

// EXAMPLES_DIR and ESTAMPO_DOC_EXE are macros the build has to define; these paths are built once,
// during static initialisation.
const std::string kExamples = EXAMPLES_DIR;
const std::string kDevis = kExamples + "/data/devis_menuiserie.xml";
// Ends with a slash because the case folders are appended to it directly.
const std::string kDocuments = kExamples + "/templates/Documents/Devis/";

// Runs the tool; returns its exit code, stderr in *error.
int Render(const std::string& arguments, std::string* error = nullptr) {
  // Each call gets a fresh folder for its stderr file, so each run's message is read on its own.
  TemplateFolder scratch;
  const std::string errPath = scratch.Path("stderr.txt");
  int status = 0;
  // stdout is discarded and stderr goes to a file; the value returned here is the status that
  // RunCommand reports.
  RunCommand(std::string(ESTAMPO_DOC_EXE) + " render " + arguments + " 2>" + Quoted(errPath) +
                 " >/dev/null",
             &status);
  if (error) {
    QFile file(QString::fromStdString(errPath));
    // If the file cannot be opened, readAll yields nothing and *error is left empty.
    file.open(QIODevice::ReadOnly);
    *error = file.readAll().toStdString();
  }
  return status;
}

std::string PdfText(const std::string& path) {
  // -layout keeps a row's cells on one text line, which the substring checks on columns rely on.
  return RunCommand("pdftotext -layout " + Quoted(path) + " -");
}

// Each case renders one template over the same example quote data. All cases write the same
// out.pdf, and an ASSERT stops the loop at the first failed render.
TEST(RenderToolTest, EveryDocumentTemplateRendersTheExampleQuote) {
  const struct {
    const char* folder;
    const char* mode;
    const char* expected;  // a text only this template prints
  } cases[] = {
      {"Standard/Caldrine/Portrait", "Prix nets", "P.U. net HT"},
      {"Standard/Caldrine/Portrait", "Prix tarifs et remises", "Remise"},
      {"Standard/Caldrine/Portrait", "Prix marges", "Remise HT"},
      {"Standard/Caldrine/Portrait", "Prix TTC", "P.U. TTC"},
      {"Standard/Caldrine/Portrait", "Prix publics", "Prix public TTC"},
      {"Standard/Caldrine/Paysage", "Prix nets", "L x H (mm)"},
      {"Standard/Caldrine/Paysage", "Prix tarifs et remises", "1200 x 1350"},
      {"Standard/Caldrine/Paysage", "Prix marges", "Tarif HT"},
      {"Standard/Caldrine/Paysage", "Prix TTC", "Total TTC"},
      {"Standard/Caldrine/Paysage", "Prix publics", "Total public TTC"},
      {"AFFICHE/Caldrine/Portrait", "Prix nets", "Prix net unitaire"},
      {"AFFICHE/Caldrine/Portrait", "Prix tarifs et remises", "Prix tarif unitaire"},
      {"AFFICHE/Caldrine/Portrait", "Prix marges", "Total HT (quantité 2)"},
      {"AFFICHE/Caldrine/Portrait", "Prix TTC", "Prix unitaire TTC"},
      {"AFFICHE/Caldrine/Portrait", "Prix publics", "Prix public conseillé"},
      {"PROCES-VERBAL DE RECEPTION/Caldrine/Portrait", "Prix nets", "RÉCEPTION DES TRAVAUX"},
      {"PROCES-VERBAL DE RECEPTION/Caldrine/Portrait", "Prix TTC", "Avec réserves"},
  };
  TemplateFolder out;
  for (const auto& c : cases) {
    const std::string templatePath = kDocuments + c.folder + "/" + c.mode + ".fr3";
    SCOPED_TRACE(templatePath);
    const std::string pdf = out.Path("out.pdf");
    std::string error;
    ASSERT_EQ(
        Render(Quoted(templatePath) + " " + Quoted(kDevis) + " " + Quoted(pdf) +
                   " --locale fr_FR --config 'CGV=Article 1 - Objet' --config Dimensions=true",
               &error),
        0)
        << error;
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find(c.expected), std::string::npos) << text.substr(0, 2000);
    EXPECT_NE(text.find("Lefèvre"), std::string::npos);
    EXPECT_NE(text.find("Fenêtre PVC 2 vantaux"), std::string::npos);
    // rfind from position 0 acts as a starts-with test on the case folder.
    const bool standard = std::string(c.folder).rfind("Standard", 0) == 0;
    if (standard) {
      EXPECT_NE(text.find("DEV-2024-0318"), std::string::npos);
      // The total as it comes out of pdftotext under the fr_FR locale.
      EXPECT_NE(text.find("20 348,30 €"), std::string::npos) << "the total TTC";
      EXPECT_NE(text.find("Dormant 70 mm, ouvrant 5 chambres"), std::string::npos);
      EXPECT_NE(text.find("CONDITIONS GÉNÉRALES DE VENTE"), std::string::npos);
    }
    const std::string info = RunCommand("pdfinfo " + Quoted(pdf));
    EXPECT_NE(info.find("Author:          Caldrine"), std::string::npos);
    const std::size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos);
    // stoi skips the spaces after "Pages:". Standard templates must give at least three pages and
    // the other templates at least two.
    EXPECT_GE(std::stoi(info.substr(at + 6)), standard ? 3 : 2) << info;
  }
}

// The extension of the output path picks the format: .pdf here and .csv below, while the error
// cases show that other extensions are refused.
TEST(RenderToolTest, FreeReportCsvAndLogo) {
  TemplateFolder out;
  const std::string pdf = out.Path("planning.pdf");
  std::string error;
  ASSERT_EQ(Render(Quoted(kExamples + "/templates/Rapports/Planning des poses.fr3") + " " +
                       Quoted(kExamples + "/data/rapport_planning_poses.xml") + " " + Quoted(pdf) +
                       " --locale fr_FR",
                   &error),
            0)
      << error;
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("Planning des poses"), std::string::npos) << text;
  EXPECT_NE(text.find("18/03/2024"), std::string::npos) << text;
  EXPECT_NE(text.find("Total : 6 poses"), std::string::npos) << text;

  // CSV of the quote: 8-bit text, one line per band row, the page furniture once.
  const std::string csv = out.Path("devis.csv");
  ASSERT_EQ(Render(Quoted(kDocuments + "Standard/Caldrine/Portrait/Prix nets.fr3") + " " +
                       Quoted(kDevis) + " " + Quoted(csv) + " --locale fr_FR",
                   &error),
            0)
      << error;
  QFile file(QString::fromStdString(csv));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string bytes = file.readAll().toStdString();
  // The escapes are single raw bytes matched exactly, so output written as UTF-8 would fail these
  // finds.
  EXPECT_NE(bytes.find("Fen\xEAtre PVC 2 vantaux \x96 S\xE9jour;"), std::string::npos);
  // The literal is split so that the hex escape ends before "240"; otherwise the digits would be
  // read as part of the escape. The row is 2 × 620,10 = 1 240,20.
  EXPECT_NE(bytes.find(";2;620,10;1\xA0"
                       "240,20\r\n"),
            std::string::npos);
  // The quote's page is one endless page with its footer once; without terms there is no terms
  // page.
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    // Resuming one byte past each hit also counts overlapping occurrences.
    for (std::size_t p = bytes.find(what); p != std::string::npos; p = bytes.find(what, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Page 1 / 1"), 1u);
  // Only the "CONDITIONS G" prefix is searched, because the letter that follows it is not plain
  // ASCII in this file.
  EXPECT_EQ(count("CONDITIONS G"), 0u) << "no terms page without terms";

  // A logo from --config reaches the picture object.
  const std::string withLogo = out.Path("logo.pdf");
  ASSERT_EQ(Render(Quoted(kDocuments + "Standard/Caldrine/Portrait/Prix nets.fr3") + " " +
                       Quoted(kDevis) + " " + Quoted(withLogo) + " --locale fr_FR --config " +
                       Quoted("Logo=" + kExamples + "/Images/logo_orsini.png"),
                   &error),
            0)
      << error;
  const std::string images = RunCommand("pdfimages -list " + Quoted(withLogo));
  // pdfimages -list prints each image's pixel width and height in adjacent columns; the check
  // needs 900 and 360 with exactly this spacing.
  EXPECT_NE(images.find("  900   360 "), std::string::npos) << images;
}

// Every case must exit with code 1 and put its message on stderr.
TEST(RenderToolTest, ErrorsGoToStderrWithExitCodeOne) {
  TemplateFolder folder;
  // The expression "[1 +]" ends right after the operator, which gives the error checked below,
  // tagged with the file path, row and column.
  const std::string bad = folder.Write("bad.fr3",
                                       "<report>\n  <page>\n    <summary><text name=\"X\">[1 "
                                       "+]</text></summary>\n  </page>\n</report>\n");
  const std::string good = kDocuments + "Standard/Caldrine/Portrait/Prix nets.fr3";
  const std::string out = Quoted(folder.Path("out.pdf"));
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {Quoted(folder.Path("absent.fr3")) + " " + Quoted(kDevis) + " " + out, "template not found"},
      {Quoted(bad) + " " + Quoted(kDevis) + " " + out + " --locale fr_FR",
       bad + ":3:14: object \"X\": unexpected end of expression"},
      {Quoted(good) + " " + Quoted(folder.Path("absent.xml")) + " " + out,
       "document data file not found"},
      {Quoted(good) + " " + Quoted(kDevis) + " " + Quoted(folder.Path("out.txt")),
       "must end in .pdf or .csv"},
      {Quoted(good) + " " + Quoted(kDevis) + " " + out + " --locale fr_FR --config Couleur=bleu",
       "no configuration field Couleur"},
      {Quoted(good) + " " + Quoted(kDevis) + " " + out +
           " --locale fr_FR --config Croquis=peut-etre",
       "Croquis takes true or false"},
      {Quoted(good) + " " + Quoted(kDevis), "usage: estampo-doc render"},
      {Quoted(good) + " " + Quoted(kDevis) + " " + out + " --locale xx_YY", "Unknown locale"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(Render(c.arguments, &error), 1) << c.arguments;
    EXPECT_NE(error.find(c.message), std::string::npos)
        << c.arguments << "\ngot: " << error << "\nwanted: " << c.message;
  }
  // After all the failing runs, out.pdf must not exist, so no case may leave partial output
  // behind.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.Path("out.pdf"))));
}

}  // namespace
}  // namespace estampo::testing
