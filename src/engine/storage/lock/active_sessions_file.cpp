/*
 * Hands out and takes back session slots, one byte lock per slot in the sessions file. Each public
 * operation except SingleUserDisconnect takes the file lock through LockSessionsFile, does its
 * scan or byte work, then gives the lock back through UnlockSessionsFile. When the work throws, a
 * lock actually taken is released by hand before rethrowing, so it is never left held.
 * FirstFreeByte and CountLockedBytes halve ranges so that long runs of bytes in one state cost one
 * probe each.
 */
#include "engine/storage/lock/active_sessions_file.h"

#include "engine/base/abs_exception.h"
#include "engine/storage/file/retry_with_delay.h"

namespace estampo {

// This answers false after kHeaderLockTries failures. Callers go on anyway and pass the result
// along, so only a lock actually taken is later released.
bool TABSActiveSessionsFile::LockSessionsFile() {
  return RetryWithDelay(kHeaderLockTries, kHeaderLockDelayMs, [this] { return file_.LockFile(); });
}

// Nothing is released when the lock was not taken; a failed release becomes the caller's own error
// code.
void TABSActiveSessionsFile::UnlockSessionsFile(bool locked, int errorCode) {
  if (locked && !file_.UnlockFile()) throw EABSException(errorCode, "Cannot unlock sessions file");
}

// One probe of the whole range answers when it is free. Otherwise the range is split and the left
// half goes first, so the lowest free byte wins. Example with bytes 0..3 and 0, 1 held: [0,4) is
// locked, [0,2) gives -1, then [2,4) is free and answers 2.
std::int32_t TABSActiveSessionsFile::FirstFreeByte(std::int32_t first, std::int32_t count) {
  if (count <= 0) return -1;
  if (!file_.IsRegionLocked(first, count)) return first;
  if (count == 1) return -1;
  const std::int32_t half = count / 2;
  const std::int32_t left = FirstFreeByte(first, half);
  return left >= 0 ? left : FirstFreeByte(first + half, count - half);
}

// A range with no held byte costs one probe. A locked range is split down to single bytes, and the
// locked ones are summed.
std::int32_t TABSActiveSessionsFile::CountLockedBytes(std::int32_t first, std::int32_t count) {
  if (count <= 0 || !file_.IsRegionLocked(first, count)) return 0;
  if (count == 1) return 1;
  const std::int32_t half = count / 2;
  return CountLockedBytes(first, half) + CountLockedBytes(first + half, count - half);
}

int TABSActiveSessionsFile::MultiUserConnect() {
  const bool locked = LockSessionsFile();
  std::int32_t session = -1;
  try {
    // A byte found free may be taken by a process that scans without the file lock.
    for (std::int32_t from = 0; session < 0 && from < MaxSessionCount();) {
      // The next scan starts past the last candidate, so a byte lost to a race is not tried twice,
      // and the loop ends after at most MaxSessionCount candidates.
      const std::int32_t candidate = FirstFreeByte(from, MaxSessionCount() - from);
      if (candidate < 0) break;
      // A failure here means another process locked the byte between the probe and this lock.
      if (file_.LockByte(candidate)) session = candidate;
      from = candidate + 1;
    }
  } catch (...) {
    if (locked) file_.UnlockFile();
    throw;
  }
  // The file lock is given back before the capacity error is raised.
  UnlockSessionsFile(locked, 20093);
  if (session < 0) {
    throw EABSException(20094,
                        "Cannot connect session. Maximum connections quantity exceeded or "
                        "database is open in single-user mode");
  }
  return session;
}

void TABSActiveSessionsFile::MultiUserDisconnect(int sessionID) {
  const bool locked = LockSessionsFile();
  // The byte is released even when the file lock was not obtained. Its result is checked only
  // after the file lock is given back.
  const bool released = file_.UnlockByte(sessionID);
  UnlockSessionsFile(locked, 20096);
  if (!released) throw EABSException(20095, "Cannot disconnect session");
}

bool TABSActiveSessionsFile::SingleUserConnect() {
  const bool locked = LockSessionsFile();
  bool connected = false;
  try {
    connected =
        !file_.IsRegionLocked(0, MaxSessionCount()) && file_.LockRegion(0, MaxSessionCount());
  } catch (...) {
    if (locked) file_.UnlockFile();
    throw;
  }
  UnlockSessionsFile(locked, 20240);
  return connected;
}

void TABSActiveSessionsFile::SingleUserDisconnect() {
  // No file lock is taken here: freeing the bytes can only let others connect.
  if (!file_.UnlockRegion(0, MaxSessionCount())) {
    throw EABSException(20241, "Cannot unlock sessions file");
  }
}

int TABSActiveSessionsFile::GetDBFileConnectionsCount() {
  const bool locked = LockSessionsFile();
  std::int32_t count = 0;
  try {
    count = CountLockedBytes(0, MaxSessionCount());
  } catch (...) {
    if (locked) file_.UnlockFile();
    throw;
  }
  UnlockSessionsFile(locked, 30484);
  return count;
}

}  // namespace estampo
