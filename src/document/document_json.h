// The document tables as JSON, for template authors and hosts who want to see what a document
// data file loads into:
//   {"template": T, "tables": {NAME: {"fields": [{"name", "type", "size", "alias"}],
//                                     "rows": [{FIELD: VALUE, ...}]}, ...}}
// Closed tables (after a load: those that got no field definitions) are left out. Rows come in the
// table's cursor order from its first record (the cursor is moved; a detail table gives its current
// master's rows only). Null values are null, numbers JSON numbers, dates "yyyy-mm-dd", booleans
// true or false, pictures
// {"bytes": N}. Types are those of FieldTypeName, size 0 for types without one.
#pragma once

#include <string>
#include <vector>

#include "document/mem_table.h"
#include "document/report_data_set.h"

namespace estampo {

struct TDumpedTable {
  std::string name;
  TMemTable* table = nullptr;
  const TReportDataSet* dataSet = nullptr;  // display names; may be null
};

// Pretty prints with two-space indentation and one row per line; else on one line.
std::string DocumentToJson(const std::string& templateName, const std::vector<TDumpedTable>& tables,
                           bool pretty);

}  // namespace estampo
