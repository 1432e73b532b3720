/*
 * Shares one database file among the sessions of this process: the first ConnectSession opens it
 * and the last DisconnectSession closes it. In multi-user mode, each session gets its own ID from
 * the active-sessions file, and a table lock manager and the pages cache are attached. In
 * single-user mode, every session is 0, and the process either holds the single-user connection or
 * falls back to read-only. Table data objects are kept one per name, created on demand and dropped
 * once no cursor uses them. Connecting, disconnecting, lookups, commit and rollback all take
 * mutex_.
 */
#include "engine/storage/table/database_sessions.h"

#include <algorithm>
#include <cctype>

#include "engine/base/abs_exception.h"

namespace estampo {

namespace {

// The comparison ignores case byte by byte: "Orders" and "ORDERS" name the same table.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

TABSDatabaseSessions::TABSDatabaseSessions(std::string databaseFileName)
    : database_(std::move(databaseFileName)) {}

TABSDatabaseSessions::~TABSDatabaseSessions() {
  try {
    CloseDatabase();
  } catch (...) {
    // Closing the file drops every lock this process held.
  }
}

int TABSDatabaseSessions::ConnectSession(const TABSDatabaseOpenOptions& options) {
  std::lock_guard lock(mutex_);
  const bool first = FSessionList.empty();
  if (first) {
    OpenDatabase(options);
  } else if (options.MultiUser != database_.MultiUser() && !options.Exclusive) {
    throw EABSException(20235,
                        "Cannot open database in multi-user and signle-user mode at the same time");
  }
  int sessionID = 0;
  try {
    sessionID = TakeSessionNumber(options);
  } catch (...) {
    // A process without sessions keeps nothing open.
    if (first) CloseDatabase();
    throw;
  }
  // Single-user IDs repeat: three sessions leave {0, 0, 0}, and each disconnect removes one 0.
  FSessionList.push_back(sessionID);
  return sessionID;
}

int TABSDatabaseSessions::TakeSessionNumber(const TABSDatabaseOpenOptions& options) {
  if (database_.MultiUser()) return FActiveSessionsFile->MultiUserConnect();
  // No single-user claim is made when this process already holds it, when the file is read-only or
  // when access is exclusive.
  if (FSingleUserConnected || database_.ReadOnly() || options.Exclusive) return 0;
  if (FActiveSessionsFile->SingleUserConnect()) {
    FSingleUserConnected = true;
    return 0;
  }
  // Other processes are connected: this one may only read.
  TABSDatabaseOpenOptions readOnly = options;
  readOnly.ReadOnly = true;
  CloseDatabase();
  OpenDatabase(readOnly);
  return 0;
}

void TABSDatabaseSessions::DisconnectSession(int sessionID) {
  std::lock_guard lock(mutex_);
  auto it = std::find(FSessionList.begin(), FSessionList.end(), sessionID);
  // An unknown or already removed ID is ignored.
  if (it == FSessionList.end()) return;
  FSessionList.erase(it);
  // Each multi-user session has its own transaction, locks and cache entries, so all of these are
  // cleared as it leaves.
  if (database_.MultiUser()) {
    Rollback(sessionID);
    for (const auto& table : FTableDataList) table->ForgetSession(sessionID);
    FTablePagesCacheManager.RemoveSession(sessionID);
    FActiveSessionsFile->MultiUserDisconnect(sessionID);
  }
  if (!FSessionList.empty()) return;
  // Single-user sessions share ID 0 and so share one transaction, which is rolled back only when
  // the last of them leaves.
  if (!database_.MultiUser()) Rollback(sessionID);
  if (FSingleUserConnected) {
    FActiveSessionsFile->SingleUserDisconnect();
    FSingleUserConnected = false;
  }
  CloseDatabase();
}

int TABSDatabaseSessions::GetDBFileConnectionsCount() {
  std::lock_guard lock(mutex_);
  return FActiveSessionsFile ? FActiveSessionsFile->GetDBFileConnectionsCount() : 0;
}

void TABSDatabaseSessions::OpenDatabase(TABSDatabaseOpenOptions options) {
  database_.OpenDatabase(options);
  FActiveSessionsFile.emplace(database_.ActiveSessionsFile());
  if (database_.MultiUser()) {
    // Only multi-user opens get a lock manager. Commit, Rollback and FindOrCreateTableData test
    // whether it exists.
    FTableLockManager =
        std::make_unique<TABSDatabaseTableLockManager>(database_.PageManager(), false);
    database_.PageManager().SetTablePagesCacheManager(&FTablePagesCacheManager);
  }
}

void TABSDatabaseSessions::CloseDatabase() {
  // The table data is dropped and the page manager's cache pointer cleared before the file itself
  // closes.
  FTableDataList.clear();
  database_.PageManager().SetTablePagesCacheManager(nullptr);
  FActiveSessionsFile.reset();
  database_.CloseDatabase();
  FTableLockManager.reset();
}

TABSDiskTableData* TABSDatabaseSessions::FindTableData(const std::string& tableName) {
  std::lock_guard lock(mutex_);
  for (const auto& table : FTableDataList) {
    if (SameName(table->TableName(), tableName)) return table.get();
  }
  return nullptr;
}

TABSDiskTableData& TABSDatabaseSessions::FindOrCreateTableData(const std::string& tableName) {
  std::lock_guard lock(mutex_);
  if (TABSDiskTableData* found = FindTableData(tableName)) return *found;
  auto& table =
      FTableDataList.emplace_back(std::make_unique<TABSDiskTableData>(database_, tableName));
  if (FTableLockManager)
    table->SetMultiUserLocks(FTableLockManager.get(), &FTablePagesCacheManager);
  return *table;
}

// A table without cursors is destroyed here, so the caller's reference must not be used
// afterwards.
void TABSDatabaseSessions::FreeIfNoCursorsConnected(TABSDiskTableData& table) {
  std::lock_guard lock(mutex_);
  if (table.CursorCount() > 0) return;
  std::erase_if(FTableDataList, [&](const auto& held) { return held.get() == &table; });
}

void TABSDatabaseSessions::Commit(int sessionID, bool doFlushBuffers) {
  std::lock_guard lock(mutex_);
  // Read/write locks on modified tables are taken first. If that fails, 20233 is raised and
  // nothing is committed.
  if (FTableLockManager && !FTableLockManager->AddRWLocksBeforeCommit(sessionID)) {
    throw EABSException(20233, "Cannot commit changes. Locks of modified tables failed");
  }
  database_.Commit(sessionID, doFlushBuffers);
  // Transaction locks are cleared only once the commit returns, so a failing commit leaves them
  // held.
  if (FTableLockManager) FTableLockManager->ClearTransactionLocks(sessionID);
}

void TABSDatabaseSessions::Rollback(int sessionID) {
  std::lock_guard lock(mutex_);
  if (FTableLockManager) FTableLockManager->ClearTransactionLocks(sessionID);
  database_.Rollback(sessionID);
}

}  // namespace estampo
