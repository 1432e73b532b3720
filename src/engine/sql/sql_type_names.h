// The SQL type names (CAST, column definitions) and their advanced type, base type and dataset
// field type number. Names match upper-cased and the first matching row wins; in the other
// direction the first row with the advanced type wins.
#pragma once

#include <optional>
#include <string_view>

#include "engine/base/field_types.h"

namespace estampo {

struct TSQLTypeName {
  const char* Name;
  TABSAdvancedFieldType AdvancedType;
  TABSBaseFieldType BaseType;
  int DatasetFieldType;
};

const TSQLTypeName* FindSQLTypeName(std::string_view name);
// The first row of the advanced type (its first SQL name and base type), or null.
const TSQLTypeName* SQLTypeOfAdvancedType(TABSAdvancedFieldType type);
TABSBaseFieldType AdvancedToBaseType(TABSAdvancedFieldType type);
// Text and byte types are declared with a length.
bool AdvancedTypeNeedsSize(TABSAdvancedFieldType type);
bool IsAutoincType(TABSAdvancedFieldType type);

}  // namespace estampo
