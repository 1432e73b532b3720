// Index conditions derived from a filter, and their merging per index.
//
// A condition binds the leading columns of one index of the table (IndexID is its position in
// the index definitions) to key values with a comparison (values compared as the index column
// compares them: case-insensitively for a case-insensitive column). Conditions come from the
// top-level conjuncts of a filter: a comparison (=, <, >, <=, >=) of an index's first column with
// a non-NULL constant (a parameter is one), IS NULL (an equality with a NULL key) and BETWEEN
// (a lower and an upper bound, both inclusive); for a text column the comparison's
// case-insensitivity must equal the column's (BETWEEN ignores case), and the constant must be
// shorter than the column. Equalities and IS NULL on the following columns of a multi-column
// index extend an equality on the columns before them.
//
// Merging keeps, per index, the intersection of the conditions' key sets: a condition implied by
// another is dropped, an inclusive lower and upper bound on one key become one equality, and an
// empty intersection proves that no record can match.
#pragma once

#include <vector>

#include "engine/sql/abs_variant.h"
#include "engine/sql/expression.h"
#include "engine/storage/btree/btree.h"
#include "engine/storage/record/table_defs.h"

namespace estampo {

struct TABSScanSearchCondition {
  int IndexID = -1;
  TABSSearchCondition Condition = scNone;
  // The values of the leading index columns the condition binds.
  std::vector<TABSVariant> Key;
  // The conjuncts the condition was derived from, one per key column.
  std::vector<const TABSExprNode*> Conjuncts;

  int KeyFieldCount() const { return static_cast<int>(Key.size()); }
};

using TABSScanSearchConditionArray = std::vector<TABSScanSearchCondition>;

// Appends the conditions the conjuncts of `filter` give for the table's indexes.
void CreateIndexScanConditions(const TABSExpression& filter, const TABSFieldDefs& fieldDefs,
                               const TABSIndexDefs& indexDefs,
                               TABSScanSearchConditionArray& conditions);

// Merges the conditions of each index (grouped in the order the indexes first appear), then
// removes exact duplicates. Answers false when the conditions cannot all hold.
bool MergeScanConditions(TABSScanSearchConditionArray& conditions, const TABSIndexDefs& indexDefs);

}  // namespace estampo
