// The embedded preview and the report's own preview window.
#include "report/ui/report_preview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

#include "platform/dialog_automation.h"
#include "platform/dialogs.h"
#include "report/report_fixture.h"
#include "report/ui/report_preview_window.h"
#include "report/ui/report_ui.h"

namespace estampo::testing {
namespace {

// Counts pixels that are not white.
int InkPixels(const QImage& image) {
  int ink = 0;
  for (int y = 0; y < image.height(); ++y) {
    // Any pixel that is not pure white counts, including grey anti-aliased edges.
    for (int x = 0; x < image.width(); ++x) ink += image.pixel(x, y) != qRgb(255, 255, 255);
  }
  return ink;
}

class PreviewTest : public ::testing::Test, public QuoteFixture {
 protected:
  void SetUp() override {
    // A fixed viewport makes the page-width zoom predictable.
    preview_.resize(400, 300);
    preview_.show();
    // The preview is attached before PrepareReport so that preparation fills it.
    SetPreview(report_, &preview_);
    ASSERT_TRUE(report_.PrepareReport());
  }
  TReportPreview preview_;
};

TEST_F(PreviewTest, AnAttachedPreviewShowsWhatIsPreparedAndFitsThePageWidth) {
  EXPECT_EQ(preview_.PageCount(), 2);
  EXPECT_EQ(preview_.GetZoomMode(), TReportPreview::ZoomMode::PageWidth);
  // 120 mm at 96 dpi is 453.5 px, fitted into the view less two 10 px gaps.
  EXPECT_NEAR(preview_.Zoom(), (preview_.viewport()->width() - 20) / (120 * 96 / 25.4), 0.01);
  // The viewport is at most 400 px wide, so the zoom is at most (400 - 20) / 453.5, about 0.84.
  EXPECT_LT(preview_.Zoom(), 0.85);
  EXPECT_GT(InkPixels(preview_.RenderPage(0)), 500);

  SetPreview(report_, nullptr);
  // Hiding the Lignes band makes the next preparation give one page instead of two.
  report_.FindObject("Lignes")->Visible = false;
  report_.PrepareReport();
  EXPECT_EQ(preview_.PageCount(), 2) << "a detached preview keeps what it showed";
  SetPreview(report_, &preview_);
  // Reattaching shows the pages prepared while the preview was detached.
  EXPECT_EQ(preview_.PageCount(), 1);
}

TEST_F(PreviewTest, NavigationWheelAndSearch) {
  EXPECT_EQ(preview_.CurrentPage(), 0);
  preview_.Next();
  EXPECT_EQ(preview_.CurrentPage(), 1);
  preview_.First();
  EXPECT_EQ(preview_.CurrentPage(), 0);
  preview_.Last();
  EXPECT_EQ(preview_.CurrentPage(), 1);
  preview_.First();

  const QScrollBar* bar = preview_.verticalScrollBar();
  // A negative delta scrolls down and a positive one scrolls back to the top.
  preview_.MouseWheelScroll(-20, Qt::NoModifier, QPoint(10, 10), false);
  const int down = bar->value();
  EXPECT_GT(down, 0);
  preview_.MouseWheelScroll(20, Qt::NoModifier, QPoint(10, 10), false);
  EXPECT_EQ(bar->value(), 0);
  const double zoom = preview_.Zoom();
  // With Control held, the wheel zooms instead of scrolling and switches the zoom mode to Custom.
  preview_.MouseWheelScroll(20, Qt::ControlModifier, QPoint(10, 10), false);
  EXPECT_GT(preview_.Zoom(), zoom);
  EXPECT_EQ(preview_.GetZoomMode(), TReportPreview::ZoomMode::Custom);

  EXPECT_EQ(preview_.Find(QStringLiteral("page 2 /")), 1);
  EXPECT_EQ(preview_.CurrentPage(), 1);
  preview_.SetZoom(2.0);
  EXPECT_EQ(preview_.CurrentPage(), 1) << "zooming keeps the place shown";
  // The search goes on from the current page, which is 1, and wraps round to page 0.
  EXPECT_EQ(preview_.Find(QStringLiteral("DEVIS")), 0) << "search wraps round";
  EXPECT_EQ(preview_.Find(QStringLiteral("absent")), -1);
}

// Closes the preview window as soon as the report shows it.
class ClosingDialogs : public AutomatedDialogs {
 public:
  ClosingDialogs() : AutomatedDialogs("", "") {}
  void WindowShown(const std::string& caption, const std::string& details) override {
    shown.push_back(caption + " " + details);
    // The close is queued on a zero timer, so it runs from the event loop the shown window enters,
    // once it is the active modal widget.
    QTimer::singleShot(0, [] {
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
  }
  std::vector<std::string> shown;
};

TEST_F(PreviewTest, WithoutAnAttachedPreviewTheReportOpensItsWindow) {
  SetPreview(report_, nullptr);
  auto dialogs = std::make_unique<ClosingDialogs>();
  ClosingDialogs* seen = dialogs.get();
  InstallDialogs(std::move(dialogs));
  ShowPreparedReport(report_);
  // Exactly one window was shown, with the caption Aperçu and the detail pages=2.
  EXPECT_EQ(seen->shown, std::vector<std::string>{"Aperçu pages=2"});

  SetPreview(report_, &preview_);
  ShowPreparedReport(report_);
  EXPECT_EQ(seen->shown.size(), 1u) << "an attached preview shows the report itself";
  InstallDialogs(std::make_unique<AutomatedDialogs>("", ""));
}

TEST_F(PreviewTest, TheWindowSearchesOutlinesAndSaves) {
  // The window shows the pages the fixture prepared in SetUp.
  TReportPreviewWindow window(report_);
  EXPECT_EQ(window.Preview()->PageCount(), 2);
  EXPECT_GE(window.Outline()->topLevelItemCount(), 1);
  EXPECT_EQ(window.Outline()->topLevelItem(0)->text(0).toStdString(), "Page1");

  window.resize(600, 400);
  window.SearchText()->setText(QStringLiteral("Page 2"));
  window.FindNext();
  EXPECT_EQ(window.Preview()->CurrentPage(), 1);

  const std::string target = folder_.Path("apercu.pdf");
  // Each installed dialog answers with the target path, and the save or CSV export writes exactly
  // there.
  InstallDialogs(std::make_unique<AutomatedDialogs>("", target));
  window.SaveAsPdf();
  EXPECT_TRUE(QFile::exists(QString::fromStdString(target)));
  const std::string csv = folder_.Path("apercu.csv");
  InstallDialogs(std::make_unique<AutomatedDialogs>("", csv));
  window.ExportCsv();
  EXPECT_TRUE(QFile::exists(QString::fromStdString(csv)));
  // Cancelling dialogs are put back so that later tests never write to this folder.
  InstallDialogs(std::make_unique<AutomatedDialogs>("", ""));
}

}  // namespace
}  // namespace estampo::testing
