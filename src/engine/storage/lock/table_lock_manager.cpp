/*
 * Keeps each session's table and record locks in memory and mirrors the first take of each onto
 * the table's locks file as byte locks. Every public call takes FCSect, and the ...Locked helpers
 * drop and retake it around sleeps through the unique_lock they are handed. FSessionLockList,
 * record_locks_ and locks_files_ are touched only under FCSect. A table lock passes LockTable,
 * then LockTableLocked (repeat or covered takes answered from the list), then TryLockTableOnce or
 * TryLockReadingOnce, which touch the file. AddRWLocksBeforeCommit and ClearTransactionLocks reach
 * files through locks_files_.at, so those files must have been opened through TableLocksFile.
 */
#include "engine/storage/lock/table_lock_manager.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <random>
#include <thread>

#include "engine/base/abs_exception.h"

namespace estampo {

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Between Delay / 2 and Delay, so that sessions retrying together drift apart.
int RandomizedDelay(int delayMs) {
  // The generator is seeded once per thread, so threads share no generator and need no locking.
  thread_local std::minstd_rand random(std::random_device{}());
  // Example: delayMs 100 gives half 50 and a result of 50..99. delayMs 1 gives half 0, so the
  // result is 0 and there is no sleep.
  const int half = delayMs / 2;
  return half + (half > 0 ? static_cast<int>(random() % static_cast<unsigned>(half)) : 0);
}

// These are the types ClearTransactionLocks releases.
bool IsTransactionLock(TABSLockType type) { return type == ltXIRW || type == ltRW; }

}  // namespace

// With exclusive set, every lock call answers at once without touching lists or files.
TABSDatabaseTableLockManager::TABSDatabaseTableLockManager(TABSDiskPageManager& pageManager,
                                                           bool exclusive)
    : LPageManager(pageManager), exclusive_(exclusive) {}

TABSTableLocksFile& TABSDatabaseTableLockManager::TableLocksFile(std::int32_t startPageNo) {
  std::lock_guard lock(FCSect);
  // If OpenFile throws, a null entry stays in the map and the next call opens again. The object
  // lives on the heap, so the reference returned stays valid until ForgetTableLocksFile erases it.
  std::unique_ptr<TABSTableLocksFile>& file = locks_files_[startPageNo];
  if (!file) {
    auto opened = std::make_unique<TABSTableLocksFile>(LPageManager);
    opened->OpenFile(startPageNo);
    file = std::move(opened);
  }
  return *file;
}

void TABSDatabaseTableLockManager::ForgetTableLocksFile(std::int32_t startPageNo) {
  std::lock_guard lock(FCSect);
  locks_files_.erase(startPageNo);
}

// This matches the exact type only; coverage is IsCovered's job.
TABSTableLockListEntry* TABSDatabaseTableLockManager::Find(TABSTableLockList& list,
                                                           std::int32_t table, TABSLockType type) {
  auto it = std::find_if(list.begin(), list.end(), [&](const TABSTableLockListEntry& entry) {
    return entry.Table == table && entry.LockType == type;
  });
  return it == list.end() ? nullptr : &*it;
}

bool TABSDatabaseTableLockManager::IsCovered(const TABSTableLockList& list, std::int32_t table,
                                             TABSLockType type) const {
  return std::any_of(list.begin(), list.end(), [&](const TABSTableLockListEntry& entry) {
    // Example: a held ltX covers every type, so an ltS request on that table is recorded without a
    // byte.
    return entry.Table == table && LockCovers(entry.LockType, type);
  });
}

const TABSTableLockListEntry* TABSDatabaseTableLockManager::FindLock(int sessionID,
                                                                     std::int32_t table,
                                                                     TABSLockType lockType) const {
  std::lock_guard lock(FCSect);
  auto list = FSessionLockList.find(sessionID);
  if (list == FSessionLockList.end()) return nullptr;
  for (const TABSTableLockListEntry& entry : list->second) {
    if (entry.Table == table && entry.LockType == lockType) return &entry;
  }
  return nullptr;
}

bool TABSDatabaseTableLockManager::LockTable(int sessionID, TABSLockType lockType,
                                             TABSTableLocksFile& file, int tryCount, int delayMs,
                                             bool allowXIRWAfterSIRW) {
  if (exclusive_) return true;
  std::unique_lock lock(FCSect);
  return LockTableLocked(lock, sessionID, lockType, file, tryCount, delayMs, allowXIRWAfterSIRW);
}

