// TABSQueryRows: the rows of an evaluated query as values, with their column names and, for
// columns read straight from a table, the column's stored definition (its type and size carry
// over into a materialized result). Rows are ordered, compared and made distinct here with the
// comparison results use: column by column, case-sensitively, NULL equal to NULL and lower than
// any value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/abs_variant.h"
#include "engine/sql/result_table.h"
#include "engine/sql/select_list_item.h"
#include "engine/storage/record/table_defs.h"

namespace estampo {

using TABSValueRow = std::vector<TABSVariant>;

struct TABSQueryRows {
  std::vector<std::string> Names;
  // One per column; FBaseFieldType stays bftUnknown for a computed column.
  TABSFieldDefs Defs;
  std::vector<TABSValueRow> Rows;

  int ColumnCount() const { return static_cast<int>(Names.size()); }
  // Appends a column under a name no other column has ("name_1", "name_2" ... when taken).
  void AddColumn(const std::string& name, TABSFieldDef def = {});
};

// -1, 0 or 1.
int CompareValues(const TABSVariant& a, const TABSVariant& b);
int CompareRows(const TABSValueRow& a, const TABSValueRow& b, const std::vector<int>& columns);

// The columns of ORDER BY as column indexes with their directions: a number is a 1-based
// position, a name a column name ("Column '%s' from ORDER BY clause not found", 30195).
struct TABSSortKey {
  int Column;
  bool Descending;
};
std::vector<TABSSortKey> ResolveSortKeys(const TABSQueryRows& rows,
                                         const std::vector<TABSSortSpecification>& orderBy);
void SortRows(TABSQueryRows& rows, const std::vector<TABSSortKey>& keys);
// Keeps one row of each set of equal rows; the result is in ascending order of all columns.
void RemoveDuplicateRows(TABSQueryRows& rows);
// TOP count [, first]: skips the rows before `firstRowNo` (1-based, -1: none), keeps `count`
// (-1: all).
void ApplyTop(TABSQueryRows& rows, int count, int firstRowNo);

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

// The columns of a result table of the rows: stored columns keep their definition, computed ones
// take the type of their values and texts the length of the longest.
TABSFieldDefs ResultFieldDefs(const TABSQueryRows& rows);
// The result table of the rows, with the columns above.
std::shared_ptr<TABSResultTable> MaterializeRows(const TABSQueryRows& rows,
                                                 bool disableTempFiles = false);

}  // namespace estampo
