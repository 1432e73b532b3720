// The SQL layer's reading of stored default values: a field's default is the text of one value
// expression, parsed (without parameters) when a table is opened. InstallDefaultValueParser hands
// table storage the parser; a default that is not exactly one value expression is left unparsed
// (the field then has no default), so that such a table still opens.
#pragma once

#include <memory>

#include "engine/sql/expression.h"
#include "engine/storage/table/default_values.h"

namespace estampo {

class TABSDefaultValueExpression : public TABSParsedDefaultValue {
 public:
  TABSExpression Expression;
};

// The parsed default of a field whose stored default is not null, or null.
std::shared_ptr<TABSDefaultValueExpression> ParseDefaultValue(const TABSFieldDef& field);

// Installs ParseDefaultValue as the process's parser of stored defaults.
void InstallDefaultValueParser();

}  // namespace estampo