bool TABSDatabaseTableLockManager::LockTableLocked(std::unique_lock<std::mutex>& lock,
                                                   int sessionID, TABSLockType lockType,
                                                   TABSTableLocksFile& file, int tryCount,
                                                   int delayMs, bool allowXIRWAfterSIRW) {
  // ByteOf only asserts this range, so it is checked here to raise 20200 in every build.
  if (sessionID < 0 || sessionID >= file.MaxSessionCount()) {
    throw EABSException(20200,
                        "Cannot set table lock. Try to repair the database or increase number of "
                        "allowed connections");
  }
  const std::int32_t table = file.StartPageNo();
  for (int attempt = 0; attempt < tryCount; ++attempt) {
    if (attempt > 0) {
      // FCSect is left while sleeping, so other threads of this process can release meanwhile.
      lock.unlock();
      SleepMs(RandomizedDelay(delayMs));
      lock.lock();
    }
    // The list is looked up again each round, because other threads may have changed it while
    // FCSect was out.
    TABSTableLockList& list = FSessionLockList[sessionID];
    // A repeat take of the same type only counts up; the first take already set its byte.
    if (TABSTableLockListEntry* same = Find(list, table, lockType)) {
      if (lockType == ltSIRW) return false;
      ++same->Count;
      return true;
    }
    // A covered take is recorded with HasPhysicalLock false, so its release never clears a byte.
    if (IsCovered(list, table, lockType)) {
      list.push_back({lockType, table, 1, false, false});
      return true;
    }
    // A failed test only uses up a try. An exception from a byte that cannot be taken propagates
    // at once.
    if (TryLockTableOnce(sessionID, lockType, file, allowXIRWAfterSIRW)) return true;
  }
  return false;
}

bool TABSDatabaseTableLockManager::TryLockTableOnce(int sessionID, TABSLockType lockType,
                                                    TABSTableLocksFile& file,
                                                    bool allowXIRWAfterSIRW) {
  if (lockType == ltIS || lockType == ltS) return TryLockReadingOnce(sessionID, lockType, file);
  // Other types test and take under the file lock, so no taker that also uses the file lock
  // changes the bytes between the two steps.
  if (!file.LockFile()) return false;
  if (!file.IsTableLockAllowed(sessionID, lockType, allowXIRWAfterSIRW)) {
    file.UnlockFile();
    return false;
  }
  // This must be computed while the file lock is still held. It marks an ltXIRW granted past
  // another session's ltSIRW.
  const bool afterSIRW = lockType == ltXIRW && allowXIRWAfterSIRW &&
                         file.IsTableLockedByAnyOtherSession(sessionID, ltSIRW);
  // ltX is the file lock itself, kept.
  if (lockType != ltX) {
    const bool taken = file.LockTable(sessionID, lockType);
    // The file lock is given back before the failure check, so a failed take never leaves it held.
    file.UnlockFile();
    if (!taken) throw EABSException(20203, "Cannot set table lock");
  }
  // For ltX, HasPhysicalLock stands for the kept file lock, which ReleasePhysical gives back.
  FSessionLockList[sessionID].push_back({lockType, file.StartPageNo(), 1, true, afterSIRW});
  return true;
}

bool TABSDatabaseTableLockManager::TryLockReadingOnce(int sessionID, TABSLockType lockType,
                                                      TABSTableLocksFile& file) {
  assert(lockType == ltIS || lockType == ltS);
  // One system call fewer than a round under the file lock (lock, test, take, unlock).
  if (!file.LockTable(sessionID, lockType)) throw EABSException(20203, "Cannot set table lock");
  // The take backs out when a writer is mid-round (file lock held) or a conflicting byte is down.
  // The byte goes back up and the try counts as failed.
  if (file.IsFileLocked() || !file.IsTableLockAllowed(sessionID, lockType, false)) {
    if (!file.UnlockTable(sessionID, lockType)) throw EABSException(20204, "Cannot unlock table");
    return false;
  }
  FSessionLockList[sessionID].push_back({lockType, file.StartPageNo(), 1, true, false});
  return true;
}

