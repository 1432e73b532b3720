// "Exporter" of the print manager, once the export choice is made, on the report as last
// prepared:
//   PDF   the person names the target in the save dialog; the file is written and, when the
//         choice says so, opened afterwards;
//   CSV   the person names the target; the report is laid out on one endless "Page1" (rows not
//         interrupted by page furniture), written, and laid out again as before so that the
//         preview shows its pages (a template without "Page1" is written as prepared); the
//         open-after-export choice plays no part;
//   none  nothing.
// Cancelling the save dialog writes nothing. Whatever happens, the PDF filter no longer asks
// for its target afterwards (the mail's PDF is named by the program).
#pragma once

#include "print/export_choice.h"
#include "report/csv_export.h"
#include "report/pdf_export.h"
#include "report/report.h"

namespace estampo {

// Returns whether a file was written. Errors of the writing are raised.
bool ExportDocument(TReport& report, TReportPdfExport& pdf, TReportCsvExport& csv,
                    const ExportChoice& choice);

}  // namespace estampo
