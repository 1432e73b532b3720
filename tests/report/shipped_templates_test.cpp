// Every template shipped in examples/templates loads and lays out over quote-shaped data, and
// the print manager's objects and pages are there.
#include <gtest/gtest.h>

#include <QDirIterator>

#include "example_document.h"
#include "quote_data.h"
#include "report/pdf_export.h"
#include "report/report_painter.h"
#include "report_test_support.h"

namespace estampo::testing {
namespace {

std::vector<std::string> ShippedTemplates() {
  std::vector<std::string> paths;
  QDirIterator it(QStringLiteral(EXAMPLES_DIR "/templates"), {QStringLiteral("*.fr3")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) paths.push_back(it.next().toStdString());
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(ShippedTemplatesTest, EveryQuoteTemplateRendersTheQuote) {
  const std::vector<std::string> paths = ShippedTemplates();
  ASSERT_EQ(paths.size(), 21u);
  QuoteData data(12);
  TemplateFolder out;
  for (const std::string& path : paths) {
    if (path.find("/Documents/") == std::string::npos) continue;
    SCOPED_TRACE(path);
    TReport report;
    report.Locale = ReportLocale(QStringLiteral("fr_FR"));
    data.RegisterWith(report);
    report.LoadFromFile(path);
    ASSERT_GT(report.ComponentCount(), 0);
    EXPECT_NE(report.FindPage("Page1"), nullptr);
    EXPECT_NE(report.FindObject("Image_Croquis"), nullptr);
    EXPECT_NE(report.FindObject("Mem_UW"), nullptr);
    const bool standard = path.find("/Standard/") != std::string::npos;
    EXPECT_EQ(report.FindPage("PageCGV") != nullptr, standard);
    ASSERT_TRUE(report.PrepareReport());
    const QString all = [&] {
      QString text;
      for (int p = 0; p < report.PreparedPageCount(); ++p)
        text += report.PreparedPages()->PageText(p);
      return text;
    }();
    EXPECT_TRUE(all.contains(QStringLiteral("Lefèvre"))) << all.left(400).toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Porte-fenêtre aluminium")));
    if (standard) {
      EXPECT_GE(report.PreparedPageCount(), 3) << "quote pages and the terms page";
      EXPECT_TRUE(all.contains(QStringLiteral("DEVIS")));
      EXPECT_TRUE(all.contains(QStringLiteral("Dormant 70 mm")));
      EXPECT_TRUE(all.contains(QStringLiteral("20\u00a0348,30 €")));
      EXPECT_TRUE(all.contains(QStringLiteral("Suite à notre visite")));
      EXPECT_TRUE(all.contains(QStringLiteral("CONDITIONS GÉNÉRALES")));
      EXPECT_TRUE(all.contains(QStringLiteral("Page 1 / %1").arg(report.PreparedPageCount())));
      // Hiding the terms page, as the print manager does without terms, drops a page.
      const int pages = report.PreparedPageCount();
      report.FindPage("PageCGV")->Visible = false;
      report.PrepareReport();
      EXPECT_EQ(report.PreparedPageCount(), pages - 1);
    }
    TReportPdfExport pdf;
    pdf.FileName = out.Path("quote.pdf");
    EXPECT_TRUE(report.Export(pdf));
  }
}

// Every text the shipped templates print from the example data shows whole: its box is at least
// as tall as its wrapped lines (a painted text is cut at its box; the cut words would still be
// in the PDF's text layer).
TEST(ShippedTemplatesTest, TextsOfTheExampleDataShowWhole) {
  ExampleDocument quote("devis_menuiserie.xml");
  ExampleDocument planning("rapport_planning_poses.xml");
  int texts = 0;
  for (const std::string& path : ShippedTemplates()) {
    SCOPED_TRACE(path);
    const bool free = path.find("/Rapports/") != std::string::npos;
    TReport report;
    (free ? planning : quote).Load(report, path.substr(path.find("/templates/") + 11));
    ASSERT_TRUE(report.PrepareReport());
    for (const PreparedPage& page : report.PreparedPages()->pages) {
      for (const PreparedItem& item : page.items) {
        if (item.kind != PreparedItem::Kind::Text || item.text.isEmpty()) continue;
        ++texts;
        const double inner = item.rect.width() - 2 * item.padding;
        const double needed =
            MeasureTextHeight(item.text, item.font, inner, item.wordWrap) + 2 * item.padding;
        EXPECT_LE(needed, item.rect.height() + 0.01)
            << item.objectName << " cuts \"" << item.text.toStdString() << "\"";
      }
    }
  }
  EXPECT_GT(texts, 1000);
}

}  // namespace
}  // namespace estampo::testing