bool TABSDatabaseTableLockManager::UnlockTable(int sessionID, TABSLockType lockType,
                                               TABSTableLocksFile& file, bool ignoreIfNoLock) {
  if (exclusive_) return true;
  std::lock_guard lock(FCSect);
  return UnlockTableLocked(sessionID, lockType, file, ignoreIfNoLock);
}

bool TABSDatabaseTableLockManager::UnlockTableLocked(int sessionID, TABSLockType lockType,
                                                     TABSTableLocksFile& file,
                                                     bool ignoreIfNoLock) {
  TABSTableLockList& list = FSessionLockList[sessionID];
  // Entries match by exact type, so a covered entry is released apart from the lock that covers
  // it.
  TABSTableLockListEntry* entry = Find(list, file.StartPageNo(), lockType);
  if (entry == nullptr) {
    if (ignoreIfNoLock) return true;
    throw EABSException(20202, "Cannot remove table lock. Lock not found");
  }
  // Only the last release touches the file.
  if (entry->Count > 1) {
    --entry->Count;
    return true;
  }
  // When clearing the byte fails, the entry stays with Count 1, so a later release can try again.
  if (entry->HasPhysicalLock && !ReleasePhysical(sessionID, *entry, file)) {
    throw EABSException(20204, "Cannot unlock table");
  }
  // The pointer from Find is turned back into an iterator by its index.
  list.erase(list.begin() + (entry - list.data()));
  return true;
}

bool TABSDatabaseTableLockManager::ReleasePhysical(int sessionID,
                                                   const TABSTableLockListEntry& entry,
                                                   TABSTableLocksFile& file) {
  // An ltX entry has no byte; giving up the file lock ends it.
  if (entry.LockType == ltX) return file.UnlockFile();
  // No file lock: it makes another session's test of the held bytes and its take one step, and a
  // byte going free during that test can only make the test refuse what it could grant (its
  // next try sees the byte free). Record flags are released the same way.
  return file.UnlockTable(sessionID, entry.LockType);
}

bool TABSDatabaseTableLockManager::IsRecordHeldInProcess(int sessionID, std::int32_t table,
                                                         const TABSPageItemID& recordID) const {
  // Only the in-memory record locks of this process's other sessions are checked; the file's flags
  // are checked by IsRecordLockedByAnyOtherSession.
  for (const auto& [session, tables] : record_locks_) {
    if (session == sessionID) continue;
    auto held = tables.find(table);
    if (held != tables.end() && held->second.RecordID == recordID) return true;
  }
  return false;
}

bool TABSDatabaseTableLockManager::LockRecord(int sessionID, TABSTableLocksFile& file, int delayMs,
                                              int tryCount, const TABSPageItemID& recordID) {
  if (exclusive_) return true;
  if (sessionID < 0 || sessionID >= file.MaxSessionCount()) {
    throw EABSException(20200,
                        "Cannot set table lock. Try to repair the database or increase number of "
                        "allowed connections");
  }
  std::unique_lock lock(FCSect);
  const std::int32_t table = file.StartPageNo();
  // A session gets one record lock per table, so a second request answers false rather than
  // replacing the first.
  if (record_locks_[sessionID].contains(table)) return false;
  TABSTableLockList& list = FSessionLockList[sessionID];
  // Nobody else can change the table: the record needs no byte.
  if (Find(list, table, ltX) != nullptr || Find(list, table, ltXIRW) != nullptr) {
    // Recorded with HasPhysicalLock false, so UnlockRecord clears no flag.
    record_locks_[sessionID][table] = {recordID, false};
    return true;
  }
  const auto start = std::chrono::steady_clock::now();
  // The limit is computed in 64 bits, so large products do not overflow int. Example: 50 tries x
  // 100 ms stops the loop after 5000 ms even if sleeps run long.
  const auto limit = std::chrono::milliseconds(std::int64_t{tryCount} * delayMs);
  for (int attempt = 0; attempt < tryCount; ++attempt) {
    if (attempt > 0) {
      if (std::chrono::steady_clock::now() - start >= limit) break;
      lock.unlock();
      SleepMs(delayMs);
      lock.lock();
    }
    // An in-process holder or a busy file lock only uses up a try.
    if (IsRecordHeldInProcess(sessionID, table, recordID) || !file.LockFile()) continue;
    if (file.IsRecordLockedByAnyOtherSession(sessionID, recordID)) {
      file.UnlockFile();
      continue;
    }
    bool taken = false;
    try {
      taken = file.LockRecord(sessionID, recordID);
    } catch (...) {
      file.UnlockFile();
      throw;
    }
    file.UnlockFile();
    // The flag was tested free under the file lock, so failing to take it is an error, not a
    // reason to wait.
    if (!taken) throw EABSException(20205, "Cannot lock record");
    record_locks_[sessionID][table] = {recordID, true};
    return true;
  }
  return false;
}

