/*
 * Carries out a table component's operations on a table of its named database: existence checks,
 * creation, deletion, emptying, renaming, field and index changes, key search, ranges and
 * restructuring. An operation that needs no open dataset goes through WithDatabase. WithDatabase
 * opens the database in the component's session for that one call and closes it afterwards, even
 * when the action throws. Definition changes are refused inside a transaction. Field and index
 * changes also need an exclusive cursor on a database-file table, so a store's table cannot take
 * them. Browsing operations work on the open component's cursor.
 */
#include "engine/sql/table_component.h"

#include <algorithm>

#include "engine/base/abs_exception.h"
#include "engine/sql/database_component.h"
#include "engine/sql/ddl/table_definition.h"
#include "engine/sql/ddl/table_restructure.h"
#include "engine/sql/engine_error.h"
#include "engine/sql/local_cursor.h"
#include "engine/sql/session.h"
#include "engine/sql/sql_params.h"
#include "engine/sql/sql_type_names.h"
#include "engine/storage/memory/store_database_data.h"

namespace estampo {

namespace {

void CheckTableName(const std::string& tableName) {
  if (tableName.empty()) throw EDatabaseError("Table name missing");
}

// Each definition change passes its own code: 20182 CreateTable, 20183 DeleteTable, 20181
// RenameTable, 20179 RenameField, 20175 AddIndex, 20177 DeleteIndex.
void RefuseInTransaction(const TABSDatabase& database, int code, const char* operation) {
  if (database.InTransaction())
    throw EABSException(code, "Cannot perform '%s' operation on a database in a transaction",
                        {operation});
}

// A cursor holding the table alone for a change of its definition; another user's hold is
// reported as the definition change's own error.
std::unique_ptr<TABSLocalCursor> ExclusiveCursor(TABSDatabase& database,
                                                 const std::string& tableName, int lockedCode) {
  try {
    return std::make_unique<TABSLocalCursor>(database, tableName, true, false);
  } catch (const EABSException& e) {
    // Only native error 20208 is turned into the caller's code, and any other error is rethrown
    // unchanged; RenameField and DeleteIndex pass 20208 itself, while AddIndex passes 20228.
    if (e.NativeError() != 20208) throw;
    throw EABSException(lockedCode,
                        "Cannot access table '%s' in exclusive mode. Table is open by another user",
                        {tableName});
  }
}

// The database-file table under a cursor; the stores' tables have no definition changes.
TABSDiskTableData& DiskOf(TABSLocalCursor& cursor) {
  TABSDiskTableData* disk = cursor.DiskTable();
  if (!disk) throw EDatabaseError("Cannot perform this operation on a memory database");
  return *disk;
}

// Creates a table of the component's database: its file, or the store it reaches.
void CreateStoredTable(TABSDatabase& database, const std::string& tableName,
                       TABSFieldDefs fieldDefs, TABSIndexDefs indexDefs,
                       TABSConstraintDefs constraintDefs) {
  TABSTableCursor cursor;
  cursor.TableName = tableName;
  cursor.SessionID = database.SessionID();
  // A database that reaches a store creates the table there and never touches the database file.
  if (TABSStoreDatabaseData* store = database.Store()) {
    store->CreateTable(cursor, std::move(fieldDefs), std::move(indexDefs),
                       std::move(constraintDefs));
    return;
  }
  TABSDiskTableData::CreateTable(database.Handle().Data(), cursor, std::move(fieldDefs),
                                 std::move(indexDefs), std::move(constraintDefs));
}

}  // namespace

const std::string& TABSTable::OpenedDatabaseName() const {
  // This is a function-local static, so the returned reference stays valid after the call returns.
  static const std::string memory = kMemoryDatabaseName;
  return InMemory ? memory : DatabaseName;
}

template <class Action>
auto TABSTable::WithDatabase(Action action) {
  // The check is made on the name actually opened, so for an InMemory component DatabaseName
  // itself is not checked.
  if (OpenedDatabaseName().empty()) throw EDatabaseError("DatabaseName property is blank");
  CheckTableName(TableName);
  TABSSession& session = TABSSessionList::Instance().GetSessionByName(SessionName);
  TABSDatabase& database = session.OpenDatabase(OpenedDatabaseName());
  // The Release guard closes the database on every exit from `action`, an exception included, and
  // is destroyed only after the returned value is built.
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
  // An empty IndexName gives index ID -1. Otherwise the name is matched case-insensitively against
  // the table's index definitions and its position becomes the ID, so a match on the third
  // definition gives 2.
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
  // The call needs between one value and as many values as the index has columns; fewer values
  // than columns are accepted and passed on as they are.
  if (keyValues.empty() || keyValues.size() > index.FColumns.size())
    throw EDatabaseError("Key values do not fit the index");
  // PositionedOnRecord runs only when the key is found; a miss just returns false.
  if (!cursor.FindKey(cursor.IndexID(), keyValues)) return false;
  PositionedOnRecord();
  return true;
}

void TABSTable::SetRange(const std::vector<TABSVariant>& startValues,
                         const std::vector<TABSVariant>& endValues, bool startExclusive,
                         bool endExclusive) {
  CheckBrowse();
  IndexedCursor().ApplyRange(startValues, endValues, startExclusive, endExclusive);
  // After the range changes, the component moves to the first record within it.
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
    RefuseInTransaction(database, 20182, "CreateTable");
    CreateStoredTable(database, TableName, std::move(fieldDefs), std::move(indexDefs),
                      std::move(constraintDefs));
  });
}

