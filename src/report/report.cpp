/*
 * TReport holds the loaded template, the data sets registered by user name, and the last prepared
 * report, which it shares with an attached view. PrepareReport lays the template out and either
 * replaces that report or appends to it. Print and PrintOn paint its pages onto a printer, and
 * Export hands it to a filter at a resolved path.
 */
#include "report/report.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QUrl>

#include "platform/paths.h"
#include "report/report_painter.h"
#include "report/template_loader.h"

namespace estampo {

// prepared_ is never null, so PrintOn and Export can dereference it before any preparation.
TReport::TReport() : prepared_(std::make_shared<PreparedReport>()) {}

TReport::~TReport() = default;

void TReport::LoadFromFile(const std::string& path) {
  fileName_ = path;
  template_.reset();
  // A missing file leaves no template, so PrepareReport then lays out nothing.
  if (!FileExists(path)) return;
  template_ = LoadTemplate(path);
}

int TReport::ComponentCount() const { return template_ ? template_->ComponentCount() : 0; }

void TReport::RegisterDataSet(TReportDataSource* dataSet) {
  // A null pointer is ignored. A second data set with the same user name replaces the first.
  if (dataSet) dataSets_[dataSet->UserName()] = dataSet;
}

// Every name mapped to this pointer is removed.
void TReport::UnregisterDataSet(TReportDataSource* dataSet) {
  for (auto it = dataSets_.begin(); it != dataSets_.end();) {
    it = it->second == dataSet ? dataSets_.erase(it) : std::next(it);
  }
}

bool TReport::PrepareReport(bool clearLastReport) {
  // A new object is built so that a view still holding the previous report sees it unchanged.
  auto result = std::make_shared<PreparedReport>();
  if (!clearLastReport) *result = *prepared_;
  if (template_) {
    PreparedReport fresh = LayOutReport(*template_, dataSets_, Locale);
    const int offset = static_cast<int>(result->pages.size());
    // Appended outline entries are shifted by the pages already kept: with 3 kept pages, a fresh
    // entry on page 0 becomes page 3.
    for (OutlineEntry& entry : fresh.outline) entry.page += offset;
    std::move(fresh.pages.begin(), fresh.pages.end(), std::back_inserter(result->pages));
    std::move(fresh.outline.begin(), fresh.outline.end(), std::back_inserter(result->outline));
  }
  prepared_ = std::move(result);
  if (view_) view_->SetPreparedReport(prepared_);
  // Returns true when the result holds any page, old or new.
  return !prepared_->pages.empty();
}

void TReport::SetView(TPreparedReportView* view) {
  view_ = view;
  if (view_) view_->SetPreparedReport(prepared_);
}

bool TReport::Print() {
  QPrinterInfo info = PrintOptions.Printer == kDefaultPrinterName
                          ? QPrinterInfo::defaultPrinter()
                          : QPrinterInfo::printerInfo(QString::fromStdString(PrintOptions.Printer));
  if (info.isNull()) throw EReportError("printer not found: " + PrintOptions.Printer);
  QPrinter printer(info, QPrinter::HighResolution);
  printer.setDocName(QFileInfo(QString::fromStdString(fileName_)).completeBaseName());
  PrintOn(printer);
  return true;
}

namespace {

// The page as a printer wants it: a paper size in portrait and an orientation.
QPageLayout PrinterLayout(const PreparedPage& page) {
  // page.size is already oriented, so a landscape 297x210 page becomes 210x297 paper with
  // Landscape orientation.
  QSizeF portrait = page.size;
  if (page.landscape) portrait.transpose();
  return QPageLayout(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch),
                     page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
}

}  // namespace

void TReport::PrintOn(QPrinter& printer) {
  if (prepared_->pages.empty()) return;
  // With full page on, drawing starts at the paper's corner instead of inside the printer's
  // margins.
  printer.setFullPage(true);
  printer.setPageLayout(PrinterLayout(prepared_->pages.front()));
  QPainter painter;
  if (!painter.begin(&printer)) throw EReportError("cannot print on " + PrintOptions.Printer);
  for (std::size_t i = 0; i < prepared_->pages.size(); ++i) {
    if (i > 0) {
      // Each page's layout must be set before newPage so that it applies to that page.
      printer.setPageLayout(PrinterLayout(prepared_->pages[i]));
      printer.newPage();
    }
    PaintPage(painter, prepared_->pages[i], printer.resolution());
  }
  painter.end();
}

bool TReport::Export(TReportExportFilter& filter) {
  std::string path = filter.FileName;
  if (path.empty()) return false;
  // A bare file name goes into DefaultPath, while a name holding a delimiter is used as given.
  if (!filter.DefaultPath.empty() && path.find(kPathDelimiter) == std::string::npos) {
    path = JoinPath(filter.DefaultPath, path);
  }
  filter.Write(*prepared_, path);
  if (filter.OpenAfterExport) {
    if (filter.Opener) {
      filter.Opener(path);
    } else {
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    }
  }
  return true;
}

TReportComponent* TReport::FindObject(const std::string& name) const {
  return template_ ? template_->FindComponent(name) : nullptr;
}

TReportPage* TReport::FindPage(const std::string& name) const {
  // Returns null when no component has that name or it is not a page.
  return dynamic_cast<TReportPage*>(FindObject(name));
}

}  // namespace estampo
