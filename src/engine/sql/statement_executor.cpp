#include "engine/sql/statement_executor.h"

#include <cassert>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/base/abs_exception.h"
#include "engine/sql/database_component.h"
#include "engine/sql/ddl/ddl_statements.h"
#include "engine/sql/local_cursor.h"
#include "engine/sql/query_component.h"
#include "engine/sql/select_into.h"
#include "engine/sql/select_runner.h"
#include "engine/sql/select_table_locks.h"
#include "engine/sql/sql_modify.h"
#include "engine/sql/sql_params.h"
#include "engine/sql/sql_transaction.h"
#include "engine/sql/statement_database.h"
#include "engine/sql/statement_table_lock.h"
#include "engine/sql/subquery_binding.h"
#include "engine/sql/table_component.h"
#include "engine/sql/table_record_layout.h"
#include "engine/storage/file/retry_with_delay.h"

namespace estampo {

namespace {

// A table component on the statement's database (or the "MEMORY" store), opened for the
// statement.
std::unique_ptr<TABSTable> OpenTarget(TABSDatabase& database, const std::string& tableName,
                                      bool inMemory) {
  auto table = std::make_unique<TABSTable>();
  table->DatabaseName = database.DatabaseName();
  table->SessionName = database.SessionName();
  table->TableName = tableName;
  table->InMemory = inMemory;
  table->Open();
  return table;
}

TABSStatementRetries& Retries() {
  static TABSStatementRetries retries;
  return retries;
}

TABSLocalCursor& CursorOf(TABSTable& target) {
  return dynamic_cast<TABSLocalCursor&>(target.Cursor());
}

// The target's table lock for a statement outside a transaction (none inside one, nor on a
// table of a store).
std::unique_ptr<TABSStatementTableLock> LockTarget(TABSDatabase& database, TABSTable& target,
                                                   int errorCode) {
  TABSLocalCursor& cursor = CursorOf(target);
  if (database.InTransaction() || !cursor.DiskTable()) return nullptr;
  return std::make_unique<TABSStatementTableLock>(*cursor.DiskTable(), database.SessionID(),
                                                  errorCode, Retries().TableLockTries,
                                                  Retries().TableLockDelayMs);
}

// Runs a row loop on the target inside a batch update: its changes apply together when it ends
// well and are all dropped when it raises.
template <class Loop>
std::int64_t InBatch(TABSTable& target, Loop loop) {
  TABSLocalCursor& cursor = CursorOf(target);
  cursor.BeginBatchUpdate();
  try {
    const std::int64_t changed = loop();
    cursor.EndBatchUpdate();
    return changed;
  } catch (...) {
    cursor.CancelBatchUpdate();
    throw;
  }
}

// Posts one new row whose values are produced by `valueOf(i)`; a failing row is cancelled.
template <class ValueOf>
void InsertRow(TABSTable& target, const std::vector<std::string>& fieldNames, std::size_t count,
               ValueOf valueOf) {
  target.Insert();
  try {
    for (std::size_t i = 0; i < count; ++i) {
      TField& field = fieldNames.size() == count ? target.FieldByName(fieldNames[i])
                                                 : target.Fields(static_cast<int>(i));
      field.SetAsVariant(valueOf(i, field));
    }
    target.Post();
  } catch (...) {
    target.Cancel();
    throw;
  }
}

// `home` is the database of the changed table (see statement_database.h); subqueries and
// LASTAUTOINC read the query's `database`.
std::int64_t RunInsert(TABSDatabase& database, TABSDatabase& home, TABSSQLInsert& insert) {
  auto target = OpenTarget(home, insert.TableName, insert.InMemory);
  std::int64_t posted = 0;
  if (insert.SubQuery) {
    const TABSExprNodeSubquery::TResult rows = RunQueryRows(database, *insert.SubQuery, nullptr);
    const auto lock = LockTarget(home, *target, 20224);
    return InBatch(*target, [&] {
      for (const std::vector<TABSVariant>& row : rows.Rows) {
        InsertRow(*target, insert.FieldNames, row.size(),
                  [&](std::size_t i, TField&) { return row[i]; });
        ++posted;
      }
      return posted;
    });
  }
  for (auto& values : insert.Rows) {
    for (auto& value : values) BindSystemNodes(database, value->Root(), nullptr);
    InsertRow(*target, insert.FieldNames, values.size(), [&](std::size_t i, TField& field) {
      try {
        return TABSVariant(values[i]->GetValue(true));
      } catch (const EABSException& e) {
        // A value naming no column of its own: the row has nothing to read it from.
        if (e.NativeError() != 30115) throw;
        throw EABSException(30356, "Parameter Value undefined (FieldName='%s', Type='%s')",
                            {field.FieldName(), std::string(BaseFieldTypeName(field.BaseType()))});
      }
    });
    ++posted;
  }
  return posted;
}

// The record IDs of the rows a WHERE condition matches, in the table's order.
std::vector<TABSPageItemID> MatchingRows(TABSDatabase& database, const std::string& tableName,
                                         bool inMemory, const TABSExpression* where) {
  auto cursor = OpenRestrictedTable(database, tableName, inMemory, where, true);
  std::vector<TABSPageItemID> ids;
  cursor->InternalFirst();
  while (cursor->GetRecordBuffer(grmNext) == grrOK) ids.push_back(cursor->CurrentRecordID());
  return ids;
}

// Whether a data-changing statement outside a transaction has no row to change, found under the
// table's shared lock so that the answer holds for one state of the table (no other session can
// commit a change to it meanwhile). Such a statement then ends there, without opening its target
// or taking the write locks: another session's reading is not held up, and nothing waits for one.
// A session that already holds the write lock (a caller testing and writing under it) is not
// asked again: its statement matches under that lock.
bool MatchesNoRow(TABSDatabase& home, const std::string& tableName, bool inMemory,
                  const TABSExpression* where, int errorCode) {
  // A database of another file is connected by the target's opening; it is not asked first.
  if (home.InTransaction() || inMemory || !home.Connected()) return false;
  const auto cursor = OpenRestrictedTable(home, tableName, false, where, true);
  TABSDiskTableData* table = dynamic_cast<TABSLocalCursor&>(*cursor).DiskTable();
  const int session = home.SessionID();
  if (table == nullptr || table->HoldsTableLock(session, ltRW)) return false;
  if (!RetryWithDelay(Retries().TableLockTries, Retries().TableLockDelayMs,
                      [&] { return table->LockTable(session, ltS, 1, 0); })) {
    throw EABSException(errorCode, "Table is locked");
  }
  bool none = false;
  try {
    cursor->InternalFirst();
    none = cursor->GetRecordBuffer(grmNext) != grrOK;
  } catch (...) {
    table->UnlockTable(session, ltS, true);
    throw;
  }
  table->UnlockTable(session, ltS);
  return none;
}

const TABSSQLSelect& SingleBlock(const TABSSQLUnion& query) {
  assert(query.Root && query.Root->NodeType == qetSelect);
  return *query.Root->SelectCommand;
}

// The row loop of an UPDATE: the rows WHERE matches now, each changed through the target.
std::int64_t UpdateRows(TABSDatabase& database, TABSDatabase& home, TABSSQLUpdate& update,
                        TABSTable& target, const TABSTableRecordLayout& layout) {
  const TABSSQLSelect& block = SingleBlock(*update.SelectCommand);
  const std::vector<TABSPageItemID> ids = MatchingRows(
      home, update.Table.TableName, update.Table.InMemory, block.SearchCondition.get());
  std::int64_t updated = 0;
  for (const TABSPageItemID& id : ids) {
    target.GotoBookmark({id, true});
    target.Edit();
    try {
      for (TABSUpdateAssignment& assignment : update.Assignments) {
        TABSExpression& expr = *assignment.ValueExpr;
        TABSVariant value;
        std::string tableName, fieldName;
        if (expr.IsField()) expr.GetFieldInfo(tableName, fieldName);
        // A column read whole also carries blob values, which expressions do not see.
        if (TField* source = expr.IsField() ? target.FindField(fieldName) : nullptr) {
          value = source->AsVariant();
        } else {
          expr.AssignCursorBuffer(layout, target.RecordBuffer().data());
          value = expr.GetValue(true);
        }
        target.FieldByName(assignment.FieldName).SetAsVariant(value);
      }
      if (update.RowSubQuery) {
        // The subquery may read the row being updated.
        const TABSOuterScope row{&layout, target.RecordBuffer().data()};
        const TABSExprNodeSubquery::TResult rows =
            RunQueryRows(database, *update.RowSubQuery, &row);
        for (std::size_t i = 0; i < update.RowFieldNames.size(); ++i) {
          TABSVariant value;
          if (!rows.Rows.empty() && i < rows.Rows[0].size()) value = rows.Rows[0][i];
          target.FieldByName(update.RowFieldNames[i]).SetAsVariant(value);
        }
      }
      target.Post();
    } catch (...) {
      target.Cancel();
      throw;
    }
    ++updated;
  }
  return updated;
}

std::int64_t RunUpdate(TABSDatabase& database, TABSDatabase& home, TABSSQLUpdate& update) {
  if (MatchesNoRow(home, update.Table.TableName, update.Table.InMemory,
                   SingleBlock(*update.SelectCommand).SearchCondition.get(), 20223)) {
    return 0;
  }
  auto target = OpenTarget(home, update.Table.TableName, update.Table.InMemory);
  const TABSTableRecordLayout layout(target->Cursor().TableName(),
                                     target->Cursor().VisibleFieldDefs());
  for (TABSUpdateAssignment& assignment : update.Assignments)
    BindSystemNodes(database, assignment.ValueExpr->Root(), nullptr);
  if (home.InTransaction() || !CursorOf(*target).DiskTable())
    return UpdateRows(database, home, update, *target, layout);
  // An attempt whose row loop fails is undone whole, so that running it again changes no row
  // twice; the rows are matched under the lock, so that no other session changes them between.
  for (int attempt = 1;; ++attempt) {
    {
      const auto lock = LockTarget(home, *target, 20223);
      try {
        return InBatch(*target,
                       [&] { return UpdateRows(database, home, update, *target, layout); });
      } catch (const std::exception&) {
        if (attempt >= Retries().UpdateAttempts) throw;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(Retries().UpdateRetryDelayMs));
  }
}

std::int64_t RunDelete(TABSDatabase& database, TABSSQLDelete& del) {
  const TABSSQLSelect& block = *del.SelectCommand;
  const TABSTableReference& ref = *block.FromTables.at(0);
  if (MatchesNoRow(database, ref.TableName, ref.InMemory, block.SearchCondition.get(), 20223))
    return 0;
  auto target = OpenTarget(database, ref.TableName, ref.InMemory);
  const auto lock = LockTarget(database, *target, 20223);
  return InBatch(*target, [&] {
    const std::vector<TABSPageItemID> ids =
        MatchingRows(database, ref.TableName, ref.InMemory, block.SearchCondition.get());
    for (const TABSPageItemID& id : ids) {
      target->GotoBookmark({id, true});
      target->Delete();
    }
    return static_cast<std::int64_t>(ids.size());
  });
}

}  // namespace

std::int64_t TABSStatementExecutor::Execute(TABSQuery& query, TABSDatabase& database,
                                            TABSSQLCommand& command,
                                            std::unique_ptr<TABSCursor>& result) {
  if (auto* select = dynamic_cast<TABSSQLUnion*>(&command)) {
    TABSSelectResult selected;
    if (select->HasInto) {
      TABSSelectResult rows;
      {
        const TABSSelectTableLocks locks(database, *select);
        rows = RunSelect(database, *select, false);
      }
      selected = StoreSelectInto(database, *select, std::move(rows), query.InMemory);
    } else {
      const TABSSelectTableLocks locks(database, *select);
      selected = RunSelect(database, *select, query.RequestLive);
    }
    if (TABSSQLProcessor* processor = query.StmtHandle()) processor->FReadOnly = selected.ReadOnly;
    result = std::move(selected.Cursor);
    return 0;
  }
  // A table written "file . table" lies in a database opened on that file for the statement.
  if (auto* insert = dynamic_cast<TABSSQLInsert*>(&command)) {
    TABSStatementDatabase home(database, insert->InMemory ? "" : insert->DatabaseName,
                               insert->Password, "TEMP_DB", true);
    return RunInsert(database, home.Get(), *insert);
  }
  if (auto* update = dynamic_cast<TABSSQLUpdate*>(&command)) {
    const TTableRef& ref = update->Table;
    TABSStatementDatabase home(database, ref.InMemory ? "" : ref.DatabaseName, ref.Password,
                               "TEMP_DB", true);
    return RunUpdate(database, home.Get(), *update);
  }
  if (auto* del = dynamic_cast<TABSSQLDelete*>(&command)) {
    const TABSTableReference& ref = *del->SelectCommand->FromTables.at(0);
    TABSStatementDatabase home(database, ref.InMemory ? "" : ref.DatabaseName, ref.Password,
                               "TEMP_DB", true);
    return RunDelete(home.Get(), *del);
  }
  if (dynamic_cast<TABSSQLStartTransaction*>(&command)) {
    database.StartTransaction();
  } else if (auto* commit = dynamic_cast<TABSSQLCommit*>(&command)) {
    database.Commit(commit->Flush);
  } else if (dynamic_cast<TABSSQLRollback*>(&command)) {
    database.Rollback();
  } else if (!ExecuteDDLStatement(database, command)) {
    throw EABSException(0, "This statement cannot be executed");
  }
  return 0;
}

void SetStatementRetries(const TABSStatementRetries& retries) { Retries() = retries; }

void InstallStatementExecutor() {
  static TABSStatementExecutor executor;
  SetQueryExecutor(&executor);
}

}  // namespace estampo
