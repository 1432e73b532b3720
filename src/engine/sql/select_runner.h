// Runs SELECT statements on an open database component through their access-object trees
// (build_ao_tree.h). A SELECT of every column of one table asked for a live result yields the
// table's own restricted cursor, editable; every other result is materialized and read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/sql/cursor.h"
#include "engine/sql/sql_union.h"

namespace estampo {

class TABSDatabase;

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

// A table cursor restricted by a copy of a WHERE condition (may be null), its subqueries bound:
// the rows an UPDATE or DELETE changes. `inMemory` names a table of the "MEMORY" store.
std::unique_ptr<TABSCursor> OpenRestrictedTable(TABSDatabase& database, const std::string& table,
                                                bool inMemory, const TABSExpression* where,
                                                bool readOnly);

}  // namespace estampo
