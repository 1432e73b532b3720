// What the access objects share about result rows: the names of a result's columns (made unique
// as columns are added), ORDER BY resolved against them, the comparison results use (column by
// column, case-sensitively, NULL equal to NULL and lower than any value), and the definition of a
// computed column taken from its values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/abs_variant.h"
#include "engine/sql/select_list_item.h"
#include "engine/storage/record/table_defs.h"

namespace estampo {

struct TABSColumnNames {
  std::vector<std::string> Names;

  int ColumnCount() const { return static_cast<int>(Names.size()); }
  // Appends a column under a name no other column has ("name_1", "name_2" ... when taken).
  void AddColumn(const std::string& name);
};

// -1, 0 or 1.
int CompareValues(const TABSVariant& a, const TABSVariant& b);

// The columns of ORDER BY as column indexes with their directions: a number is a 1-based
// position, a name a column name ("Column '%s' from ORDER BY clause not found", 30195).
struct TABSSortKey {
  int Column;
  bool Descending;
};
std::vector<TABSSortKey> ResolveSortKeys(const TABSColumnNames& columns,
                                         const std::vector<TABSSortSpecification>& orderBy);

// The definition of a computed column from its values: the type of the first value that is not
// NULL (a text when every value is NULL) and, for texts, the length of the longest.
class TABSComputedColumn {
 public:
  void See(const TABSVariant& value);
  TABSFieldDef Def(const std::string& name) const;

 private:
  TABSBaseFieldType type_ = bftUnknown;
  std::int32_t length_ = 1;
};

}  // namespace estampo
