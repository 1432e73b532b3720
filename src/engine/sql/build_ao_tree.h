// BuildAOTree: the tree of access objects a SELECT runs through, for a statement whose single
// block reads plain tables of the query's database (or of the "MEMORY" store), alone or joined,
// without grouping, aggregates, HAVING or subqueries. The FROM clause and the WHERE condition
// become tables and joins with the conditions pushed down to them (from_clause.h). A live result
// (asked for, and every column of one table with nothing computed, made distinct, ordered or
// cut) is the table node alone. Otherwise a TABSAOTableExpr on top computes the select list, with
// DISTINCT and the ORDER BY index, and a TABSAOSQLTopRowCount on top applies TOP; the result is
// materialized in a temporary table.
//
// Other statements answer an empty tree: they run through the row evaluator (select_runner.h).
// Errors: unknown columns "Cannot find field %s" (10323), an unknown ORDER BY column (30195), and
// those of the FROM clause.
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
