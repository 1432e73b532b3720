// What a column reference needs to read a record buffer in place: where each column lies in
// the buffer of the cursor (or access object) that the expression is bound to. A record buffer
// starts with a null bitmap (bit i mod 8 of byte i div 8 set when column i is NULL) followed by
// the column values at their offsets.
#pragma once

#include <cstddef>
#include <string>

#include "engine/base/field_types.h"

namespace estampo {

struct TABSBoundColumn {
  int FieldNo = -1;
  TABSBaseFieldType Type = bftUnknown;
  TABSAdvancedFieldType AdvancedType = aftUnknown;
  std::size_t Offset = 0;
  // Bytes the value occupies in the buffer (texts: their declared size plus the terminator).
  int Size = 0;
};

class TABSRecordLayout {
 public:
  virtual ~TABSRecordLayout() = default;
  // Finds a column by name, ignoring case; `tableName` may be empty.
  virtual bool FindColumn(const std::string& tableName, const std::string& fieldName,
                          TABSBoundColumn& column) const = 0;
};

}  // namespace estampo
