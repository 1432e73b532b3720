// BuildAOTree: the tree of access objects a SELECT runs through, for a statement whose single
// block reads one table of the query's database (or of the "MEMORY" store) without grouping,
// aggregates, HAVING or subqueries. The table is a TABSAOTable with the WHERE condition as its
// filter. A live result (asked for, and every column of the table with nothing computed, made
// distinct, ordered or cut) is that node alone. Otherwise a TABSAOTableExpr on it computes the
// select list, with DISTINCT and the ORDER BY index, and a TABSAOSQLTopRowCount on top applies
// TOP; the result is materialized in a temporary table.
//
// Other statements answer an empty tree: they run through the row evaluator (select_runner.h).
// Errors are those of the row evaluator: unknown columns "Cannot find field %s" (10323), a WHERE
// naming nothing of the table "Search condition is not applicable" (30144), an unknown ORDER BY
// column (30195), a table that cannot be opened (10303).
#pragma once

#include <memory>

#include "engine/sql/ao.h"

namespace estampo {

class TABSDatabase;
class TABSSQLUnion;

struct TABSAOTree {
  std::unique_ptr<TABSAO> Root;
  // The root is the table's own cursor, editable.
  bool Live = false;
};

TABSAOTree BuildAOTree(TABSDatabase& database, TABSSQLUnion& query, bool requestLive);

}  // namespace estampo
