// The report: a template, the data sets it reads, and the last prepared result, with what the
// print manager and the batch exporter call.
//
//   LoadFromFile      replaces the template; a missing file raises nothing and leaves no
//                     template (ComponentCount 0); a bad one raises ETemplateError.
//   PrepareReport     lays the template out over the registered data sets (EReportError for a
//                     data set it reads but nobody registered); an attached view shows it.
//   Print             on PrintOptions.Printer, a name as the system lists it; "Par défaut" is
//                     the system's default printer.
//   Export            through a filter (PDF or CSV) to its FileName: puts DefaultPath before a
//                     bare file name, opens the file when OpenAfterExport. It never asks: a
//                     caller that shows a dialog (ShowDialog) asks first and names the target.
//   FindObject        a page, band or object by name, to change its Visible flag.
#pragma once

#include <memory>
#include <string>

#include "report/export_filter.h"
#include "report/prepared_report.h"
#include "report/prepared_report_view.h"
#include "report/report_data_source.h"
#include "report/report_layout.h"
#include "report/report_locale.h"
#include "report/report_template.h"

class QPrinter;

namespace estampo {

inline constexpr const char* kDefaultPrinterName = "Par défaut";

struct TReportPrintOptions {
  std::string Printer = kDefaultPrinterName;
};

class TReport {
 public:
  TReport();
  ~TReport();

  void LoadFromFile(const std::string& path);
  int ComponentCount() const;
  const std::string& FileName() const { return fileName_; }

  // The data sets templates read, under their user names. The report does not own them; a
  // data set must stay alive while it is registered.
  void RegisterDataSet(TReportDataSource* dataSet);
  void UnregisterDataSet(TReportDataSource* dataSet);

  // Lays out the template; without a template the result has no page. With clearLastReport
  // false the new pages are added after those prepared before. Returns whether pages exist.
  bool PrepareReport(bool clearLastReport = true);
  std::shared_ptr<const PreparedReport> PreparedPages() const { return prepared_; }
  int PreparedPageCount() const { return static_cast<int>(prepared_->pages.size()); }

  // The view told of each prepared result (none: nullptr). The report does not own it.
  void SetView(TPreparedReportView* view);
  TPreparedReportView* View() const { return view_; }

  TReportPrintOptions PrintOptions;
  bool Print();
  // Paints the prepared pages on a printer that is already set up (Print uses it).
  void PrintOn(QPrinter& printer);

  // Returns false when no target is named.
  bool Export(TReportExportFilter& filter);

  TReportComponent* FindObject(const std::string& name) const;
  TReportPage* FindPage(const std::string& name) const;

  ReportLocale Locale;

 private:
  std::unique_ptr<ReportTemplate> template_;
  std::string fileName_;
  DataSourceMap dataSets_;
  std::shared_ptr<PreparedReport> prepared_;
  TPreparedReportView* view_ = nullptr;
};

}  // namespace estampo