void TABSTable::CreateTable() {
  // A name of only spaces counts as missing here, although CheckTableName alone would let it pass.
  if (TableName.find_first_not_of(' ') == std::string::npos)
    throw EDatabaseError("Missing TableName property");
  if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
  WithDatabase([&](TABSDatabase& database) {
    RefuseInTransaction(database, 20182, "CreateTable");
    TABSTableDefinition definition = BuildTableDefinition(TableName, AdvFieldDefs, AdvIndexDefs);
    CreateStoredTable(database, TableName, std::move(definition.Fields),
                      std::move(definition.Indexes), std::move(definition.Constraints));
  });
}

void TABSTable::DeleteTable() {
  if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
  WithDatabase([&](TABSDatabase& database) {
    RefuseInTransaction(database, 20183, "DeleteTable");
    // A store table must exist; a missing one raises 30396 rather than falling through to the file
    // path.
    if (TABSStoreDatabaseData* store = database.Store()) {
      TABSStoreTableData* table = store->FindTableData(TableName);
      if (!table) throw EABSException(30396, "Table '%s' does not exist.", {TableName});
      table->DeleteTable(false);
      return;
    }
    TABSSharedDatabase& shared = database.Handle();
    shared.TableData(TableName).DeleteTable(false);
    // After a file table is deleted or renamed, the shared database is told to forget the old
    // name.
    shared.ForgetTable(TableName);
  });
}

void TABSTable::EmptyTable() {
  // An open component empties through its own cursor and goes back to the first record. A closed
  // one opens a temporary cursor with its Exclusive and ReadOnly settings, which is destroyed at
  // the end of that statement.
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

void TABSTable::RenameTable(const std::string& newTableName) {
  if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
  WithDatabase([&](TABSDatabase& database) {
    RefuseInTransaction(database, 20181, "RenameTable");
    TABSSharedDatabase& shared = database.Handle();
    shared.TableData(TableName).RenameTable(newTableName, nullptr);
    shared.ForgetTable(TableName);
  });
  // TableName changes only after the rename succeeded, because an exception leaves through
  // WithDatabase before this line.
  TableName = newTableName;
}

void TABSTable::RenameField(const std::string& fieldName, const std::string& newFieldName) {
  if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
  WithDatabase([&](TABSDatabase& database) {
    RefuseInTransaction(database, 20179, "RenameField");
    const auto cursor = ExclusiveCursor(database, TableName, 20208);
    DiskOf(*cursor).RenameField(fieldName, newFieldName);
  });
}

void TABSTable::AddIndex(const std::string& name, const std::string& fields,
                         const std::string& caseInsFields, const std::string& descFields,
                         std::uint8_t options) {
  WithDatabase([&](TABSDatabase& database) {
    RefuseInTransaction(database, 20175, "AddIndex");
    TABSAdvIndexDef def;
    def.FName = name;
    def.FFields = fields;
    def.FCaseInsFields = caseInsFields;
    def.FDescFields = descFields;
    def.FOptions = options;
    const auto cursor = ExclusiveCursor(database, TableName, 20228);
    TABSDiskTableData& data = DiskOf(*cursor);
    // The index definition is built against the table's current fields and checked with
    // kAddIndexCodes while the exclusive cursor is held.
    data.AddIndex(BuildIndexDef(def, data.Metadata().FFieldDefs, kAddIndexCodes),
                  cursor->StorageCursor());
  });
}

void TABSTable::DeleteIndex(const std::string& name) {
  WithDatabase([&](TABSDatabase& database) {
    RefuseInTransaction(database, 20177, "DeleteIndex");
    const auto cursor = ExclusiveCursor(database, TableName, 20208);
    TABSDiskTableData& data = DiskOf(*cursor);
    // The name is resolved to an ID under the exclusive cursor, and the deletion runs through that
    // cursor's storage cursor.
    data.DeleteIndex(data.RequireIndexID(name), cursor->StorageCursor());
  });
}

void TABSTable::LoadRestructureDefs() {
  // Needs an open component, because the definition is read from its cursor's file table; a
  // store's table raises here.
  CheckActive();
  const TABSDiskTableData& data = DiskOf(static_cast<TABSLocalCursor&>(Cursor()));
  LoadTableDefinition(data.Metadata(), RestructureFieldDefs, RestructureIndexDefs);
  // Numbering goes on where it stood, even past rows deleted at the end.
  for (std::size_t i = 0; i < RestructureFieldDefs.List.size(); ++i) {
    TABSAdvFieldDef& def = RestructureFieldDefs.List[i];
    if (IsAutoincType(def.FDataType))
      def.FAutoincInitialValue = data.TableLastAutoincValue(static_cast<int>(i));
  }
}

bool TABSTable::RestructureTable(std::string& log) {
  // Restructuring needs a closed component; it runs on a database opened just for the call and
  // reports its progress to OnRestructureProgress.
  if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
  return WithDatabase([&](TABSDatabase& database) {
    return RestructureStoredTable(database, TableName, RestructureFieldDefs, RestructureIndexDefs,
                                  log, OnRestructureProgress);
  });
}

}  // namespace estampo
