// The in-memory form of a loaded template: pages, their bands and the objects on the bands, all
// in millimetres relative to the band's top-left corner inside the page margins. Every page,
// band and object is a component with a unique name and a Visible flag that callers may change
// between two layouts (the print manager shows or hides "PageCGV", "Image_Croquis", "Mem_UW").
// The loader (template_loader.h) builds it; the layout (report_layout.h) reads it.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/expression.h"

namespace estampo {

class TReportComponent {
 public:
  virtual ~TReportComponent() = default;
  std::string Name;
  bool Visible = true;
};

struct ReportFrame {
  bool left = false, top = false, right = false, bottom = false;
  double width = 0.5;  // points
  QColor color = Qt::black;
  bool Any() const { return left || top || right || bottom; }
};

enum class ObjectKind { Text, Picture, Line, Rectangle, RichText };

class TReportObject : public TReportComponent {
 public:
  ObjectKind Kind = ObjectKind::Text;
  QRectF Rect;  // mm, in its band
  std::optional<Expression> VisibleIf;

  // Text and rich text.
  TextTemplate Text;
  QFont Font;
  QColor Color = Qt::black;
  QColor Fill;                      // invalid: transparent
  int Alignment = 0x0001 | 0x0020;  // Qt::AlignLeft | Qt::AlignTop
  bool WordWrap = true;
  bool AutoHeight = false;     // grows to its text
  bool StretchToBand = false;  // takes the band's final height
  // Moves down by the growth of the objects above it that it overlaps horizontally, and up by
  // the height of those that are hidden and shift too.
  bool Shift = false;
  double Padding = 0.5;  // mm inside the frame
  QString NumberFormat, DateFormat;
  ReportFrame Frame;

  // Picture: a field holding image bytes, or a file read at load.
  std::optional<Expression> PictureField;
  QImage PictureFile;

  // Line and rectangle.
  double PenWidth = 0.5;  // points
};

enum class BandKind {
  ReportTitle,
  PageHeader,
  Header,  // column heads before a data band's first row
  GroupHeader,
  MasterData,
  DetailData,
  GroupFooter,
  Footer,  // after a data band's last row
  Summary,
  PageFooter,
};

class TReportBand : public TReportComponent {
 public:
  BandKind Kind = BandKind::MasterData;
  double Height = 0;  // mm
  bool Stretch = false;
  bool KeepTogether = false;
  bool StartNewPage = false;
  bool ReprintOnNewPage = false;        // Header
  bool PrintOnFirstPage = true;         // PageHeader, PageFooter
  std::string DataSet;                  // MasterData, DetailData
  std::optional<Expression> Condition;  // GroupHeader: a new group starts when it changes
  std::optional<Expression> VisibleIf;
  std::vector<std::unique_ptr<TReportObject>> Objects;

  // Of a data band.
  std::unique_ptr<TReportBand> HeaderBand, FooterBand;
  std::vector<std::unique_ptr<TReportBand>> GroupHeaders;  // outer first
  std::vector<std::unique_ptr<TReportBand>> GroupFooters;  // same order as their headers
  std::vector<std::unique_ptr<TReportBand>> Details;
};

class TReportPage : public TReportComponent {
 public:
  QSizeF PaperSize{210, 297};  // mm, portrait
  bool Landscape = false;
  QMarginsF Margins{10, 10, 10, 10};
  // One page of unlimited height: no page breaks, page header and footer once. The CSV export
  // switches it on for "Page1" so that rows are not interrupted by page furniture.
  bool EndlessHeight = false;

  std::unique_ptr<TReportBand> ReportTitle, PageHeader, Summary, PageFooter;
  std::vector<std::unique_ptr<TReportBand>> DataBands;  // master data bands, in order

  QSizeF OrientedSize() const {
    return Landscape ? QSizeF(PaperSize.height(), PaperSize.width()) : PaperSize;
  }
};

struct ReportTemplate {
  std::string FileName;
  std::vector<std::unique_ptr<TReportPage>> Pages;
  std::vector<AggregateSlot> Aggregates;

  // Pages, bands and objects.
  int ComponentCount() const;
  TReportComponent* FindComponent(const std::string& name) const;
};

// Calls visit for every band of a page, nested ones included, in layout order.
void ForEachBand(const TReportPage& page, const std::function<void(TReportBand&)>& visit);

}  // namespace estampo
