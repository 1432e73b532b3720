/*
 * Keeps each store's tables, finds them by name ignoring case, and builds new ones through the
 * virtual NewTableData, so the memory store makes memory tables and the temporary store makes
 * temporary tables with its spill limits. Every public method takes the recursive FCSect, so a
 * method may call another one that locks again, and table code may call back into GetNewObjectId
 * while CreateTable holds the lock. A removed table that cursors still hold moves to
 * dropped_tables_ and lives until the store is destroyed. MemoryDatabase and TemporaryDatabase
 * hand out function-local statics.
 */
#include "engine/storage/memory/store_database_data.h"

#include <algorithm>
#include <cctype>

#include "engine/base/abs_exception.h"
#include "engine/storage/memory/memory_table_data.h"
#include "engine/storage/memory/temporary_table_data.h"

namespace estampo {
namespace {

// Compares byte by byte after std::toupper, so "Orders" matches "ORDERS". The length test comes
// first because std::equal with three iterators reads as many bytes of b as a has.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

TABSStoreTableData& TABSStoreDatabaseData::CreateTable(const TABSTableCursor& cursor,
                                                       TABSFieldDefs fieldDefs,
                                                       TABSIndexDefs indexDefs,
                                                       TABSConstraintDefs constraintDefs) {
  // FCSect is recursive because FindTableData locks it again, and table->CreateTable calls
  // GetNewObjectId, which locks it a third time.
  std::lock_guard lock(FCSect);
  if (FindTableData(cursor.TableName) != nullptr) {
    throw EABSException(30395, "Cannot create table. Table '%s' already exists",
                        {cursor.TableName});
  }
  // The table is built before it joins the list. If table->CreateTable throws, the unique_ptr
  // frees it and the list is unchanged.
  std::unique_ptr<TABSStoreTableData> table = NewTableData(cursor.TableName);
  table->CreateTable(cursor, std::move(fieldDefs), std::move(indexDefs), std::move(constraintDefs));
  FTableDataList.push_back(std::move(table));
  // The reference stays valid after later push_backs, because the vector moves only the
  // unique_ptrs and not the tables.
  return *FTableDataList.back();
}

TABSStoreTableData* TABSStoreDatabaseData::FindTableData(const std::string& tableName) {
  std::lock_guard lock(FCSect);
  for (const auto& table : FTableDataList) {
    if (SameName(table->TableName(), tableName)) return table.get();
  }
  return nullptr;
}

std::vector<std::string> TABSStoreDatabaseData::GetTablesList() {
  std::lock_guard lock(FCSect);
  std::vector<std::string> names;
  for (const auto& table : FTableDataList) names.push_back(table->TableName());
  return names;
}

std::int32_t TABSStoreDatabaseData::GetNewObjectId() {
  std::lock_guard lock(FCSect);
  // Pre-increment, so the first ID is 1. Tables, fields, indexes and constraints of all tables in
  // the store share this one counter.
  return ++FLastObjectID;
}

void TABSStoreDatabaseData::Rollback(int sessionID) {
  std::lock_guard lock(FCSect);
  // Each table rebuilds its temporary indexes and runs its rollback handlers. There is nothing
  // else to undo at store level.
  for (const auto& table : FTableDataList) table->Rollback(sessionID);
}

void TABSStoreDatabaseData::RemoveTable(TABSStoreTableData& table) {
  std::lock_guard lock(FCSect);
  auto it = std::find_if(FTableDataList.begin(), FTableDataList.end(),
                         [&](const auto& entry) { return entry.get() == &table; });
  // A table that is not in the list is ignored.
  if (it == FTableDataList.end()) return;
  std::unique_ptr<TABSStoreTableData> removed = std::move(*it);
  FTableDataList.erase(it);
  // With no open cursor, removed is destroyed on return, and so is the table RemoveTable was
  // called on. Its caller must not touch that table afterwards.
  if (removed->CursorCount() > 0) dropped_tables_.push_back(std::move(removed));
}

TABSMemoryDatabaseData::~TABSMemoryDatabaseData() = default;

std::unique_ptr<TABSStoreTableData> TABSMemoryDatabaseData::NewTableData(
    const std::string& tableName) {
  return std::make_unique<TABSMemoryTableData>(*this, tableName);
}

TABSTemporaryDatabaseData::~TABSTemporaryDatabaseData() = default;

std::unique_ptr<TABSStoreTableData> TABSTemporaryDatabaseData::NewTableData(
    const std::string& tableName) {
  return std::make_unique<TABSTemporaryTableData>(*this, tableName, max_cached_record_count_,
                                                  max_memory_page_count_);
}

TABSMemoryDatabaseData& MemoryDatabase() {
  // A function-local static is built once, on the first call, even under concurrent first calls,
  // and destroyed at program exit.
  static TABSMemoryDatabaseData database;
  return database;
}

TABSTemporaryDatabaseData& TemporaryDatabase() {
  static TABSTemporaryDatabaseData database;
  return database;
}

}  // namespace estampo
