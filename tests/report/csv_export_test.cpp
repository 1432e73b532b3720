// CSV written through the export filter: rows, quoting, separators and the 8-bit encoding.
#include "report/csv_export.h"

#include <gtest/gtest.h>

#include <QFile>

#include "example_document.h"
#include "report_fixture.h"

namespace estampo::testing {
namespace {

// Returns the file's raw bytes with no decoding, so the test sees the exporter's 8-bit encoding
// exactly as written; an unreadable file gives an empty string, which makes the prefix check fail
// instead of crashing.
std::string ReadBytes(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

// The fixture base supplies the report_, folder_ and lines_ members used by the tests below.
class CsvExportTest : public ::testing::Test, public QuoteFixture {};

TEST_F(CsvExportTest, OneLinePerBandRowInWindows1252WithQuotesOnlyWhereNeeded) {
  // As the print manager does: one endless page, so the furniture prints once.
  report_.FindPage("Page1")->EndlessHeight = true;
  // The page is endless only while preparing, so the expected bytes hold the header once and end
  // with a single "Page 1 / 1" footer; the flag is then restored to the loaded template's value.
  report_.PrepareReport();
  report_.FindPage("Page1")->EndlessHeight = false;
  TReportCsvExport csv;
  csv.FileName = folder_.Path("devis.csv");
  // ASSERT stops the test here, so ReadBytes never reads a file the export did not write.
  ASSERT_TRUE(report_.Export(csv));
  const std::string bytes = ReadBytes(csv.FileName);
  // Cells are separated by ';' and lines end with CRLF; the first cell holds a ';' and double
  // quotes, so it is wrapped in quotes with each inner quote doubled, while the next row's cell
  // needs no quotes. Non-ASCII characters appear as single high bytes, not as UTF-8 sequences.
  const std::string expectedStart =
      "Devis fa\xE7"
      "ade n\xB0 42\r\n"
      "\"Fen\xEAtre; \"\"oscillo\"\"\";1\xA0"
      "000,50\r\n"
      "Porte-fen\xEAtre;2\xA0"
      "000,50\r\n";
  EXPECT_EQ(bytes.substr(0, expectedStart.size()), expectedStart);
  const std::string expectedEnd =
      "Porte-fen\xEAtre;10\xA0"
      "000,50\r\nPage 1 / 1\r\n";
  // Guards the suffix check: on a shorter file, bytes.size() - expectedEnd.size() would wrap
  // around and substr would throw.
  ASSERT_GE(bytes.size(), expectedEnd.size());
  EXPECT_EQ(bytes.substr(bytes.size() - expectedEnd.size()), expectedEnd);
  int lines = 0;
  for (char c : bytes) lines += c == '\n';
  // Every line ends with CRLF, so counting '\n' bytes counts lines; line breaks inside values
  // become spaces, as the next test shows, and cannot add to this count.
  EXPECT_EQ(lines, 12);
}

// Without the endless flag the report spans pages and the page furniture prints on each one; the
// title counted twice shows two pages.
TEST_F(CsvExportTest, PagedReportRepeatsFurnitureAndLineBreaksBecomeSpaces) {
  // The value mixes CRLF, a tab and a 0x01 byte: the expected cell shows the CRLF pair turned into
  // one space, the tab into a space, and the 0x01 byte dropped.
  lines_.Rows().front()["Modele"] = Text("deux\r\nlignes\tet\x01 plus");
  report_.PrepareReport();
  TReportCsvExport csv;
  // Text renders the prepared pages to a QString without writing a file, so the comparisons are
  // made in Unicode rather than in the 8-bit file encoding.
  const QString text = csv.Text(*report_.PreparedPages());
  EXPECT_EQ(text.count(QStringLiteral("Devis façade")), 2);
  EXPECT_TRUE(text.contains(QStringLiteral("\r\ndeux lignes et plus;1")));
}

// A table whose row stacks two texts in its designation column, right-aligns figures narrower
// than their titles and draws a picture under the first title; totals stack their labels over
// one another beside their amounts. Before columns, the row gave its texts side by side (four
// cells under three titles after the picture) and the totals their labels then their amounts.
TEST(CsvColumnsTest, ValuesStandUnderTheirColumnTitles) {
  TemplateFolder folder;
  FakeDataSource lines("Lignes",
                       {{{"Modele", Text("Fenêtre")},
                         {"Finition", Text("Blanc")},
                         {"Qte", Int(2)},
                         {"Total", Float(1240.2)}},
                        {{"Modele", Text("Porte")}, {"Qte", Int(1)}, {"Total", Float(3036)}}});
  TReport report;
  report.Locale = ReportLocale(QStringLiteral("fr_FR"));
  report.RegisterDataSet(&lines);
  // Columns come from the header titles: T1 spans 0–20 mm, T2 20–80, T3 80–100 and T4 100–130. The
  // right-aligned Qte and Total values end at 100 and 130 mm, where their right-aligned titles
  // end, and the page header, centred over 0–130 mm, has its centre at 65 mm, inside T2.
  report.LoadFromFile(folder.Write("t.fr3", R"(<report>
  <page name="Page1" width="150" height="200" margins="10,10,10,10">
    <pageHeader height="6"><text name="Head" width="130" height="6" align="center">Devis</text></pageHeader>
    <masterData name="L" dataset="Lignes" height="10">
      <header height="6">
        <text name="T1" width="20" height="6">Croquis</text>
        <text name="T2" left="20" width="60" height="6">Désignation</text>
        <text name="T3" left="80" width="20" height="6" align="right">Qté</text>
        <text name="T4" left="100" width="30" height="6" align="right">Total</text>
      </header>
      <rect name="Croquis" left="1" width="18" height="9"/>
      <text name="Modele" left="20" width="55" height="5">[Lignes."Modele"]</text>
      <text name="Finition" left="22" top="5" width="53" height="5">[Lignes."Finition"]</text>
      <text name="Qte" left="90" width="10" height="5" align="right">[Lignes."Qte"]</text>
      <text name="Total" left="105" width="25" height="5" align="right" format="#,##0.00">[Lignes."Total"]</text>
      <footer height="12">
        <text name="Arrete" width="60" height="5">Arrêté à [FormatFloat('0.00', SUM(Lignes."Total", L))]</text>
        <text name="Libelle1" left="70" width="30" height="5">Total HT</text>
        <text name="Valeur1" left="100" width="30" height="5" align="right">4 276,20</text>
        <text name="Libelle2" left="70" top="6" width="30" height="5">TVA</text>
        <text name="Valeur2" left="100" top="6" width="30" height="5" align="right">427,62</text>
      </footer>
    </masterData>
    <pageFooter height="6"><text name="Foot" left="100" width="30" height="6" align="right">Page [Page]</text></pageFooter>
  </page>
</report>)"));
  ASSERT_TRUE(report.PrepareReport());
  // Arrete starts at 0 mm, in the first column, and its FormatFloat('0.00') sum is 1240.2 + 3036 =
  // 4276,20 with no group separator. Finition sits 5 mm lower and gets its own line, while Porte,
  // which has no Finition, gets none.
  const QString expected = QString::fromUtf8(
      ";Devis\r\n"  // centred over the page: its centre is in the second column
      "Croquis;Désignation;Qté;Total\r\n"
      ";Fenêtre;2;1\u00a0240,20\r\n"
      ";Blanc\r\n"
      ";Porte;1;3\u00a0036,00\r\n"
      "Arrêté à 4276,20;Total HT;;4 276,20\r\n"
      ";TVA;;427,62\r\n"
      ";;;Page 1\r\n");
  EXPECT_EQ(TReportCsvExport().Text(*report.PreparedPages()).toStdString(), expected.toStdString());
}

// The example quote and planning as CSV: every value stands under its column title.
TEST(CsvColumnsTest, ExampleDocumentsKeepTheirColumns) {
  const struct {
    const char* data;
    const char* templatePath;
    const char* titles;
    std::vector<const char*> lines;
  } cases[] = {
      {"devis_menuiserie.xml",
       "Documents/Devis/Standard/Caldrine/Portrait/Prix nets.fr3",
       "Croquis;Désignation;Qté;P.U. net HT;Total HT",
       {";Fenêtre PVC 2 vantaux – Séjour;2;620,10;1\u00a0240,20",
        ";Gamme Élégance 70 · Blanc · vitrage 4/16/4 argon",
        ";– Dormant 70 mm, ouvrant 5 chambres, renfort acier galvanisé.",
        ";Habillage extérieur aluminium – Façade sud;8;62,50;500,00",
        "Arrêté le présent devis à la somme de 20\u00a0348,30 € TTC.;Total HT;;;18\u00a0498,45 €",
        ";TVA 10 %;;;1\u00a0849,85 €", ";Total TTC;;;20\u00a0348,30 €",
        ";Acompte à la commande;;;6\u00a0104,49 €"}},
      {"devis_menuiserie.xml",
       "Documents/Devis/Standard/Caldrine/Paysage/Prix tarifs et remises.fr3",
       "Croquis;Désignation;Pièce;L x H (mm);Qté;P.U. HT;Remise;Total HT",
       {";Fenêtre PVC 2 vantaux – Séjour;Séjour;1200 x 1350;2;689,00;10 %;1\u00a0240,20"}},
      {"rapport_planning_poses.xml",
       "Rapports/Planning des poses.fr3",
       "Heure;Devis;Client;Ville;Équipe;Jours;Travaux",
       {"08:00;DEV-2024-0318;Hélène et François Lefèvre;Mezzavia;Équipes Paoli et Santoni;3;"
        "Remplacement des menuiseries, volets et porte de garage",
        ";;;;;1 pose(s), 3 jour(s)", ";;;;;Total : 6 poses, 8,5 jours"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.templatePath);
    ExampleDocument document(c.data);
    TReport report;
    document.Load(report, c.templatePath);
    // The page is made endless before preparing, as the print manager does, so titles and totals
    // appear once.
    report.FindPage("Page1")->EndlessHeight = true;  // as the print manager writes CSV
    ASSERT_TRUE(report.PrepareReport());
    const QString text = TReportCsvExport().Text(*report.PreparedPages());
    // Splitting on CRLF leaves an empty last element after the final line break; it counts as one
    // cell and passes the column check.
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines.contains(QString::fromUtf8(c.titles))) << text.toStdString();
    for (const char* line : c.lines) {
      EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
    }
    // No line holds more cells than there are titles.
    const qsizetype columns = QString::fromUtf8(c.titles).count(';') + 1;
    for (const QString& line : lines) {
      EXPECT_LE(line.count(';') + 1, columns) << line.toStdString();
    }
  }
}

}  // namespace
}  // namespace estampo::testing
