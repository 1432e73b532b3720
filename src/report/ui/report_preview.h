// The preview: a scrolling view of the prepared pages stacked top to bottom, drawn at the zoom
// (1.0 is the paper's real size on a 96 dpi screen). It starts at zoom 0.8 fitted to the page
// width, which it keeps as the view is resized until the zoom is set. The report embeds one in
// a window (SetPreview) or shows one in its own preview window. It never edits.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <functional>
#include <map>
#include <memory>

#include "report/prepared_report.h"
#include "report/prepared_report_view.h"

namespace estampo {

class TReportPreview : public QAbstractScrollArea, public TPreparedReportView {
  Q_OBJECT

 public:
  enum class ZoomMode { Custom, PageWidth, WholePage };

  explicit TReportPreview(QWidget* parent = nullptr);

  void SetPreparedReport(std::shared_ptr<const PreparedReport> report) override;
  const PreparedReport* Report() const { return report_.get(); }

  int PageCount() const;
  // The page shown at the top of the view, 0-based.
  int CurrentPage() const;
  void SetPage(int page);
  void First() { SetPage(0); }
  void Prior() { SetPage(CurrentPage() - 1); }
  void Next() { SetPage(CurrentPage() + 1); }
  void Last() { SetPage(PageCount() - 1); }
  // Scrolls so that the point (mm) of the page is at the top of the view.
  void ShowPosition(int page, double topMm);

  double Zoom() const { return zoom_; }
  void SetZoom(double zoom);
  ZoomMode GetZoomMode() const { return mode_; }
  void SetZoomMode(ZoomMode mode);

  // Scrolls as a turn of the mouse wheel would: delta > 0 up, < 0 down (-20 for one notch
  // down); with Control it zooms, with Shift or horizontal it scrolls sideways.
  void MouseWheelScroll(int delta, Qt::KeyboardModifiers shift, const QPoint& position,
                        bool horizontal);

  // Finds text (letter case ignored) from the page after the last found one, wrapping round;
  // shows and marks it. Returns the page, or -1 when no page holds it.
  int Find(const QString& text);

  // The page drawn at the zoom, as it appears in the view (for tests and thumbnails).
  QImage RenderPage(int page) const;

 signals:
  void PageChanged(int page);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  double Dpi() const;
  double PagePixels(double mm) const;
  int PageTop(int page) const;  // in content pixels
  void UpdateGeometry();
  void FitZoom();
  // Runs a change of zoom, keeping the same place of the report at the top of the view.
  void KeepPosition(const std::function<void()>& change);

  std::shared_ptr<const PreparedReport> report_;
  double zoom_ = 0.8;
  ZoomMode mode_ = ZoomMode::PageWidth;
  mutable std::map<int, QImage> cache_;
  int lastFoundPage_ = -1;
  QRectF mark_;  // mm, on lastFoundPage_
  int shownPage_ = -1;
};

}  // namespace estampo
