// Runs SELECT statements on an open database component. A query expression is evaluated block by
// block into rows (TABSQueryRows) and combined by its set operators; a block reads its FROM items
// (a single table through a cursor restricted by WHERE, so that indexed comparisons become index
// scans; several items joined row by row), then groups, projects, removes duplicates, orders and
// cuts to TOP. A SELECT of every column of one table asked for a live result yields the table's
// own restricted cursor, editable; every other result is materialized and read-only.
#pragma once

#include <memory>

#include "engine/sql/cursor.h"
#include "engine/sql/query_rows.h"
#include "engine/sql/sql_union.h"

namespace estampo {

class TABSDatabase;

TABSQueryRows EvaluateQuery(TABSDatabase& database, TABSSQLUnion& query);

struct TABSSelectResult {
  std::unique_ptr<TABSCursor> Cursor;
  bool ReadOnly = true;
  // SELECT ... INTO MEMORY IMMEDIATE: the rows were written straight into the INTO table.
  bool StoredInto = false;
};
TABSSelectResult RunSelect(TABSDatabase& database, TABSSQLUnion& query, bool requestLive);

// Points the ROWNUM and LASTAUTOINC nodes of an expression tree at the running statement:
// `rowNumber` is the number of the current result row (may be null where there is none).
void BindSystemNodes(TABSDatabase& database, TABSExprNode* node, const std::int64_t* rowNumber);

// A table cursor restricted by an owned WHERE condition (may be null): the live result of a
// SELECT, and the rows an UPDATE or DELETE changes. `inMemory` names a table of the "MEMORY"
// store.
std::unique_ptr<TABSCursor> OpenRestrictedTable(TABSDatabase& database, const std::string& table,
                                                bool inMemory, const TABSExpression* where,
                                                bool readOnly);

}  // namespace estampo
