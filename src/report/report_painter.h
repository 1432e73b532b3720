// Measuring and painting of prepared items. Layout measures at a fixed reference resolution and
// painting maps millimetres to the device's own resolution (a PDF writer, a printer, a preview
// image), with fonts given in points, so that a text wraps the same way everywhere.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>

#include "report/prepared_report.h"

class QPainter;

namespace estampo {

// Height in mm of a text in a box of the given width (mm), wrapped at words when wrap is set.
double MeasureTextHeight(const QString& text, const QFont& font, double widthMm, bool wrap);

// The length of the longest start of text, ending at a line end, whose height (as measured
// above) is at most heightMm: 0 when not even the first line fits, text.size() when all of it
// does. The rest of the text starts on a new line, so both parts wrap as the whole did.
int FittingTextLength(const QString& text, const QFont& font, double widthMm, bool wrap,
                      double heightMm);

// The text before length with the line break that ends it removed.
QString TextStart(const QString& text, int length);

// Height in mm of HTML laid out at the given width (mm).
double MeasureRichTextHeight(const QString& html, double widthMm);

// The lowest place, at most heightMm below fromMm, between two lines of the HTML laid out at
// widthMm (mm from its top; no line crosses it); fromMm when not even one line fits.
double RichTextBreak(const QString& html, double widthMm, double fromMm, double heightMm);

// What a page painter draws in place of a picture, in the picture's box.
class PictureStandIns {
 public:
  virtual ~PictureStandIns() = default;
  virtual QImage For(const QImage& picture) = 0;
};

// Paints one page with its top-left corner at the painter's origin; dpi is the resolution of
// the painter's device. Pictures are drawn as standIns gives them, when given.
void PaintPage(QPainter& painter, const PreparedPage& page, double dpi,
               PictureStandIns* standIns = nullptr);

// Qt alignment flags of a text item, word wrap included.
int TextFlags(const PreparedItem& item);

}  // namespace estampo
