/*
 * Opens, creates and closes one database file through its page manager, and keeps the three
 * internal files built on it: the system directory, the active sessions file and the table list.
 * Create and open fill these in a fixed order and, on any failure after the file is open, drop
 * them again and close the file, so a half-built object is never left open. A recursive mutex
 * serialises nearly every entry point. Commit and rollback wrap the page manager's apply and
 * cancel with the handler lists registered by other layers.
 */
#include "engine/storage/database/database_data.h"

#include <utility>

#include "engine/base/abs_exception.h"
#include "engine/storage/file/retry_with_delay.h"
#include "engine/storage/page/page_types.h"

namespace estampo {

TABSDiskDatabaseData::TABSDiskDatabaseData(std::string databaseFileName)
    : FDatabaseName(std::move(databaseFileName)) {}

TABSDiskDatabaseData::~TABSDiskDatabaseData() {
  try {
    CloseDatabase();
  } catch (...) {
    // A destructor cannot report; the file is closed as far as it could be.
  }
}

void TABSDiskDatabaseData::CreateDatabase(const TABSPassword& password, int pageSize,
                                          int pageCountInExtent, int maxSessionCount) {
  // The mutex is recursive, so Commit further down can take it again on this thread.
  std::lock_guard lock(FCSect);
  // This call sits outside the try: if it throws, nothing has been built yet and nothing needs
  // undoing.
  FPageManager.CreateAndOpenDatabase(FDatabaseName, password, pageSize, pageCountInExtent);
  try {
    FPassword = password;
    FPageSize = pageSize;
    FPageCountInExtent = pageCountInExtent;
    // CreateInternalFiles sizes the sessions file from this field, so it must be set first.
    FMaxSessionCount = maxSessionCount;
    FReadOnly = false;
    FMultiUser = false;
    CreateInternalFiles();
    Commit(kSystemSessionID, true);
  } catch (...) {
    // Undo runs in reverse order: drop the system session's unapplied pages, destroy the internal
    // file objects, then close the file.
    FPageManager.CancelChanges(kSystemSessionID);
    ResetInternalFiles();
    FPageManager.CloseDatabase();
    throw;
  }
}

void TABSDiskDatabaseData::CreateInternalFiles() {
  // The directory is created first; the page numbers of the other two files are recorded in it
  // only once both exist.
  FSystemDir = std::make_unique<TABSSystemDirectory>(FPageManager);
  FSystemDir->CreateFile();
  FActiveSessionsFile =
      std::make_unique<TABSInternalDBDirectAccessFile>(FPageManager, ptActiveSessionList);
  FActiveSessionsFile->CreateFile(FMaxSessionCount);
  FTableListFile = std::make_unique<TABSTableListFile>(FPageManager);
  // Only the table list reports its first page from CreateFile; the sessions file's first page is
  // read back through StartPageNo.
  const std::int32_t tableListPageNo = FTableListFile->CreateFile();
  FSystemDir->SetFirstPageNo(dbftActiveSessionsList, FActiveSessionsFile->StartPageNo());
  FSystemDir->SetFirstPageNo(dbftTablesList, tableListPageNo);
}

void TABSDiskDatabaseData::OpenDatabase(TABSDatabaseOpenOptions& options) {
  std::lock_guard lock(FCSect);
  bool repairNeeded = false;
  FPageManager.OpenDatabase(FDatabaseName, options.Password, options.ReadOnly, repairNeeded,
                            options.Exclusive, options.MultiUser);
  try {
    FPassword = options.Password;
    FReadOnly = options.ReadOnly;
    FMultiUser = options.MultiUser;
    const TABSDBHeader& header = FPageManager.GetDBHeader();
    // A repair is wanted only when the page manager asks for one and the header also shows an
    // unfinished write batch or a format older than kMinimumSoundVersion.
    FRepairNeeded = repairNeeded && (header.WriteChangesState != kWriteChangesClean ||
                                     header.Version < kMinimumSoundVersion);
    FPageSize = FPageManager.GetDBHeader().PageSize;
    FPageCountInExtent = FPageManager.GetDBHeader().PageCountInExtent;
    LoadInternalFiles();
  } catch (...) {
    ResetInternalFiles();
    FPageManager.CloseDatabase();
    throw;
  }
}

void TABSDiskDatabaseData::LoadInternalFiles() {
  FSystemDir = std::make_unique<TABSSystemDirectory>(FPageManager);
  FSystemDir->OpenFile();
  FActiveSessionsFile =
      std::make_unique<TABSInternalDBDirectAccessFile>(FPageManager, ptActiveSessionList);
  FActiveSessionsFile->OpenFile(FSystemDir->GetFirstPageNo(dbftActiveSessionsList));
  // The session capacity is not stored anywhere else: it is the sessions file's size, one byte per
  // session.
  FMaxSessionCount = FActiveSessionsFile->GetSize();
  FTableListFile = std::make_unique<TABSTableListFile>(FPageManager);
  FTableListFile->OpenFile(FSystemDir->GetFirstPageNo(dbftTablesList));
}

void TABSDiskDatabaseData::ResetInternalFiles() {
  // Released in the reverse of their creation order.
  FTableListFile.reset();
  FActiveSessionsFile.reset();
  FSystemDir.reset();
}

void TABSDiskDatabaseData::CloseDatabase() {
  std::lock_guard lock(FCSect);
  // Calling this on a closed database, including the second call from the destructor, does
  // nothing.
  if (!FPageManager.GetIsOpened()) return;
  ResetInternalFiles();
  // The nesting count is cleared so the next open starts with no tables lock held.
  FTablesLockCount = 0;
  FPageManager.CloseDatabase();
}

std::vector<std::string> TABSDiskDatabaseData::GetTablesList() {
  std::lock_guard lock(FCSect);
  // In multi-user mode another process may have changed the list, so it is reread from disk before
  // each answer.
  if (FMultiUser) FTableListFile->Load();
  return FTableListFile->GetTablesList();
}

bool TABSDiskDatabaseData::TableExists(const std::string& tableName) {
  std::lock_guard lock(FCSect);
  if (FMultiUser) FTableListFile->Load();
  return FTableListFile->TableExists(tableName);
}

std::int32_t TABSDiskDatabaseData::GetNewObjectId() {
  // Takes no lock of this object; the page manager is passed the number of tries and the delay in
  // milliseconds between them.
  return FPageManager.GetNextObjectID(kObjectIdTries, kObjectIdDelayMs);
}

void TABSDiskDatabaseData::Commit(int sessionID, bool doFlushBuffers) {
  std::lock_guard lock(FCSect);
  // Multi-user transaction locks are turned into write locks here once the session layer keeps
  // them; until then a commit only applies the session's pages.
  for (auto& [handle, handler] : FCommitHandlers) handler(sessionID);
  try {
    FPageManager.ApplyChanges(sessionID);
  } catch (const EABSException&) {
    // The failed batch took the session's page changes with it: the tables forget theirs.
    if (FTableListFile) FTableListFile->Load();
    // Only an EABSException triggers this cleanup; any other exception propagates with the list
    // and the tables left as they were.
    for (auto& [handle, handler] : FRollbackHandlers) handler(sessionID);
    throw;
  }
  // The page manager flushed the batch as it completed it: a flush failing now would report a
  // durable commit as failed.
  static_cast<void>(doFlushBuffers);
}

void TABSDiskDatabaseData::Rollback(int sessionID) {
  std::lock_guard lock(FCSect);
  FPageManager.CancelChanges(sessionID);
  // The list in memory may hold changes whose pages were just dropped.
  if (FTableListFile) FTableListFile->Load();
  for (auto& [handle, handler] : FRollbackHandlers) handler(sessionID);
}

void TABSDiskDatabaseData::FlushBuffers() { FPageManager.DatabaseFile().FlushFileBuffers(); }

void TABSDiskDatabaseData::LockTables() {
  std::lock_guard lock(FCSect);
  // Only the outermost call takes the page manager's lock. Nested calls just count, so with the
  // count at 2 only the second UnlockTables releases the byte.
  if (FTablesLockCount == 0 && !RetryWithDelay(kTablesLockTries, kTablesLockDelayMs,
                                               [this] { return FPageManager.LockTables(); })) {
    throw EABSException(20210, "Database tables are locked");
  }
  ++FTablesLockCount;
}

void TABSDiskDatabaseData::UnlockTables() {
  std::lock_guard lock(FCSect);
  if (FTablesLockCount == 0) throw EABSException(20211, "Cannot unlock database tables");
  // If releasing the byte fails, the count stays at 1 and a later UnlockTables can retry.
  if (FTablesLockCount == 1 && !FPageManager.UnlockTables()) {
    throw EABSException(20211, "Cannot unlock database tables");
  }
  --FTablesLockCount;
}

int TABSDiskDatabaseData::AddRollbackHandler(std::function<void(int sessionID)> handler) {
  std::lock_guard lock(FCSect);
  // The pre-increment makes the first handle 1.
  FRollbackHandlers.emplace_back(++FNextRollbackHandle, std::move(handler));
  return FNextRollbackHandle;
}

void TABSDiskDatabaseData::RemoveRollbackHandler(int handle) {
  std::lock_guard lock(FCSect);
  std::erase_if(FRollbackHandlers, [handle](const auto& entry) { return entry.first == handle; });
}

int TABSDiskDatabaseData::AddCommitHandler(std::function<void(int sessionID)> handler) {
  std::lock_guard lock(FCSect);
  // Commit handles come from the same counter as rollback handles, so a handle never repeats
  // across the two lists.
  FCommitHandlers.emplace_back(++FNextRollbackHandle, std::move(handler));
  return FNextRollbackHandle;
}

void TABSDiskDatabaseData::RemoveCommitHandler(int handle) {
  std::lock_guard lock(FCSect);
  std::erase_if(FCommitHandlers, [handle](const auto& entry) { return entry.first == handle; });
}

}  // namespace estampo
