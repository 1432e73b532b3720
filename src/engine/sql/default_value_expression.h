// The SQL layer's reading of stored default values: a field's default is either the text of one
// value expression, parsed (without parameters) when a table is opened and evaluated afresh for
// each new record, or a plain value taken as it is. InstallDefaultValueParser hands table storage
// the parser; a default that does not parse is left unparsed and counts as a plain value, so that
// such a table still opens.
#pragma once

#include <memory>

#include "engine/sql/expression.h"
#include "engine/storage/table/default_values.h"

namespace estampo {

class TABSDefaultValueExpression : public TABSParsedDefaultValue {
 public:
  TABSExpression Expression;
};

// Whether a default text is an expression: a non-empty text that parses as exactly one value
// expression reading no column, whose value as text differs from the text itself. So "NOW" and a
// text in double quote characters are expressions, while 5 or a bare word are plain values.
bool IsDefaultExpressionText(const std::string& text);
// The parsed expression of an expression text, or null for any other text.
std::shared_ptr<TABSDefaultValueExpression> ParseDefaultExpressionText(const std::string& text);

// The parsed default of a field whose stored default is an expression text, or null (no default,
// or a plain value: see StoredDefaultValue).
std::shared_ptr<TABSDefaultValueExpression> ParseDefaultValue(const TABSFieldDef& field);

// The stored default of a field as a value (NULL when it has none).
TABSVariant StoredDefaultValue(const TABSFieldDef& field);

// Installs ParseDefaultValue as the process's parser of stored defaults.
void InstallDefaultValueParser();

}  // namespace estampo
