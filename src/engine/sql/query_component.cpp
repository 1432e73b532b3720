/*
 * Drives a query dataset's SQL through the SQL processor. Any change to the lines closes and
 * unprepares the query and, with ParamCheck, re-parses Params from the joined text. Prepare builds
 * a processor from that text, and Run converts Params into the processor's values and lets the
 * processor call back into the process-wide executor for each command. That executor lives in a
 * function-local static shared by every query, so SetQueryExecutor must install it before Run.
 * ExecSQL opens the named database in the session, runs without keeping a cursor, and closes the
 * database whether or not the run throws.
 */
#include "engine/sql/query_component.h"

#include "engine/base/abs_exception.h"
#include "engine/sql/database_component.h"
#include "engine/sql/engine_error.h"
#include "engine/sql/query_executor.h"
#include "engine/sql/session.h"
#include "engine/storage/stream/memory_manager.h"

namespace estampo {

namespace {

// Being function-local, the pointer is zero-initialized on first use, independent of the order in
// which other files' statics are initialized.
TABSQueryExecutor*& Executor() {
  static TABSQueryExecutor* executor = nullptr;
  return executor;
}

}  // namespace

void SetQueryExecutor(TABSQueryExecutor* executor) { Executor() = executor; }
TABSQueryExecutor* QueryExecutor() { return Executor(); }

void TABSQuery::SetSQL(std::vector<std::string> lines) {
  // Assigning identical lines does nothing, so the query stays open and prepared and the
  // parameters are not re-parsed.
  if (lines == sql_) return;
  sql_ = std::move(lines);
  SQLChanged();
}

void TABSQuery::AddSQL(std::string line) {
  sql_.push_back(std::move(line));
  SQLChanged();
}

void TABSQuery::SQLChanged() {
  // The dataset is closed, then the processor is dropped, then Params is re-created from the new
  // text.
  Close();
  UnPrepare();
  if (ParamCheck) Params.ParseFrom(Text());
}

std::string TABSQuery::Text() const {
  std::string text;
  for (const std::string& line : sql_) {
    // Compares addresses rather than contents, so a line equal to the first still gets its
    // separator; {"a","b"} gives "a\nb".
    if (&line != &sql_.front()) text += '\n';
    text += line;
  }
  return text;
}

void TABSQuery::Prepare() {
  if (Active()) throw EABSException(30141, "Cannot perform this operation on an open dataset");
  const std::string text = Text();
  if (text.empty()) throw EABSException(20034, "No SQL statement available");
  // Only one-character texts reach this check, because the empty text already raised 20034.
  if (text.size() < 2) throw EABSException(30142, "No SQL statement available");
  context_.InMemory = InMemory;
  auto processor = std::make_unique<TABSSQLProcessor>(&context_);
  processor->PrepareStatement(text);
  stmt_handle_ = std::move(processor);
  // Reset so that RowsAffected reads -1 between preparing and the next run.
  rows_affected_ = -1;
}

std::unique_ptr<TABSCursor> TABSQuery::Run(TABSDatabase& database) {
  if (!Prepared()) Prepare();
  TABSQueryExecutor* executor = QueryExecutor();
  if (!executor) throw EDatabaseError("No statement executor installed");
  Params.ToSQLParams(stmt_handle_->SQLParams());
  stmt_handle_->FRequestLive = RequestLive;
  std::unique_ptr<TABSCursor> result;
  // The callback captures result by reference, so every command that yields rows overwrites it and
  // the last one is returned.
  stmt_handle_->SetExecutor(
      [&](TABSSQLCommand& command) { return executor->Execute(*this, database, command, result); });
  // Clears the callback on every exit, including an exception from OpenQuery, so the processor
  // never keeps a lambda whose captured locals die with this frame.
  struct Detach {
    TABSSQLProcessor& processor;
    ~Detach() { processor.SetExecutor(nullptr); }
  } detach{*stmt_handle_};
  stmt_handle_->OpenQuery();
  // Read only after OpenQuery returns, so a run that throws leaves the previous value in place.
  rows_affected_ = stmt_handle_->RowsAffected();
  return result;
}

std::unique_ptr<TABSCursor> TABSQuery::CreateCursor(TABSDatabase& database) {
  std::unique_ptr<TABSCursor> result = Run(database);
  // Opening needs a cursor, so a script in which no command left one fails here.
  if (!result) throw EABSException(20001, "Error creating table handle");
  return result;
}

void TABSQuery::ExecSQL() {
  if (Active()) throw EABSException(30141, "Cannot perform this operation on an open dataset");
  if (DatabaseName.empty()) throw EDatabaseError("DatabaseName property is blank");
  // Damage recorded before this run is raised here, before the database is opened.
  MemoryManager().RaiseRecordedDamage();
  TABSSession& session = TABSSessionList::Instance().GetSessionByName(SessionName);
  TABSDatabase& database = session.OpenDatabase(DatabaseName);
  try {
    Run(database);
  } catch (...) {
    // Closes and then rethrows, so the database opened above is released on both paths.
    session.CloseDatabase(database);
    throw;
  }
  session.CloseDatabase(database);
  // The statement's buffers are gone: report damage found while freeing them.
  MemoryManager().RaiseRecordedDamage();
}

}  // namespace estampo
