/*
 * Connects a report to its display: an attached embedded preview when there is one, otherwise a
 * modal preview window. Also provides the save dialog step that names an export's target before
 * the report writes it.
 */
#include "report/ui/report_ui.h"

#include <QFileInfo>

#include "platform/dialogs.h"
#include "platform/qt/qt_dialogs.h"
#include "report/report.h"
#include "report/ui/report_preview.h"
#include "report/ui/report_preview_window.h"

namespace estampo {

void SetPreview(TReport& report, TReportPreview* preview) { report.SetView(preview); }

void ShowPreparedReport(TReport& report) {
  // An attached view takes the pages, and the function returns at once without opening any window.
  if (TPreparedReportView* view = report.View()) {
    view->SetPreparedReport(report.PreparedPages());
    return;
  }
  TReportPreviewWindow window(report);
  AppDialogs().WindowShown("Aperçu", "pages=" + std::to_string(report.PreparedPageCount()));
  ExecModal(window);
}

std::optional<std::string> AskExportTarget(const TReportExportFilter& filter) {
  std::optional<std::string> chosen =
      AppDialogs().SaveFile("Exporter", filter.DefaultPath, filter.FileName, filter.DialogFilter());
  if (!chosen || chosen->empty()) return std::nullopt;
  // A name without a suffix gets the filter's extension appended, so a chosen "ventes" becomes
  // "ventes" plus Extension(); a name that has a suffix is kept unchanged.
  if (QFileInfo(QString::fromStdString(*chosen)).suffix().isEmpty()) *chosen += filter.Extension();
  return chosen;
}

bool ExportAsking(TReport& report, TReportExportFilter& filter) {
  if (filter.ShowDialog) {
    const std::optional<std::string> target = AskExportTarget(filter);
    if (!target) return false;
    filter.FileName = *target;
  }
  return report.Export(filter);
}

}  // namespace estampo
