// Printing: the pages and orientation sent to a printer, and a real named CUPS queue.
#include <gtest/gtest.h>

#include <QPrinter>

#include "report_fixture.h"

namespace estampo::testing {
namespace {

// Combines gtest's fixture base with QuoteFixture, so each test gets its own report_ and folder_,
// with the fr_FR locale and the fake lines already registered by the QuoteFixture constructor.
class PrintTest : public ::testing::Test, public QuoteFixture {};

TEST_F(PrintTest, PrintsEveryPageInTheTemplatesOrientation) {
  // The first page is landscape and the second has no orientation attribute, so one print job has
  // to carry both orientations.
  const std::string path = folder_.Write("paysage.fr3", R"(<report>
    <page name="Page1" paper="A4" orientation="landscape">
      <reportTitle height="20"><text width="100" height="10">Paysage</text></reportTitle>
    </page>
    <page name="PageCGV" paper="A4">
      <reportTitle height="20"><text width="100" height="10">Conditions</text></reportTitle>
    </page>
  </report>)");
  report_.LoadFromFile(path);
  ASSERT_TRUE(report_.PrepareReport());
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const std::string out = folder_.Path("printed.pdf");
  printer.setOutputFileName(QString::fromStdString(out));
  report_.PrintOn(printer);
  const std::string info = RunCommand("pdfinfo -l 2 " + Quoted(out));
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  // In pdfinfo, a landscape A4 page shows as 842 wide by 595 tall and the portrait page the other
  // way round, so each page keeps its own orientation.
  EXPECT_NE(info.find("Page    1 size:  842 x 595 pts (A4)"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    2 size:  595 x 842 pts (A4)"), std::string::npos) << info;
  EXPECT_NE(RunCommand("pdftotext " + Quoted(out) + " -").find("Paysage"), std::string::npos);
}

TEST_F(PrintTest, AnUnknownPrinterIsAnError) {
  // Only the throw of EReportError for an unknown printer name is asserted here, not the result of
  // PrepareReport.
  report_.PrepareReport();
  report_.PrintOptions.Printer = "No such printer here";
  EXPECT_THROW(report_.Print(), EReportError);
}

}  // namespace
}  // namespace estampo::testing