bool TABSDatabaseTableLockManager::UnlockRecord(int sessionID, TABSTableLocksFile& file) {
  if (exclusive_) return true;
  std::lock_guard lock(FCSect);
  auto& locks = record_locks_[sessionID];
  auto held = locks.find(file.StartPageNo());
  // False when the session holds no record lock on this table.
  if (held == locks.end()) return false;
  if (held->second.HasPhysicalLock && !file.UnlockRecord(sessionID)) {
    throw EABSException(20206, "Cannot unlock record");
  }
  locks.erase(held);
  return true;
}

bool TABSDatabaseTableLockManager::IsRecordLocked(int sessionID, TABSTableLocksFile& file,
                                                  const TABSPageItemID& recordID) {
  // An exclusive database reports no record as locked.
  if (exclusive_) return false;
  std::lock_guard lock(FCSect);
  return IsRecordHeldInProcess(sessionID, file.StartPageNo(), recordID) ||
         file.IsRecordLockedByAnyOtherSession(sessionID, recordID);
}

bool TABSDatabaseTableLockManager::AddRWLocksBeforeCommit(int sessionID) {
  if (exclusive_) return true;
  std::unique_lock lock(FCSect);
  // Tables are gathered first, because LockTableLocked pushes onto this same list and would
  // invalidate a range-for over it.
  std::vector<std::int32_t> tables;
  for (const TABSTableLockListEntry& entry : FSessionLockList[sessionID]) {
    if (entry.LockType == ltXIRW && !IsCovered(FSessionLockList[sessionID], entry.Table, ltRW))
      tables.push_back(entry.Table);
  }
  std::vector<TABSTableLocksFile*> taken;
  for (const std::int32_t table : tables) {
    // at throws for a table whose file was never opened through TableLocksFile or has been
    // forgotten.
    TABSTableLocksFile& file = *locks_files_.at(table);
    if (LockTableLocked(lock, sessionID, ltRW, file, kCommitLockTries, kCommitLockDelayMs, true)) {
      taken.push_back(&file);
      continue;
    }
    // The loop stops at the first table that fails, and the ltRW locks taken before it are rolled
    // back.
    bool remains = false;
    for (TABSTableLocksFile* held : taken) {
      try {
        // Each rollback is tried even after one throws, so as many as possible are released before
        // 20234 is raised.
        UnlockTableLocked(sessionID, ltRW, *held, false);
      } catch (const EABSException&) {
        remains = true;
      }
    }
    if (remains) throw EABSException(20234, "Some table locks still exist");
    return false;
  }
  return true;
}

void TABSDatabaseTableLockManager::ClearTransactionLocks(int sessionID) {
  if (exclusive_) return;
  std::lock_guard lock(FCSect);
  TABSTableLockList& list = FSessionLockList[sessionID];
  bool failed = false;
  // Covered entries go first, so that a physical lock is not cleared under one still recorded.
  std::stable_partition(list.begin(), list.end(),
                        [](const TABSTableLockListEntry& entry) { return !entry.HasPhysicalLock; });
  // An index loop is used because erase shifts later entries down; i advances only past entries
  // that stay.
  for (std::size_t i = 0; i < list.size();) {
    TABSTableLockListEntry& entry = list[i];
    if (!IsTransactionLock(entry.LockType)) {
      ++i;
      continue;
    }
    // A failed release leaves its entry in place, and the loop goes on with the rest. A single
    // error is raised at the end.
    if (entry.HasPhysicalLock &&
        !ReleasePhysical(sessionID, entry, *locks_files_.at(entry.Table))) {
      failed = true;
      ++i;
      continue;
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (failed) throw EABSException(20204, "Cannot unlock table");
}

}  // namespace estampo
