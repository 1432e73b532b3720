// The person-facing side of a report: attaching an embedded preview, showing the prepared pages
// (in the attached preview, or else in the report's own modal preview window), and asking for an
// export target before the report writes it.
#pragma once

#include <optional>
#include <string>

namespace estampo {

class TReport;
class TReportExportFilter;
class TReportPreview;

// Embeds `preview` (nullptr detaches it): it shows the report's pages and follows each
// PrepareReport.
void SetPreview(TReport& report, TReportPreview* preview);

// The modal preview window ("Aperçu") closes by itself in unattended runs (ESTAMPO_AUTOCLOSE), as
// the program's other windows do.
void ShowPreparedReport(TReport& report);

// The target the person chose in the save dialog, given the extension of the filter when the
// chosen name has none; nothing when the person cancels.
std::optional<std::string> AskExportTarget(const TReportExportFilter& filter);

// Asks for the target first when the filter says ShowDialog, then exports. False when the person
// cancels or no target is named.
bool ExportAsking(TReport& report, TReportExportFilter& filter);

}  // namespace estampo
