// The laid-out report: pages holding positioned items in millimetres from the page's top-left
// corner, ready to paint (report_painter.h) or to write as CSV. Each printed band row is kept as
// the list of its text items, left to right, for the CSV export (a row that a page break split
// goes on with a row of continued items on the next page); the outline lists the starts of
// template pages and groups for the preview.
#pragma once

#include <QFont>
#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QString>
#include <vector>

#include "report/report_template.h"

namespace estampo {

struct PreparedItem {
  enum class Kind { Text, Picture, Line, Rectangle, RichText };
  Kind kind = Kind::Text;
  QRectF rect;   // mm on the page: the object's box (for a picture, the scaled image)
  QString text;  // Text: the shown text; RichText: HTML
  QFont font;
  QColor color = Qt::black;
  QColor fill;
  int alignment = 0;
  bool wordWrap = true;
  double padding = 0;
  ReportFrame frame;
  QImage image;
  QLineF line;            // mm
  double penWidth = 0.5;  // points
  std::string objectName;
  bool continued = false;  // the rest of a band row begun on an earlier page
  // RichText split over pages: the stretch of its laid-out HTML (mm from the top) this part
  // shows; the whole when partBottom is 0.
  double partTop = 0, partBottom = 0;
};

struct PreparedPage {
  QSizeF size;  // mm, as oriented
  bool landscape = false;
  std::vector<PreparedItem> items;
  std::vector<std::vector<int>> rows;  // indexes into items: text items of one band row
};

struct OutlineEntry {
  QString text;
  int page = 0;    // 0-based
  double top = 0;  // mm
};

struct PreparedReport {
  std::vector<PreparedPage> pages;
  std::vector<OutlineEntry> outline;

  // The page's text in reading order (rows top to bottom), one band row per line.
  QString PageText(int page) const;
};

}  // namespace estampo
