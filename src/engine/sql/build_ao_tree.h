// BuildAOTree: the tree of access objects a SELECT runs through. The FROM clause and the WHERE
// condition become tables (of the query's database, the "MEMORY" store or another database file,
// or the materialized result of a FROM subquery) and joins with the conditions pushed down to
// them (from_clause.h). A live result (asked for, and every column of one table of the query's
// database with nothing computed, grouped, made distinct, ordered or cut) is the table node alone.
// Otherwise a TABSAOTableExpr computes the select list or, for a block with GROUP BY or
// aggregates, a TABSAOGroupBy groups its table or join with HAVING as its filter; that node carries
// DISTINCT and the ORDER BY index, and a TABSAOSQLTopRowCount on top applies TOP; the result is
// materialized in a temporary table. A query expression combines the trees of its blocks with
// TABSAOUnion nodes, the ORDER BY of the whole ordering the top one. The subqueries of the
// block's expressions run through trees of their own, correlated ones seeing the enclosing row
// (subquery_binding.h).
//
// Errors: unknown columns "Cannot find field %s" (10323), an unknown ORDER BY column (30195),
// those of the FROM clause (from_clause.h), an unknown group column "Cannot find field %s in
// table %s" (10341), a selected column that is not grouped (20268), an expression that reads
// columns outside the groups (20269), and a HAVING that reads such columns, or stands in a block
// that is not grouped, "'Having' condition is not applicable" (20244).
#pragma once

#include <memory>

#include "engine/sql/ao.h"

namespace estampo {

class TABSDatabase;
class TABSSQLUnion;
struct TABSOuterScope;

struct TABSAOTree {
  std::unique_ptr<TABSAO> Root;
  // The root is the table's own cursor, editable.
  bool Live = false;
};

// `outer` (may be null) holds the rows of the queries enclosing a subquery (subquery_binding.h).
TABSAOTree BuildAOTree(TABSDatabase& database, TABSSQLUnion& query, bool requestLive,
                       const TABSOuterScope* outer = nullptr);

}  // namespace estampo
