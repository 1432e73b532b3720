// Printing to a named printer through a real CUPS queue (report/private_cups_queue.h): the
// printed job comes back as a PDF, which the test reads and removes. Where the queue cannot run,
// the test is skipped and says why.
#include <gtest/gtest.h>

#include <QFile>
#include <QUuid>
#include <cmath>
#include <cstring>

#include "report/private_cups_queue.h"
#include "report_fixture.h"

namespace estampo::testing {
namespace {

// For each page of pdftotext -bbox output, the step from its first word to its second.
std::vector<QPointF> TextRunPerPage(const std::string& bbox) {
  std::vector<QPointF> runs;
  std::vector<QPointF> starts;
  auto flush = [&] {
    if (starts.size() >= 2) runs.push_back(starts[1] - starts[0]);
    starts.clear();
  };
  std::size_t pos = 0;
  while ((pos = bbox.find('<', pos)) != std::string::npos) {
    if (bbox.compare(pos, 6, "<page ") == 0) flush();
    if (bbox.compare(pos, 6, "<word ") == 0) {
      const auto number = [&](const char* key) {
        const std::size_t at = bbox.find(key, pos) + std::strlen(key);
        return std::stod(bbox.substr(at, bbox.find('"', at) - at));
      };
      starts.emplace_back(number("xMin=\""), number("yMin=\""));
    }
    ++pos;
  }
  flush();
  return runs;
}

TEST(PrintQueueTest, PrintsOnTheNamedPrinterInTheTemplatesOrientation) {
  PrivateCupsQueue queue;
  const std::string reason = queue.Start();
  if (!reason.empty()) GTEST_SKIP() << "no printer queue for this test: " << reason;

  QuoteFixture fixture;
  const std::string name =
      "estampo" + QUuid::createUuid().toString(QUuid::Id128).left(12).toStdString();
  fixture.report_.LoadFromFile(fixture.folder_.Write(name + ".fr3", R"(<report>
    <page name="Page1" paper="A4" orientation="landscape">
      <reportTitle height="20"><text width="150" height="10" size="20">Impression paysage</text></reportTitle>
    </page>
    <page name="PageCGV" paper="A4">
      <reportTitle height="20"><text width="150" height="10">Conditions generales de vente</text></reportTitle>
    </page>
  </report>)"));
  ASSERT_TRUE(fixture.report_.PrepareReport());
  fixture.report_.PrintOptions.Printer = kCupsQueue;
  ASSERT_TRUE(fixture.report_.Print());

  const QString printed = WaitForPrintedPdf(name);
  ASSERT_FALSE(printed.isEmpty()) << "no job output in " << CupsPdfOutputFolder().toStdString();
  const std::string info = RunCommand("pdfinfo " + Quoted(printed.toStdString()));
  const std::string words = RunCommand("pdftotext -bbox " + Quoted(printed.toStdString()) + " -");
  QFile::remove(printed);
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  // The printer's paper stays upright: the landscape page reaches it turned a quarter, so its
  // text runs up the sheet, and the portrait page's text runs across.
  const std::vector<QPointF> runs = TextRunPerPage(words);
  ASSERT_EQ(runs.size(), 2u) << words;
  EXPECT_GT(std::fabs(runs[0].y()), std::fabs(runs[0].x())) << words;
  EXPECT_GT(std::fabs(runs[1].x()), std::fabs(runs[1].y())) << words;
}

}  // namespace
}  // namespace estampo::testing
