#include "print/document_export.h"

#include <optional>
#include <string>

#include "report/ui/report_ui.h"

namespace estampo {
namespace {

// Sets a flag for a scope and puts the given value back at its end, raised errors included.
class FlagScope {
 public:
  FlagScope(bool& flag, bool during, bool after) : flag_(flag), after_(after) { flag_ = during; }
  ~FlagScope() { flag_ = after_; }

 private:
  bool& flag_;
  bool after_;
};

// One endless page while the CSV is written, then the pages as the preview showed them.
class EndlessFirstPage {
 public:
  explicit EndlessFirstPage(TReport& report) : report_(report), page_(report.FindPage("Page1")) {
    if (!page_) return;
    page_->EndlessHeight = true;
    report_.PrepareReport();
  }
  ~EndlessFirstPage() {
    if (!page_) return;
    page_->EndlessHeight = false;
    try {
      report_.PrepareReport();
    } catch (...) {
      // The same layout succeeded just before; the export's own error is the one reported.
    }
  }

 private:
  TReport& report_;
  TReportPage* page_;
};

bool ExportCsv(TReport& report, TReportCsvExport& csv) {
  csv.ShowDialog = true;
  csv.FileName.clear();
  const std::optional<std::string> target = AskExportTarget(csv);
  if (!target) return false;
  csv.FileName = *target;
  const EndlessFirstPage endless(report);
  return report.Export(csv);
}

}  // namespace

bool ExportDocument(TReport& report, TReportPdfExport& pdf, TReportCsvExport& csv,
                    const ExportChoice& choice) {
  const FlagScope noDialogAfterwards(pdf.ShowDialog, pdf.ShowDialog, false);
  switch (choice.mode) {
    case ExportMode::kNone:
      return false;
    case ExportMode::kCsv:
      return ExportCsv(report, csv);
    case ExportMode::kPdf:
      pdf.ShowDialog = true;
      pdf.FileName.clear();
      pdf.OpenAfterExport = choice.openAfterExport;
      return ExportAsking(report, pdf);
  }
  return false;
}

}  // namespace estampo
