// BuildAOTree: the tree of access objects a SELECT runs through, for a statement whose single
// block reads one table of the query's database (or of the "MEMORY" store) without subqueries.
// The table is a TABSAOTable with the WHERE condition as its filter. A live result (asked for,
// and every column of the table with nothing computed, grouped, made distinct, ordered or cut) is
// that node alone. Otherwise a TABSAOTableExpr on it computes the select list or, for a block
// with GROUP BY or aggregates, a TABSAOGroupBy groups it with HAVING as its filter; that node
// carries DISTINCT and the ORDER BY index, and a TABSAOSQLTopRowCount on top applies TOP; the
// result is materialized in a temporary table. A query expression combines the trees of its
// blocks with TABSAOUnion nodes, the ORDER BY of the whole ordering the top one.
//
// Other statements (several FROM items, subqueries) answer an empty tree: they run through
// the row evaluator (select_runner.h). Errors: unknown columns "Cannot find field %s" (10323), a
// WHERE naming nothing of the table "Search condition is not applicable" (30144), an unknown ORDER
// BY column (30195), a table that cannot be opened (10303), an unknown group column "Cannot find
// field %s in table %s" (10341), a selected column that is not grouped (20268), an expression that
// reads columns outside the groups (20269), and a HAVING that reads such columns, or stands in a
// block that is not grouped,
// "'Having' condition is not applicable" (20244).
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
