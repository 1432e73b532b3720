// CSV written through the export filter: rows, quoting, separators and the 8-bit encoding.
#include "report/csv_export.h"

#include <gtest/gtest.h>

#include <QFile>

#include "report_fixture.h"

namespace estampo::testing {
namespace {

std::string ReadBytes(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

class CsvExportTest : public ::testing::Test, public QuoteFixture {};

TEST_F(CsvExportTest, OneLinePerBandRowInWindows1252WithQuotesOnlyWhereNeeded) {
  // As the print manager does: one endless page, so the furniture prints once.
  report_.FindPage("Page1")->EndlessHeight = true;
  report_.PrepareReport();
  report_.FindPage("Page1")->EndlessHeight = false;
  TReportCsvExport csv;
  csv.FileName = folder_.Path("devis.csv");
  ASSERT_TRUE(report_.Export(csv));
  const std::string bytes = ReadBytes(csv.FileName);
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
  ASSERT_GE(bytes.size(), expectedEnd.size());
  EXPECT_EQ(bytes.substr(bytes.size() - expectedEnd.size()), expectedEnd);
  int lines = 0;
  for (char c : bytes) lines += c == '\n';
  EXPECT_EQ(lines, 12);
}

TEST_F(CsvExportTest, PagedReportRepeatsFurnitureAndLineBreaksBecomeSpaces) {
  lines_.Rows().front()["Modele"] = Text("deux\r\nlignes\tet\x01 plus");
  report_.PrepareReport();
  TReportCsvExport csv;
  const QString text = csv.Text(*report_.PreparedPages());
  EXPECT_EQ(text.count(QStringLiteral("Devis façade")), 2);
  EXPECT_TRUE(text.contains(QStringLiteral("\r\ndeux lignes et plus;1")));
}

}  // namespace
}  // namespace estampo::testing
