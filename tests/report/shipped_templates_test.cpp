// Every template shipped in examples/templates loads and lays out over quote-shaped data, and
// the print manager's objects and pages are there.
#include <gtest/gtest.h>

#include <QDirIterator>

#include "quote_data.h"
#include "report/pdf_export.h"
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

}  // namespace
}  // namespace estampo::testing
