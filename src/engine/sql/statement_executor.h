// TABSStatementExecutor: runs the parsed statements of a query component on its database —
// SELECT (result cursor; with INTO the rows go into a new table, select_into.h), INSERT, UPDATE,
// DELETE (rows affected), START TRANSACTION, COMMIT, ROLLBACK, and the data-definition statements
// (ddl/ddl_statements.h). InstallStatementExecutor makes it the process's executor (see
// query_executor.h); call it once before the first query runs.
//
// UPDATE and DELETE first find every row the WHERE condition matches, then change the rows one
// by one through a table component, so that a change cannot disturb the search. An error inside a
// row loop leaves the rows already changed in place (inside a transaction the caller may roll
// back).
#pragma once

#include "engine/sql/query_executor.h"

namespace estampo {

class TABSStatementExecutor : public TABSQueryExecutor {
 public:
  std::int64_t Execute(TABSQuery& query, TABSDatabase& database, TABSSQLCommand& command,
                       std::unique_ptr<TABSCursor>& result) override;
};

void InstallStatementExecutor();

}  // namespace estampo
