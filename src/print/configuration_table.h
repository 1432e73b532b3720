// The configuration row that document templates read under "Données de la configuration": the
// fixed fields of the print configuration with the display names templates use. The print
// manager, the batch exporter and `estampo-doc render` all build it the same way.
#pragma once

#include "document/mem_table.h"
#include "document/report_data_set.h"

namespace estampo {

inline constexpr const char* kConfigurationDataSetName = "Données de la configuration";

// Defines the fields of table (closed, definitions cleared first), in this order: Logo
// (picture), CGV (memo; text of 255 characters when shortTerms, as the batch exporter has it),
// QCM (255), PiedDePage1 and PiedDePage2 (500), DebutLigne and FinLigne (1000, calculated:
// they read empty), Croquis, Dimensions and Fournisseurs (booleans). Sets the data set's alias
// list to their display names.
void DefineConfigurationTable(TMemTable& table, TReportDataSet& dataSet, bool shortTerms);

}  // namespace estampo
