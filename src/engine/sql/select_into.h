// SELECT ... INTO [MEMORY [IMMEDIATE]] [database .] table: the rows of the query are stored in a
// new table named by INTO, of the "MEMORY" store when MEMORY was written or the query is in
// memory, else of the named database file (opened for the statement with the query's password
// rules, see statement_database.h) or of the query's database. The table's columns are the
// result's names, types and sizes; an autoincrement column becomes a plain integer column holding
// the values read, and no index is carried over. The rows are imported from the query's
// materialized result, read from its first row on, unless INTO MEMORY IMMEDIATE had the query
// write them straight into the new table (ao.h).
//
// A table of that name that exists already is left untouched and the statement fails; a failure
// while copying removes the half-made table. Both raise "Error importing table. Cannot copy data
// due to error: %s\r\n" (10403) around the inner message.
//
// The result cursor reads the new table and is editable, unless the table lies in a database
// file of its own, whose component ends with the statement: then the result is the query's own
// materialized result, read-only.
#pragma once

#include <memory>

#include "engine/sql/cursor.h"
#include "engine/sql/select_runner.h"

namespace estampo {

class TABSDatabase;
class TABSSQLUnion;

TABSSelectResult StoreSelectInto(TABSDatabase& database, const TABSSQLUnion& query,
                                 TABSSelectResult selected, bool queryInMemory);

}  // namespace estampo
