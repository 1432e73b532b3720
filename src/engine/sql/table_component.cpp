#include "engine/sql/table_component.h"

#include <algorithm>

#include "engine/base/abs_exception.h"
#include "engine/sql/database_component.h"
#include "engine/sql/engine_error.h"
#include "engine/sql/local_cursor.h"
#include "engine/sql/session.h"
#include "engine/sql/sql_params.h"

namespace estampo {

namespace {

void CheckTableName(const std::string& tableName) {
  if (tableName.empty()) throw EDatabaseError("Table name missing");
}

}  // namespace

template <class Action>
auto TABSTable::WithDatabase(Action action) {
  if (DatabaseName.empty()) throw EDatabaseError("DatabaseName property is blank");
  CheckTableName(TableName);
  TABSSession& session = TABSSessionList::Instance().GetSessionByName(SessionName);
  TABSDatabase& database = session.OpenDatabase(DatabaseName);
  struct Release {
    TABSSession& session;
    TABSDatabase& database;
    ~Release() { session.CloseDatabase(database); }
  } release{session, database};
  return action(database);
}

std::unique_ptr<TABSCursor> TABSTable::CreateCursor(TABSDatabase& database) {
  CheckTableName(TableName);
  return std::make_unique<TABSLocalCursor>(database, TableName, Exclusive, ReadOnly);
}

TABSLocalCursor& TABSTable::IndexedCursor() {
  auto& cursor = static_cast<TABSLocalCursor&>(Cursor());
  int indexID = -1;
  if (!IndexName.empty()) {
    const TABSIndexDefs& indexes = cursor.TableData().Metadata().FIndexDefs;
    auto index = std::find_if(indexes.begin(), indexes.end(), [&](const TABSIndexDef& def) {
      return SameTextIgnoringCase(def.FName, IndexName);
    });
    if (index == indexes.end()) throw EDatabaseError("Cannot find index " + IndexName);
    indexID = static_cast<int>(index - indexes.begin());
  }
  cursor.SetIndexID(indexID);
  return cursor;
}

bool TABSTable::FindKey(const std::vector<TABSVariant>& keyValues) {
  CheckBrowse();
  if (IndexName.empty())
    throw EABSException(20258,
                        "No active index is set for Key search. Set Table.IndexName to the index "
                        "on search fields.");
  TABSLocalCursor& cursor = IndexedCursor();
  const TABSIndexDef& index =
      cursor.TableData().Metadata().FIndexDefs[static_cast<std::size_t>(cursor.IndexID())];
  if (keyValues.empty() || keyValues.size() > index.FColumns.size())
    throw EDatabaseError("Key values do not fit the index");
  if (!cursor.FindKey(cursor.IndexID(), keyValues)) return false;
  PositionedOnRecord();
  return true;
}

void TABSTable::SetRange(const std::vector<TABSVariant>& startValues,
                         const std::vector<TABSVariant>& endValues, bool startExclusive,
                         bool endExclusive) {
  CheckBrowse();
  IndexedCursor().ApplyRange(startValues, endValues, startExclusive, endExclusive);
  First();
}

void TABSTable::CancelRange() {
  CheckBrowse();
  static_cast<TABSLocalCursor&>(Cursor()).ResetRange();
  First();
}

bool TABSTable::Exists() {
  return WithDatabase([&](TABSDatabase& database) { return database.TableExists(TableName); });
}

void TABSTable::CreateTable(TABSFieldDefs fieldDefs, TABSIndexDefs indexDefs,
                            TABSConstraintDefs constraintDefs) {
  WithDatabase([&](TABSDatabase& database) {
    TABSTableCursor cursor;
    cursor.TableName = TableName;
    cursor.SessionID = database.SessionID();
    TABSDiskTableData::CreateTable(database.Handle().Data(), cursor, std::move(fieldDefs),
                                   std::move(indexDefs), std::move(constraintDefs));
  });
}

void TABSTable::DeleteTable() {
  if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
  WithDatabase([&](TABSDatabase& database) {
    TABSSharedDatabase& shared = database.Handle();
    shared.TableData(TableName).DeleteTable(false);
    shared.ForgetTable(TableName);
  });
}

void TABSTable::EmptyTable() {
  if (Active()) {
    CheckBrowse();
    static_cast<TABSLocalCursor&>(Cursor()).EmptyTable();
    First();
    return;
  }
  WithDatabase([&](TABSDatabase& database) {
    TABSLocalCursor(database, TableName, Exclusive, ReadOnly).EmptyTable();
  });
}

}  // namespace estampo
