// The print manager's four display options applied to a report. Each acts only when a template
// is loaded, and then prepares the report again:
//   Croquis       when the template has "Image_Croquis": its visibility and the configuration
//                 field Croquis (without that object nothing happens);
//   Uw            when the template has "Mem_UW": its visibility;
//   Fournisseurs  the configuration field Fournisseurs;
//   Dimensions    the configuration field Dimensions.
// A field is changed on the configuration table's first row, which is created when the table
// has none.
#pragma once

#include "print/document_report.h"

namespace estampo {

enum class DisplayOption { Croquis, Uw, Fournisseurs, Dimensions };

// Returns whether the report was prepared again.
bool ApplyDisplayOption(TDocumentReport& doc, DisplayOption option, bool checked);

}  // namespace estampo
