// Default values of fields. A field's stored default (a value record holding the text of an
// expression) can only be parsed by the SQL layer, which sits above table storage: that layer
// installs its parser here, and a table parses the non-null defaults of its fields when it is
// opened. Storage never evaluates them; the cursor layer asks the table for a field's parsed
// default when it initialises a new record.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/storage/record/table_defs.h"

namespace estampo {

// What the installed parser makes of one default; the SQL layer derives its expression from it.
class TABSParsedDefaultValue {
 public:
  virtual ~TABSParsedDefaultValue() = default;
};

// Answers the parsed default of a field whose stored default is not null; it may raise the
// parser's own errors.
using TABSDefaultValueParser =
    std::function<std::shared_ptr<TABSParsedDefaultValue>(const TABSFieldDef& field)>;

// Installs the parser for the whole process, replacing any earlier one (an empty function
// removes it).
void SetDefaultValueParser(TABSDefaultValueParser parser);

// One entry per field: its parsed default, or null for a field without default (or for every
// field while no parser is installed).
std::vector<std::shared_ptr<TABSParsedDefaultValue>> ParseDefaultValues(
    const TABSFieldDefs& fields);

}  // namespace estampo
