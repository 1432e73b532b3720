// TABSDatabaseTableLockManager: the table and record locks that the sessions of this process hold
// on the tables of one database, kept in each table's locks file so that other processes see
// them (table_locks_file.h).
//
// A session's locks are counted: only the first take of a type on a table sets a lock byte
// (HasPhysicalLock); a type covered by one the session already holds there is recorded without
// a byte; the last release of a physical lock clears its byte, without the locks file's lock
// (a take tests and locks under it; a byte freed meanwhile only delays a take). ltSIRW is not
// re-entrant: a second take answers false. Waits are bounded: up to TryCount tries, sleeping a
// random time between Delay / 2 and Delay between table-lock tries, Delay between record-lock
// tries, with the manager's critical section left while sleeping so that other sessions can
// release. A session holds at most one record lock per table.
//
// The reading types (ltIS, ltS) are taken without the locks file's lock: the byte goes down
// first, then the file lock and the types the request conflicts with are tested, and the byte
// comes back up when either is held. Every conflicting type is taken by a test and a lock under
// the file lock, so of two conflicting takers the one that tests last sees the other: a round
// under way at our test holds the file lock, one done before it left its byte down, and one
// starting after it finds ours. Readers never conflict with one another. A database open
// exclusively needs no locks: every request answers true.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/storage/lock/table_locks_file.h"

namespace estampo {

// Tries and delays of the table layer's locks.
inline constexpr int kOpenTableLockTries = 50;
inline constexpr int kOpenTableLockDelayMs = 100;
inline constexpr int kReadLockTries = 2250;
inline constexpr int kReadLockDelayMs = 40;
inline constexpr int kCommitLockTries = 900;
inline constexpr int kCommitLockDelayMs = 100;

struct TABSTableLockListEntry {
  TABSLockType LockType = ltIS;
  std::int32_t Table = -1;  // the first page of the table's locks file
  std::int32_t Count = 0;   // re-entrant takes
  bool HasPhysicalLock = false;
  bool IsXIRWAfterSIRW = false;
};
using TABSTableLockList = std::vector<TABSTableLockListEntry>;

class TABSDatabaseTableLockManager {
 public:
  TABSDatabaseTableLockManager(TABSDiskPageManager& pageManager, bool exclusive);
  TABSDatabaseTableLockManager(const TABSDatabaseTableLockManager&) = delete;
  TABSDatabaseTableLockManager& operator=(const TABSDatabaseTableLockManager&) = delete;

  // The locks file starting at that page, opened on first use and kept while the manager lives.
  TABSTableLocksFile& TableLocksFile(std::int32_t startPageNo);
  // Forgets a locks file whose table was dropped.
  void ForgetTableLocksFile(std::int32_t startPageNo);

  // Raises 20200 for a session the locks file has no bytes for, 20203 when a byte found free
  // cannot be locked.
  bool LockTable(int sessionID, TABSLockType lockType, TABSTableLocksFile& file, int tryCount,
                 int delayMs, bool allowXIRWAfterSIRW = false);
  // Raises 20202 for a lock the session does not hold (unless ignoreIfNoLock), 20204 when its
  // byte cannot be released (the lock stays recorded then).
  bool UnlockTable(int sessionID, TABSLockType lockType, TABSTableLocksFile& file,
                   bool ignoreIfNoLock = false);
  // False when the session already holds a record lock on the table or the record stays locked
  // by another session for tryCount x delayMs.
  bool LockRecord(int sessionID, TABSTableLocksFile& file, int delayMs, int tryCount,
                  const TABSPageItemID& recordID);
  bool UnlockRecord(int sessionID, TABSTableLocksFile& file);
  // Whether another session holds the record.
  bool IsRecordLocked(int sessionID, TABSTableLocksFile& file, const TABSPageItemID& recordID);

  // Takes ltRW on each table the session holds ltXIRW on without a covering lock. When one
  // cannot be had, the ltRW locks taken so far are released (20234 if one remains) and the
  // answer is false.
  bool AddRWLocksBeforeCommit(int sessionID);
  // Releases every ltXIRW and ltRW lock of the session.
  void ClearTransactionLocks(int sessionID);

  // The session's entry of that type on the table, for inspection.
  const TABSTableLockListEntry* FindLock(int sessionID, std::int32_t table,
                                         TABSLockType lockType) const;

 private:
  TABSTableLockListEntry* Find(TABSTableLockList& list, std::int32_t table, TABSLockType type);
  bool IsCovered(const TABSTableLockList& list, std::int32_t table, TABSLockType type) const;
  bool LockTableLocked(std::unique_lock<std::mutex>& lock, int sessionID, TABSLockType lockType,
                       TABSTableLocksFile& file, int tryCount, int delayMs,
                       bool allowXIRWAfterSIRW);
  bool TryLockTableOnce(int sessionID, TABSLockType lockType, TABSTableLocksFile& file,
                        bool allowXIRWAfterSIRW);
  bool TryLockReadingOnce(int sessionID, TABSLockType lockType, TABSTableLocksFile& file);
  bool UnlockTableLocked(int sessionID, TABSLockType lockType, TABSTableLocksFile& file,
                         bool ignoreIfNoLock);
  // Clears a lock's byte (ltX: gives up the file lock).
  bool ReleasePhysical(int sessionID, const TABSTableLockListEntry& entry,
                       TABSTableLocksFile& file);
  bool IsRecordHeldInProcess(int sessionID, std::int32_t table,
                             const TABSPageItemID& recordID) const;

  struct RecordLock {
    TABSPageItemID RecordID;
    bool HasPhysicalLock = false;
  };

  TABSDiskPageManager& LPageManager;
  bool exclusive_;
  mutable std::mutex FCSect;
  std::map<int, TABSTableLockList> FSessionLockList;
  // By session, then table.
  std::map<int, std::map<std::int32_t, RecordLock>> record_locks_;
  std::map<std::int32_t, std::unique_ptr<TABSTableLocksFile>> locks_files_;
};

}  // namespace estampo
