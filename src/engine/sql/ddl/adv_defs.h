// The definition lists through which a table component creates or restructures a table: columns
// (TABSAdvFieldDef) and indexes (TABSAdvIndexDef) as the statements describe them, before
// table_definition.h turns them into stored definitions. A new column stands for no stored column
// (object ID -1); one loaded from a table keeps its column's object ID, by which a restructure
// finds the values to carry over. Names are compared ignoring case.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/sql/abs_variant.h"
#include "engine/sql/sql_field_def.h"

namespace estampo {

inline constexpr std::int32_t kDefaultAdvBlobBlockSize = 102400;

struct TABSAdvFieldDef {
  std::string FName;
  std::int32_t FObjectID = -1;
  TABSAdvancedFieldType FDataType = aftUnknown;
  bool FRequired = false;
  std::int32_t FSize = 0;
  TABSVariant FDefaultValue;
  TABSVariant FMinValue;
  TABSVariant FMaxValue;
  std::int64_t FAutoincIncrement = 1;
  std::int64_t FAutoincInitialValue = 0;
  std::int64_t FAutoincMinValue = 0;
  std::int64_t FAutoincMaxValue = std::numeric_limits<std::int64_t>::max();
  bool FAutoincCycled = false;
  TCompressionAlgorithm FBLOBCompressionAlgorithm = caNone;
  std::uint8_t FBLOBCompressionMode = 0;
  std::int32_t FBLOBBlockSize = kDefaultAdvBlobBlockSize;
};

class TABSAdvFieldDefs {
 public:
  // Appends a new definition and answers it (valid until the next change of the list).
  TABSAdvFieldDef& AddFieldDef();
  // Raises "Field '%s' not found" (30349) for a name the list lacks.
  void DeleteFieldDef(const std::string& name);
  TABSAdvFieldDef* Find(const std::string& name);
  void Clear() { List.clear(); }

  std::vector<TABSAdvFieldDef> List;
};

enum TABSIndexOption : std::uint8_t {
  ixPrimary = 1,
  ixUnique = 2,
  ixDescending = 4,
  ixCaseInsensitive = 8
};

struct TABSAdvIndexDef {
  std::string FName;
  // Column-name lists: names separated by ";" or ",", blanks around a name ignored.
  std::string FFields;
  std::string FDescFields;
  std::string FCaseInsFields;
  std::uint8_t FOptions = 0;  // TABSIndexOption flags
  std::vector<std::int32_t> FMaxIndexedSizes;
  bool FTemporary = false;
};

class TABSAdvIndexDefs {
 public:
  TABSAdvIndexDef& AddIndexDef();
  TABSAdvIndexDef* Find(const std::string& name);
  void Clear() { List.clear(); }

  std::vector<TABSAdvIndexDef> List;
};

// The names of a column-name list, in order.
std::vector<std::string> SplitColumnNames(const std::string& list);
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// Copies onto `def` exactly the attributes the statement gave (the name always).
void ApplySQLFieldDef(const TSQLFieldDef& sql, TABSAdvFieldDef& def);
// A key or index written in a statement as an index definition. Unnamed ones are named "C_PK"
// (primary), "C_Unique" (unique) or "i" (plain) followed by "$" and each column name.
TABSAdvIndexDef AdvIndexDefOf(const TSQLIndexDef& sql);

}  // namespace estampo
