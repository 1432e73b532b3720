/*
 * Shows a PreparedReport as pages stacked vertically, with kGap pixels around and between them,
 * converting millimetres to pixels at 96 dpi times the zoom. Scroll positions, the current page
 * and find results all derive from PageTop, which sums rounded-up page heights. Pages are painted
 * into images on demand by PaintPage and kept in a small cache that is cleared when the zoom or
 * the report changes. Zoom and resize changes run through KeepPosition, so the page point at the
 * top of the view stays in place. Scrolling emits PageChanged when the page a third of the way
 * down the view changes.
 */
#include "report/ui/report_preview.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>

#include "report/report_painter.h"

namespace estampo {

namespace {

// At zoom 1 a 210 mm page is 210 * 96 / 25.4 ≈ 793.7 px, rounded up to 794.
constexpr double kScreenDpi = 96.0;
constexpr int kGap = 10;  // pixels around and between pages
// When full, the first entry in cache_ is dropped before a new image is stored.
constexpr int kCachedPages = 6;
constexpr int kWheelStep = 3;  // pixels scrolled per unit of wheel delta

}  // namespace

TReportPreview::TReportPreview(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAutoFillBackground(true);
  QPalette p = viewport()->palette();
  p.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
  viewport()->setPalette(p);
}

// Clears the cache and the find state, refits the zoom in the fit modes and scrolls to the top.
void TReportPreview::SetPreparedReport(std::shared_ptr<const PreparedReport> report) {
  report_ = std::move(report);
  cache_.clear();
  lastFoundPage_ = -1;
  mark_ = QRectF();
  shownPage_ = -1;
  FitZoom();
  UpdateGeometry();
  verticalScrollBar()->setValue(0);
  viewport()->update();
}

int TReportPreview::PageCount() const {
  return report_ ? static_cast<int>(report_->pages.size()) : 0;
}

double TReportPreview::Dpi() const { return kScreenDpi * zoom_; }

double TReportPreview::PagePixels(double mm) const { return mm * Dpi() / 25.4; }

// Each page height is rounded up as in RenderPage, so layout and images agree: two A4 pages at
// zoom 1 are 1123 px each, giving PageTop(1) = 10 + 1123 + 10 = 1143. PageTop(PageCount()) is the
// whole content height.
int TReportPreview::PageTop(int page) const {
  int top = kGap;
  for (int i = 0; i < page && i < PageCount(); ++i) {
    top += static_cast<int>(std::ceil(PagePixels(report_->pages[i].size.height()))) + kGap;
  }
  return top;
}

int TReportPreview::CurrentPage() const {
  if (PageCount() == 0) return -1;
  // The page is the last one whose top is at or above a point a third of the way down the view.
  const int y = verticalScrollBar()->value() + viewport()->height() / 3;
  for (int i = PageCount() - 1; i >= 0; --i) {
    if (PageTop(i) <= y) return i;
  }
  return 0;
}

void TReportPreview::SetPage(int page) {
  if (PageCount() == 0) return;
  page = std::clamp(page, 0, PageCount() - 1);
  // Subtracting kGap leaves the gap above the page visible.
  verticalScrollBar()->setValue(PageTop(page) - kGap);
}

void TReportPreview::ShowPosition(int page, double topMm) {
  if (page < 0 || page >= PageCount()) return;
  verticalScrollBar()->setValue(PageTop(page) + static_cast<int>(PagePixels(topMm)) - kGap);
}

void TReportPreview::SetZoom(double zoom) {
  KeepPosition([&] {
    mode_ = ZoomMode::Custom;
    // Any explicit zoom leaves the fit modes and is clamped to 0.1–8.
    zoom_ = std::clamp(zoom, 0.1, 8.0);
    cache_.clear();
  });
}

void TReportPreview::SetZoomMode(ZoomMode mode) {
  KeepPosition([&] {
    mode_ = mode;
    FitZoom();
  });
}

void TReportPreview::KeepPosition(const std::function<void()>& change) {
  // The point of the page at the top of the view, in mm, stays there.
  int page = -1;
  double mm = 0;
  // Adding kGap matches ShowPosition's minus kGap, so when the zoom does not change, the scroll
  // value comes back unchanged.
  const int top = verticalScrollBar()->value() + kGap;
  for (int i = PageCount() - 1; i >= 0; --i) {
    if (PageTop(i) <= top) {
      page = i;
      mm = (top - PageTop(i)) * 25.4 / Dpi();
      break;
    }
  }
  change();
  UpdateGeometry();
  if (page >= 0) ShowPosition(page, mm);
  viewport()->update();
}

// Fits the widest page to the viewport width minus the gaps (never below 50 px); WholePage also
// fits the tallest page in height. The cache is cleared only when the zoom moves by more than
// 1e-4, so tiny resizes keep the images.
void TReportPreview::FitZoom() {
  if (mode_ == ZoomMode::Custom || PageCount() == 0) return;
  double widest = 0, tallest = 0;
  for (const PreparedPage& p : report_->pages) {
    widest = std::max(widest, p.size.width());
    tallest = std::max(tallest, p.size.height());
  }
  const double available = std::max(50, viewport()->width() - 2 * kGap);
  double zoom = available / (widest * kScreenDpi / 25.4);
  if (mode_ == ZoomMode::WholePage) {
    const double high = std::max(50, viewport()->height() - 2 * kGap);
    zoom = std::min(zoom, high / (tallest * kScreenDpi / 25.4));
  }
  zoom = std::clamp(zoom, 0.1, 8.0);
  if (std::fabs(zoom - zoom_) > 1e-4) {
    zoom_ = zoom;
    cache_.clear();
  }
}

void TReportPreview::UpdateGeometry() {
  double widest = 0;
  for (int i = 0; i < PageCount(); ++i) widest = std::max(widest, report_->pages[i].size.width());
  const int contentWidth = static_cast<int>(std::ceil(PagePixels(widest))) + 2 * kGap;
  const int contentHeight = PageTop(PageCount());
  // Content narrower or shorter than the view gives a range of 0.
  horizontalScrollBar()->setRange(0, std::max(0, contentWidth - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  verticalScrollBar()->setRange(0, std::max(0, contentHeight - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(20);
}

// Ctrl zooms by 10% per event whatever the delta; Shift or a horizontal wheel scrolls sideways; a
// positive delta scrolls up or left, 20 × 3 = 60 px per notch.
void TReportPreview::MouseWheelScroll(int delta, Qt::KeyboardModifiers shift,
                                      const QPoint& position, bool horizontal) {
  (void)position;
  if (shift & Qt::ControlModifier) {
    SetZoom(zoom_ * (delta > 0 ? 1.1 : 1 / 1.1));
    return;
  }
  QScrollBar* bar =
      (horizontal || (shift & Qt::ShiftModifier)) ? horizontalScrollBar() : verticalScrollBar();
  bar->setValue(bar->value() - delta * kWheelStep);
}

void TReportPreview::wheelEvent(QWheelEvent* event) {
  const QPoint angle = event->angleDelta();
  const bool horizontal = angle.y() == 0 && angle.x() != 0;
  // One notch (120) moves as MouseWheelScroll with 20 does.
  const int delta = (horizontal ? angle.x() : angle.y()) / 6;
  MouseWheelScroll(delta, event->modifiers(), event->position().toPoint(), horizontal);
  event->accept();
}

// Searching resumes on the page after the last hit and wraps around; only the first matching item
// of a page is marked, and the view lands 10 mm above it.
int TReportPreview::Find(const QString& text) {
  if (text.isEmpty() || PageCount() == 0) return -1;
  const int start = lastFoundPage_ < 0 ? 0 : lastFoundPage_ + 1;
  for (int n = 0; n < PageCount(); ++n) {
    const int page = (start + n) % PageCount();
    for (const PreparedItem& item : report_->pages[page].items) {
      if ((item.kind == PreparedItem::Kind::Text || item.kind == PreparedItem::Kind::RichText) &&
          item.text.contains(text, Qt::CaseInsensitive)) {
        lastFoundPage_ = page;
        mark_ = item.rect;
        ShowPosition(page, std::max(0.0, item.rect.top() - 10));
        viewport()->update();
        return page;
      }
    }
  }
  return -1;
}

QImage TReportPreview::RenderPage(int page) const {
  if (page < 0 || page >= PageCount()) return QImage();
  const auto cached = cache_.find(page);
  if (cached != cache_.end()) return cached->second;
  const PreparedPage& p = report_->pages[page];
  const QSize size(static_cast<int>(std::ceil(PagePixels(p.size.width()))),
                   static_cast<int>(std::ceil(PagePixels(p.size.height()))));
  QImage image(size, QImage::Format_RGB32);
  // 96 dpi gives 96 / 0.0254 ≈ 3779.5, rounded to 3780 dots per metre.
  const int dotsPerMeter = static_cast<int>(Dpi() / 0.0254 + 0.5);
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  image.fill(Qt::white);
  QPainter painter(&image);
  PaintPage(painter, p, Dpi());
  painter.end();
  if (static_cast<int>(cache_.size()) >= kCachedPages) cache_.erase(cache_.begin());
  cache_[page] = image;
  return image;
}

void TReportPreview::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect visible = event->rect();
  const int dx = -horizontalScrollBar()->value();
  const int dy = -verticalScrollBar()->value();
  for (int i = 0; i < PageCount(); ++i) {
    const PreparedPage& p = report_->pages[i];
    const QRect rect(kGap + dx, PageTop(i) + dy,
                     static_cast<int>(std::ceil(PagePixels(p.size.width()))),
                     static_cast<int>(std::ceil(PagePixels(p.size.height()))));
    // Pages outside the repainted area are neither rendered nor drawn.
    if (!rect.intersects(visible)) continue;
    // A dark copy offset by 3 px, drawn before the page, shows as a shadow.
    painter.fillRect(rect.translated(3, 3), QColor(0x50, 0x50, 0x50));
    painter.drawImage(rect.topLeft(), RenderPage(i));
    if (i == lastFoundPage_ && !mark_.isNull()) {
      // The mark is stored in page millimetres and is placed relative to the page's pixel
      // rectangle.
      const QRectF m(rect.left() + PagePixels(mark_.left()), rect.top() + PagePixels(mark_.top()),
                     PagePixels(mark_.width()), PagePixels(mark_.height()));
      painter.setPen(QPen(QColor(0xE0, 0x40, 0x00), 2));
      painter.drawRect(m);
    }
  }
}

void TReportPreview::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A resize may change the fitted zoom, so the top position is kept across it.
  KeepPosition([&] { FitZoom(); });
}

void TReportPreview::scrollContentsBy(int, int) {
  // The whole viewport is repainted, since pages are drawn from the scroll values in paintEvent.
  viewport()->update();
  const int page = CurrentPage();
  if (page != shownPage_) {
    shownPage_ = page;
    emit PageChanged(page);
  }
}

}  // namespace estampo
