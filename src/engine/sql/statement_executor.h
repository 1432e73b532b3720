// TABSStatementExecutor: runs the parsed statements of a query component on its database —
// SELECT (result cursor; with INTO the rows go into a new table, select_into.h), INSERT, UPDATE,
// DELETE (rows affected), START TRANSACTION, COMMIT, ROLLBACK, and the data-definition statements
// (ddl/ddl_statements.h). InstallStatementExecutor makes it the process's executor (see
// query_executor.h); call it once before the first query runs.
//
// UPDATE and DELETE first find every row the WHERE condition matches, then change the rows one
// by one through a table component, so that a change cannot disturb the search. Outside a
// transaction, INSERT ... SELECT, UPDATE and DELETE hold their target's table lock for the whole
// row loop and run it as one batch update: a loop that raises leaves no row of it changed. An
// UPDATE whose loop raises is then run again after a pause, up to UpdateAttempts times; the last
// attempt's error is raised. Inside a transaction each loop runs once and an error leaves the rows
// already changed in place (the caller may roll back); so does an INSERT of VALUES rows. Outside
// a transaction, an UPDATE or DELETE that finds no row under the target's shared lock ends there,
// without taking the write locks (unless its session already holds them).
#pragma once

#include "engine/sql/query_executor.h"
#include "engine/sql/statement_table_lock.h"

namespace estampo {

// How long the data-changing statements wait and how often an UPDATE runs again. The defaults are
// the engine's; a program may shorten them (as tests do).
struct TABSStatementRetries {
  // The target's ltRW lock: tries and the pause between them (then "Table is locked").
  int TableLockTries = TABSStatementTableLock::kTries;
  int TableLockDelayMs = TABSStatementTableLock::kDelayMs;
  // Attempts of an UPDATE whose row loop fails, and the pause before the next one.
  int UpdateAttempts = 15;
  int UpdateRetryDelayMs = 100;
};
void SetStatementRetries(const TABSStatementRetries& retries);

class TABSStatementExecutor : public TABSQueryExecutor {
 public:
  std::int64_t Execute(TABSQuery& query, TABSDatabase& database, TABSSQLCommand& command,
                       std::unique_ptr<TABSCursor>& result) override;
};

void InstallStatementExecutor();

}  // namespace estampo
