// TABSDatabaseSessions: the sessions of this process on one database file and what they share:
// the database (opened by the first session, which fixes multi-user or single-user mode for the
// process, and closed after the last one), the open tables (one TABSDiskTableData per table,
// shared by every cursor of the process), and in multi-user mode the connection slots of the
// active sessions file, the table lock manager and the page-cache currency manager.
//
// Multi-user sessions are numbered by their connection slot. Single-user sessions are all
// session 0; when other processes are connected, a single-user process uses the database
// read-only. Commit turns a session's transaction locks into write locks before its pages are
// written and drops them afterwards; Rollback drops them with the pages.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/database/database_data.h"
#include "engine/storage/lock/active_sessions_file.h"
#include "engine/storage/lock/table_lock_manager.h"
#include "engine/storage/lock/table_pages_cache_manager.h"
#include "engine/storage/table/table_data.h"

namespace estampo {

class TABSDatabaseSessions {
 public:
  explicit TABSDatabaseSessions(std::string databaseFileName);
  ~TABSDatabaseSessions();
  TABSDatabaseSessions(const TABSDatabaseSessions&) = delete;
  TABSDatabaseSessions& operator=(const TABSDatabaseSessions&) = delete;

  // Connects a session and answers its number. The first session opens the database with
  // `options`; a later one asking the other mode raises 20235. Raises 20094 when no connection
  // slot is free.
  int ConnectSession(const TABSDatabaseOpenOptions& options);
  // The last session of the process rolls back what it left uncommitted and closes the database.
  void DisconnectSession(int sessionID);
  int SessionCount() const { return static_cast<int>(FSessionList.size()); }
  int GetDBFileConnectionsCount();

  // The shared table data of a table name (case-insensitive), created on first use.
  TABSDiskTableData& FindOrCreateTableData(const std::string& tableName);
  TABSDiskTableData* FindTableData(const std::string& tableName);
  // Frees a table data no cursor has open any more.
  void FreeIfNoCursorsConnected(TABSDiskTableData& table);

  // Raises 20233 when the tables the session changed cannot be write-locked; nothing is written
  // then and the transaction stays open.
  void Commit(int sessionID, bool doFlushBuffers = true);
  void Rollback(int sessionID);

  TABSDiskDatabaseData& Database() { return database_; }
  bool MultiUser() const { return database_.MultiUser(); }
  bool ReadOnly() const { return database_.ReadOnly(); }
  TABSDatabaseTableLockManager* TableLockManager() { return FTableLockManager.get(); }
  TABSDiskTablePagesCacheManager& TablePagesCacheManager() { return FTablePagesCacheManager; }

 private:
  void OpenDatabase(TABSDatabaseOpenOptions options);
  // A multi-user connection slot, or session 0 of the single user (reopening the database
  // read-only when other processes are connected).
  int TakeSessionNumber(const TABSDatabaseOpenOptions& options);
  void CloseDatabase();

  std::recursive_mutex mutex_;
  TABSDiskDatabaseData database_;
  std::optional<TABSActiveSessionsFile> FActiveSessionsFile;
  std::unique_ptr<TABSDatabaseTableLockManager> FTableLockManager;
  TABSDiskTablePagesCacheManager FTablePagesCacheManager;
  std::vector<int> FSessionList;
  std::vector<std::unique_ptr<TABSDiskTableData>> FTableDataList;
  bool FSingleUserConnected = false;
};

}  // namespace estampo
