// TABSDiskDatabaseData: one open database file with its own internal files: the system directory
// at page 2, the active sessions file (one byte per session of the connection capacity; the
// session layer locks its bytes), and the table list. It creates and opens the database, answers
// the table list, hands out object IDs, commits and cancels a session's pages, and takes the
// tables byte lock that serialises table-list changes and table opening between processes.
//
// Transaction locks of multi-user commits and the per-table reload after a rollback belong to the
// session and table layers: Commit and Rollback call the hooks they register (see below).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/database/direct_file.h"
#include "engine/storage/database/system_directory.h"
#include "engine/storage/database/table_list_file.h"
#include "engine/storage/page/disk_page_manager.h"

namespace estampo {

inline constexpr int kDefaultMaxSessionCount = 500;
inline constexpr int kTablesLockTries = 200;
inline constexpr int kTablesLockDelayMs = 20;
inline constexpr int kObjectIdTries = 5;
inline constexpr int kObjectIdDelayMs = 100;

struct TABSDatabaseOpenOptions {
  TABSPassword Password;
  bool ReadOnly = false;
  bool Exclusive = false;
  bool MultiUser = false;
};

class TABSDiskDatabaseData {
 public:
  explicit TABSDiskDatabaseData(std::string databaseFileName);
  ~TABSDiskDatabaseData();
  TABSDiskDatabaseData(const TABSDiskDatabaseData&) = delete;
  TABSDiskDatabaseData& operator=(const TABSDiskDatabaseData&) = delete;

  // Creates the file, the system directory, the active sessions file sized for maxSessionCount
  // and the empty table list, registers both files and commits the system session. A failure
  // leaves the database closed.
  void CreateDatabase(const TABSPassword& password, int pageSize, int pageCountInExtent,
                      int maxSessionCount = kDefaultMaxSessionCount);
  // Opens the file and loads the directory, the sessions file's capacity and the table list.
  // `options` gets back what the open settled (read-only, the password's algorithm, multi-user).
  void OpenDatabase(TABSDatabaseOpenOptions& options);
  void CloseDatabase();
  bool IsOpened() const { return FPageManager.GetIsOpened(); }

  std::vector<std::string> GetTablesList();
  bool TableExists(const std::string& tableName);

  std::int32_t GetNewObjectId();

  // Applies the session's pages (with the disk bracket) and flushes the file when asked.
  void Commit(int sessionID, bool doFlushBuffers);
  // Cancels the session's pages, reloads the table list and lets every registered table reload
  // its counters.
  void Rollback(int sessionID);
  void FlushBuffers();

  // The tables byte lock: 200 tries 20 ms apart (20210 when it stays locked, 20211 when it
  // cannot be released). Nests within this object: only the outermost pair takes the byte.
  void LockTables();
  void UnlockTables();

  // Called by Rollback with the session after its pages are dropped (open tables reload their
  // counters). Answers a handle for RemoveRollbackHandler.
  int AddRollbackHandler(std::function<void(int sessionID)> handler);
  void RemoveRollbackHandler(int handle);
  // Called by Commit with the session just before its pages are applied (open tables write the
  // counters they held back). Answers a handle for RemoveCommitHandler.
  int AddCommitHandler(std::function<void(int sessionID)> handler);
  void RemoveCommitHandler(int handle);

  TABSDiskPageManager& PageManager() { return FPageManager; }
  TABSTableListFile& TableListFile() { return *FTableListFile; }
  TABSInternalDBDirectAccessFile& ActiveSessionsFile() { return *FActiveSessionsFile; }
  int MaxSessionCount() const { return FMaxSessionCount; }
  int PageSize() const { return FPageSize; }
  int PageCountInExtent() const { return FPageCountInExtent; }
  bool ReadOnly() const { return FReadOnly; }
  bool MultiUser() const { return FMultiUser; }
  // Whether the file still needs repair once opened: a batch of page writes was interrupted and
  // no journal undid it (the header keeps its mark), or the file is of an old format.
  bool RepairNeeded() const { return FRepairNeeded; }
  const std::string& DatabaseName() const { return FDatabaseName; }
  std::recursive_mutex& CSect() { return FCSect; }

 private:
  void CreateInternalFiles();
  void LoadInternalFiles();
  void ResetInternalFiles();

  std::recursive_mutex FCSect;
  std::string FDatabaseName;
  TABSDiskPageManager FPageManager;
  std::unique_ptr<TABSSystemDirectory> FSystemDir;
  std::unique_ptr<TABSInternalDBDirectAccessFile> FActiveSessionsFile;
  std::unique_ptr<TABSTableListFile> FTableListFile;
  TABSPassword FPassword;
  int FMaxSessionCount = 0;
  int FPageSize = 0;
  int FPageCountInExtent = 0;
  bool FReadOnly = false;
  bool FMultiUser = false;
  bool FRepairNeeded = false;
  int FTablesLockCount = 0;
  int FNextRollbackHandle = 0;
  std::vector<std::pair<int, std::function<void(int)>>> FRollbackHandlers;
  std::vector<std::pair<int, std::function<void(int)>>> FCommitHandlers;
};

}  // namespace estampo
