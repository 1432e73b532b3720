/*
 * Converts millimetres to pixels, measures plain and rich text, and paints prepared items. All
 * measuring lays text out against one shared 1200 dpi image device, so text height, split points
 * and rich-text breaks agree with one another. Painting maps millimetres to the target device's
 * dpi. Rich text is still laid out at the reference resolution and scaled by the painter, so its
 * lines break where they were measured.
 */
#include "report/report_painter.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <vector>

namespace estampo {

namespace {

constexpr double kReferenceDpi = 1200.0;
constexpr double kMmPerInch = 25.4;

// A paint device of the reference resolution whose only use is measuring.
QPaintDevice* ReferenceDevice() {
  // The image is created once on first use and kept for the life of the program.
  static QImage* image = [] {
    auto* img = new QImage(1, 1, QImage::Format_ARGB32);
    // 1200 dpi divided by 0.0254 m per inch gives about 47244.09 dots per metre, rounded to 47244.
    const int dotsPerMeter = static_cast<int>(kReferenceDpi / 0.0254 + 0.5);
    img->setDotsPerMeterX(dotsPerMeter);
    img->setDotsPerMeterY(dotsPerMeter);
    return img;
  }();
  return image;
}

// For example, 25.4 mm at 300 dpi is 300 px.
double ToPx(double mm, double dpi) { return mm * dpi / kMmPerInch; }

QRectF ToPx(const QRectF& r, double dpi) {
  return QRectF(ToPx(r.x(), dpi), ToPx(r.y(), dpi), ToPx(r.width(), dpi), ToPx(r.height(), dpi));
}

// The rich-text document laid out at the reference resolution.
void SetUpRichDocument(QTextDocument& doc, const QString& html, double widthMm) {
  doc.documentLayout()->setPaintDevice(ReferenceDevice());
  // With no margin, the document's height is just its lines; callers apply the item padding
  // themselves.
  doc.setDocumentMargin(0);
  doc.setHtml(html);
  doc.setTextWidth(ToPx(widthMm, kReferenceDpi));
}

QPen MakePen(const QColor& color, double points, double dpi) {
  QPen pen(color);
  // Points are 1/72 inch, so a 0.5 pt pen at 300 dpi is about 2.08 px wide.
  pen.setWidthF(points * dpi / 72.0);
  // Flat caps keep frame and line ends at their end points instead of overshooting by half the pen
  // width.
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

void PaintFrame(QPainter& p, const PreparedItem& item, double dpi) {
  if (!item.frame.Any()) return;
  const QRectF r = ToPx(item.rect, dpi);
  p.setPen(MakePen(item.frame.color, item.frame.width, dpi));
  if (item.frame.left) p.drawLine(r.topLeft(), r.bottomLeft());
  if (item.frame.right) p.drawLine(r.topRight(), r.bottomRight());
  if (item.frame.top) p.drawLine(r.topLeft(), r.topRight());
  if (item.frame.bottom) p.drawLine(r.bottomLeft(), r.bottomRight());
}

void PaintText(QPainter& p, const PreparedItem& item, double dpi) {
  const QRectF box = ToPx(item.rect, dpi);
  if (item.fill.isValid()) p.fillRect(box, item.fill);
  const double pad = ToPx(item.padding, dpi);
  p.setFont(item.font);
  p.setPen(item.color);
  p.drawText(box.adjusted(pad, pad, -pad, -pad), TextFlags(item), item.text);
  PaintFrame(p, item, dpi);
}

void PaintRichText(QPainter& p, const PreparedItem& item, double dpi) {
  const QRectF box = ToPx(item.rect, dpi);
  if (item.fill.isValid()) p.fillRect(box, item.fill);
  const double pad = ToPx(item.padding, dpi);
  QTextDocument doc;
  // The document gets the inner width, with the padding taken off both sides.
  SetUpRichDocument(doc, item.text, item.rect.width() - 2 * item.padding);
  p.save();
  p.translate(box.topLeft() + QPointF(pad, pad));
  // Maps reference pixels to device pixels; at 300 dpi the factor is 0.25.
  p.scale(dpi / kReferenceDpi, dpi / kReferenceDpi);
  QAbstractTextDocumentLayout::PaintContext context;
  // A positive partBottom marks one part of a split item; partTop and partBottom are in mm from
  // the document's top.
  if (item.partBottom > 0) {
    // Only the lines of this part: the layout leaves out the lines outside the clip, so that
    // none is written twice. A pixel in from each end keeps the lines at the cuts out.
    const double top = ToPx(item.partTop, kReferenceDpi);
    const double bottom = ToPx(item.partBottom, kReferenceDpi);
    // Shifts the document up so that the part's first line lands at the top of the box.
    p.translate(0, -top);
    context.clip = QRectF(0, top + 1, doc.textWidth(), bottom - top - 2);
  }
  context.palette.setColor(QPalette::Text, item.color);
  doc.documentLayout()->draw(&p, context);
  p.restore();
  // The frame is drawn after the content, so it lies on top of fill and text.
  PaintFrame(p, item, dpi);
}

}  // namespace

int TextFlags(const PreparedItem& item) {
  return item.alignment | (item.wordWrap ? Qt::TextWordWrap : 0);
}

double MeasureTextHeight(const QString& text, const QFont& font, double widthMm, bool wrap) {
  if (text.isEmpty()) return 0.0;
  QFontMetricsF metrics(font, ReferenceDevice());
  // The width is floored at 0.1 mm, so a zero or negative box still measures instead of failing.
  const double widthPx = ToPx(std::max(widthMm, 0.1), kReferenceDpi);
  const QRectF bounds =
      metrics.boundingRect(QRectF(0, 0, widthPx, 1e9),
                           Qt::AlignLeft | Qt::AlignTop | (wrap ? Qt::TextWordWrap : 0), text);
  return bounds.height() * kMmPerInch / kReferenceDpi;
}

int FittingTextLength(const QString& text, const QFont& font, double widthMm, bool wrap,
                      double heightMm) {
  // When the whole text fits, it is returned at once without a line layout.
  if (MeasureTextHeight(text, font, widthMm, wrap) <= heightMm)
    return static_cast<int>(text.size());
  // Where the lines start when the text is wrapped as painting does.
  QString laid = text;
  // Each '\n' becomes a Unicode line separator, so QTextLayout breaks there as drawing does. This
  // is one character for one, so line positions still index the original text.
  laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(laid, font, ReferenceDevice());
  QTextOption option;
  option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
  layout.setTextOption(option);
  const double widthPx = ToPx(std::max(widthMm, 0.1), kReferenceDpi);
  // The last line is left out because a cut after it would mean everything fits, a case already
  // handled above.
  std::vector<int> ends;  // end of each line but the last
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(widthPx);
    ends.push_back(line.textStart() + line.textLength());
  }
  layout.endLayout();
  if (ends.empty()) return 0;
  ends.pop_back();
  // The height of the first k lines grows with k: the largest k that fits.
  int fitting = 0;
  // Binary search over the number of whole lines kept, from 0 to ends.size(). mid rounds up so
  // that low always advances. With four candidate ends, it first tests the first two lines.
  std::size_t low = 0, high = ends.size();
  while (low < high) {
    const std::size_t mid = (low + high + 1) / 2;
    // Measuring the actual start of the text, not summing line heights, makes the answer agree
    // with MeasureTextHeight.
    if (MeasureTextHeight(TextStart(text, ends[mid - 1]), font, widthMm, wrap) <= heightMm) {
      fitting = ends[mid - 1];
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return fitting;
}

QString TextStart(const QString& text, int length) {
  QString start = text.left(length);
  // Removes '\n' and then '\r', so a "\r\n" line end is stripped whole.
  if (start.endsWith(QLatin1Char('\n'))) start.chop(1);
  if (start.endsWith(QLatin1Char('\r'))) start.chop(1);
  return start;
}

double MeasureRichTextHeight(const QString& html, double widthMm) {
  if (html.isEmpty()) return 0.0;
  QTextDocument doc;
  SetUpRichDocument(doc, html, widthMm);
  return doc.size().height() * kMmPerInch / kReferenceDpi;
}

double RichTextBreak(const QString& html, double widthMm, double fromMm, double heightMm) {
  QTextDocument doc;
  SetUpRichDocument(doc, html, widthMm);
  const double from = ToPx(fromMm, kReferenceDpi);
  const double limit = ToPx(fromMm + heightMm, kReferenceDpi);
  std::vector<std::pair<double, double>> lines;  // top, bottom in px
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    // Subtracting the layout's own top turns line.y(), which is in layout coordinates, into a
    // position in the document.
    const double top =
        doc.documentLayout()->blockBoundingRect(block).top() - layout->boundingRect().top();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      lines.emplace_back(top + line.y(), top + line.y() + line.height());
    }
  }
  // Starts at from, so it is returned unchanged when no line fits.
  double best = from;
  for (const auto& [top, bottom] : lines) {
    // Skips lines that end at or above the current best, end past the limit, or start above from
    // (with half a pixel of slack).
    if (bottom <= best || bottom > limit || top < from - 0.5) continue;
    // Captured by value: clang before 16 cannot capture a structured binding.
    const bool crossed = std::any_of(lines.begin(), lines.end(), [at = bottom](const auto& other) {
      return other.first < at - 0.5 && other.second > at + 0.5;
    });
    if (!crossed) best = bottom;
  }
  return best * kMmPerInch / kReferenceDpi;
}

// Save and restore keep the render hints and pens set here from reaching the caller.
void PaintPage(QPainter& painter, const PreparedPage& page, double dpi, PictureStandIns* standIns) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // Items are painted in list order, so later ones cover earlier ones.
  for (const PreparedItem& item : page.items) {
    switch (item.kind) {
      case PreparedItem::Kind::Text:
        PaintText(painter, item, dpi);
        break;
      case PreparedItem::Kind::RichText:
        PaintRichText(painter, item, dpi);
        break;
      case PreparedItem::Kind::Picture:
        // An empty picture draws nothing but still gets its frame.
        if (!item.image.isNull()) {
          painter.drawImage(ToPx(item.rect, dpi),
                            standIns ? standIns->For(item.image) : item.image);
        }
        PaintFrame(painter, item, dpi);
        break;
      case PreparedItem::Kind::Line:
        painter.setPen(MakePen(item.color, item.penWidth, dpi));
        painter.drawLine(QLineF(ToPx(item.line.x1(), dpi), ToPx(item.line.y1(), dpi),
                                ToPx(item.line.x2(), dpi), ToPx(item.line.y2(), dpi)));
        break;
      case PreparedItem::Kind::Rectangle: {
        const QRectF r = ToPx(item.rect, dpi);
        if (item.fill.isValid()) painter.fillRect(r, item.fill);
        painter.setPen(MakePen(item.color, item.penWidth, dpi));
        // No brush, so drawRect only outlines; any fill was already done by fillRect.
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
        break;
      }
    }
  }
  painter.restore();
}

}  // namespace estampo
