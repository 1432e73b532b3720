// The two process-wide stores: "MEMORY" (TABSMemoryDatabaseData: memory tables) and "TEMP"
// (TABSTemporaryDatabaseData: temporary tables). A store keeps its tables in a list found by
// name ignoring case, hands out object IDs from FLastObjectID (first 1) under its lock, and
// connects every session as session 0. It has no page store of its own: Commit applies nothing,
// and Rollback lets every table rebuild its temporary indexes. Destroying a store frees every
// table still in it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/memory/store_table_data.h"

namespace estampo {

class TABSStoreDatabaseData {
 public:
  explicit TABSStoreDatabaseData(std::string databaseName)
      : FDatabaseName(std::move(databaseName)) {}
  virtual ~TABSStoreDatabaseData() = default;
  TABSStoreDatabaseData(const TABSStoreDatabaseData&) = delete;
  TABSStoreDatabaseData& operator=(const TABSStoreDatabaseData&) = delete;

  int ConnectSession() { return kStoreSessionID; }
  void DisconnectSession(int /*sessionID*/) {}

  // Creates the table named by the cursor from its definitions and adds it to the list.
  // Raises "Cannot create table. Table '%s' already exists" (30395) for a name in use; a table
  // that fails to build is not kept.
  TABSStoreTableData& CreateTable(const TABSTableCursor& cursor, TABSFieldDefs fieldDefs,
                                  TABSIndexDefs indexDefs = {},
                                  TABSConstraintDefs constraintDefs = {});
  // Null when no table has that name.
  TABSStoreTableData* FindTableData(const std::string& tableName);
  bool TableExists(const std::string& tableName) { return FindTableData(tableName) != nullptr; }
  std::vector<std::string> GetTablesList();

  std::int32_t GetNewObjectId();
  void Commit(int /*sessionID*/, bool /*doFlushBuffers*/) {}
  void Rollback(int sessionID);

  // Takes the table out of the list; frees it unless cursors still have it open, in which case
  // it is freed with the store.
  void RemoveTable(TABSStoreTableData& table);

  const std::string& DatabaseName() const { return FDatabaseName; }
  std::recursive_mutex& CSect() { return FCSect; }

 protected:
  virtual std::unique_ptr<TABSStoreTableData> NewTableData(const std::string& tableName) = 0;

 private:
  std::recursive_mutex FCSect;
  std::string FDatabaseName;
  std::int32_t FLastObjectID = 0;
  std::vector<std::unique_ptr<TABSStoreTableData>> FTableDataList;
  // Tables deleted in design mode while cursors still had them open.
  std::vector<std::unique_ptr<TABSStoreTableData>> dropped_tables_;
};

class TABSMemoryDatabaseData : public TABSStoreDatabaseData {
 public:
  TABSMemoryDatabaseData() : TABSStoreDatabaseData("MEMORY") {}
  ~TABSMemoryDatabaseData() override;

 protected:
  std::unique_ptr<TABSStoreTableData> NewTableData(const std::string& tableName) override;
};

class TABSTemporaryDatabaseData : public TABSStoreDatabaseData {
 public:
  TABSTemporaryDatabaseData() : TABSStoreDatabaseData("TEMP") {}
  ~TABSTemporaryDatabaseData() override;

  // Records and index pages stay in memory up to these counts instead of a tenth of the free
  // memory (-1); for tests that need a table to spill.
  void SetMemoryLimits(std::int64_t maxCachedRecordCount, std::int64_t maxMemoryPageCount) {
    max_cached_record_count_ = maxCachedRecordCount;
    max_memory_page_count_ = maxMemoryPageCount;
  }

 protected:
  std::unique_ptr<TABSStoreTableData> NewTableData(const std::string& tableName) override;

 private:
  std::int64_t max_cached_record_count_ = -1;
  std::int64_t max_memory_page_count_ = -1;
};

// The process-wide stores, made on first use and destroyed at exit.
TABSMemoryDatabaseData& MemoryDatabase();
TABSTemporaryDatabaseData& TemporaryDatabase();

}  // namespace estampo
