// TABSTableLocksFile: the lock bytes of one table, a direct-access internal file of 12 x M bytes
// for a capacity of M sessions, shared through byte-range locks by every process on the database.
//
//   t x M + s       (t = ltIS ... ltU)  session s holds table lock type t (lock target only);
//   5 x M + s                           also session s's record-lock flag;
//   6 x M + 6 x s ... + 5               the record ID session s has locked (i32 page, u16 slot).
//
// The whole file is guarded by the file lock (byte 0 of its first page); an exclusive table lock
// (ltX) is that same file lock, kept held. The caller holds the file lock around every
// Is...Allowed / Lock... pair so that a byte found free is still free when it is taken, except
// for the reading types, which lock their byte first and then test (table_lock_manager.h).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/blob/blob_reference.h"
#include "engine/storage/database/direct_file.h"
#include "engine/storage/lock/lock_type.h"

namespace estampo {

inline constexpr int kLockBytesPerSession = 12;

class TABSTableLocksFile {
 public:
  explicit TABSTableLocksFile(TABSDiskPageManager& pageManager);

  // A zero-filled file for maxSessionCount sessions; answers its first page.
  std::int32_t CreateFile(int maxSessionCount);
  void OpenFile(std::int32_t startPageNo);
  std::int32_t StartPageNo() const { return file_.StartPageNo(); }
  // M: the sessions the file has bytes for.
  int MaxSessionCount() const { return file_.GetSize() / kLockBytesPerSession; }

  bool LockFile() { return file_.LockFile(); }
  bool UnlockFile() { return file_.UnlockFile(); }
  bool IsFileLocked() { return file_.IsFileLocked(); }

  // The byte of a lock type below ltX.
  bool LockTable(int sessionID, TABSLockType lockType);
  bool UnlockTable(int sessionID, TABSLockType lockType);
  bool IsTableLockedByAnyOtherSession(int sessionID, TABSLockType lockType);
  // Whether no other session holds a type the request conflicts with. An ltXIRW request passes
  // over ltSIRW locks when allowXIRWAfterSIRW is set.
  bool IsTableLockAllowed(int sessionID, TABSLockType lockType, bool allowXIRWAfterSIRW);

  // Takes the session's record flag and writes the record ID into its slot.
  bool LockRecord(int sessionID, const TABSPageItemID& recordID);
  bool UnlockRecord(int sessionID);
  bool IsRecordLockedByAnyOtherSession(int sessionID, const TABSPageItemID& recordID);

 private:
  std::int32_t ByteOf(TABSLockType lockType, int sessionID) const;
  // The sessions other than `except` whose byte of the type is locked, found by probing halves
  // of the range so that a scan costs little when few sessions hold the type.
  std::vector<int> LockedSessions(TABSLockType lockType, int except);
  void CollectLocked(std::int32_t first, std::int32_t count, std::int32_t base,
                     std::vector<int>& sessions);

  TABSInternalDBDirectAccessFile file_;
};

}  // namespace estampo
