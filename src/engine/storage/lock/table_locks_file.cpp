/*
 * Maps each lock type and session to a byte of the table's locks file. Questions about other
 * sessions are answered by probing byte-range locks, never by reading those bytes. A record lock
 * also carries data: a flag byte marks that a session holds one, and a six-byte slot says which
 * record. A conflict test first collects the flagged sessions, then reads only their slots.
 */
#include "engine/storage/lock/table_locks_file.h"

#include <cassert>

#include "engine/base/little_endian.h"
#include "engine/storage/page/page_types.h"

namespace estampo {

namespace {

// The record flag reuses the ltU row at 5 x M + s, so a session's record flag and its ltU table
// lock are the same byte.
constexpr TABSLockType kRecordFlag = ltU;
constexpr int kRecordSlotSize = 6;
// The slots follow the six type rows (6 x M bytes), and their 6 x M bytes fill the rest of the 12
// x M file.
constexpr int kRecordSlotsAt = 6;  // the slots start at 6 x M

}  // namespace

TABSTableLocksFile::TABSTableLocksFile(TABSDiskPageManager& pageManager)
    : file_(pageManager, ptTableLocks) {}

std::int32_t TABSTableLocksFile::CreateFile(int maxSessionCount) {
  // Example: 10 sessions give a 120-byte file.
  file_.CreateFile(kLockBytesPerSession * maxSessionCount);
  return file_.StartPageNo();
}

void TABSTableLocksFile::OpenFile(std::int32_t startPageNo) { file_.OpenFile(startPageNo); }

std::int32_t TABSTableLocksFile::ByteOf(TABSLockType lockType, int sessionID) const {
  assert(lockType < ltX && sessionID >= 0 && sessionID < MaxSessionCount());
  // Example: with M = 10, ltSIRW (2) for session 3 is byte 23. ltX is excluded by the assertion
  // because it has no row.
  return lockType * MaxSessionCount() + sessionID;
}

bool TABSTableLocksFile::LockTable(int sessionID, TABSLockType lockType) {
  return file_.LockByte(ByteOf(lockType, sessionID));
}

bool TABSTableLocksFile::UnlockTable(int sessionID, TABSLockType lockType) {
  return file_.UnlockByte(ByteOf(lockType, sessionID));
}

void TABSTableLocksFile::CollectLocked(std::int32_t first, std::int32_t count, std::int32_t base,
                                       std::vector<int>& sessions) {
  if (count <= 0 || !file_.IsRegionLocked(first, count)) return;
  if (count == 1) {
    // first - base turns the byte back into a session number. Example: with base 20, byte 23 is
    // session 3.
    sessions.push_back(first - base);
    return;
  }
  const std::int32_t half = count / 2;
  CollectLocked(first, half, base, sessions);
  CollectLocked(first + half, count - half, base, sessions);
}

std::vector<int> TABSTableLocksFile::LockedSessions(TABSLockType lockType, int except) {
  const std::int32_t base = lockType * MaxSessionCount();
  std::vector<int> sessions;
  // An out-of-range except scans the whole row.
  if (except < 0 || except >= MaxSessionCount()) {
    CollectLocked(base, MaxSessionCount(), base, sessions);
  } else {
    // Two ranges skip except's own byte. Example: with M = 10 and except 3, the ranges are [base,
    // base+3) and [base+4, base+10). With except 0 the first range is empty.
    CollectLocked(base, except, base, sessions);
    CollectLocked(base + except + 1, MaxSessionCount() - except - 1, base, sessions);
  }
  return sessions;
}

bool TABSTableLocksFile::IsTableLockedByAnyOtherSession(int sessionID, TABSLockType lockType) {
  return !LockedSessions(lockType, sessionID).empty();
}

bool TABSTableLocksFile::IsTableLockAllowed(int sessionID, TABSLockType lockType,
                                            bool allowXIRWAfterSIRW) {
  // ltX has no byte: it is the file lock, which the caller could not hold while another
  // session keeps it.
  for (int held = ltIS; held < ltX; ++held) {
    const auto heldType = static_cast<TABSLockType>(held);
    // Only held types that conflict are probed. Example: an ltS request probes just the ltRW row,
    // since ltX lies past the loop bound.
    if (IsLockCompatible(heldType, lockType)) continue;
    if (lockType == ltXIRW && heldType == ltSIRW && allowXIRWAfterSIRW) continue;
    if (IsTableLockedByAnyOtherSession(sessionID, heldType)) return false;
  }
  return true;
}

bool TABSTableLocksFile::LockRecord(int sessionID, const TABSPageItemID& recordID) {
  // The flag is taken first; when it cannot be taken, nothing is written.
  if (!file_.LockByte(ByteOf(kRecordFlag, sessionID))) return false;
  std::uint8_t slot[kRecordSlotSize];
  StoreLE(slot, recordID.PageNo);
  StoreLE(slot + 4, recordID.ItemNo);
  // Slot offset is 6 x M + 6 x s. Example: with M = 10 and s = 3, the slot is bytes 78..83.
  file_.WriteBuffer(slot, kRecordSlotSize,
                    kRecordSlotsAt * MaxSessionCount() + kRecordSlotSize * sessionID);
  return true;
}

bool TABSTableLocksFile::UnlockRecord(int sessionID) {
  // The slot is left as it was; without its flag it is never read.
  return file_.UnlockByte(ByteOf(kRecordFlag, sessionID));
}

bool TABSTableLocksFile::IsRecordLockedByAnyOtherSession(int sessionID,
                                                         const TABSPageItemID& recordID) {
  // Only slots of sessions whose flag is locked are read, so the stale slot of a released lock
  // never matches.
  for (const int other : LockedSessions(kRecordFlag, sessionID)) {
    std::uint8_t slot[kRecordSlotSize];
    file_.ReadBuffer(slot, kRecordSlotSize,
                     kRecordSlotsAt * MaxSessionCount() + kRecordSlotSize * other);
    if (LoadLE<std::int32_t>(slot) == recordID.PageNo &&
        LoadLE<std::uint16_t>(slot + 4) == recordID.ItemNo) {
      return true;
    }
  }
  return false;
}

}  // namespace estampo
