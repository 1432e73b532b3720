// TABSActiveSessionsFile: the connection slots of a database, one byte of the database's active
// sessions file (a direct-access internal file of page type 5) per session of the capacity. The
// bytes are never read: a session number is the byte its session keeps locked, so a process
// that ends without disconnecting frees its numbers with its file handle.
//
// Multi-user: a session takes the first byte it can lock. Single-user: the process locks every
// byte, so that no multi-user session can connect; when some byte is already held it is refused
// and uses the database read-only. Connecting and disconnecting run under the file lock (byte 0
// of the first page, 4500 tries 20 ms apart; the scan goes ahead even without it).
#pragma once

#include <cstdint>

#include "engine/storage/database/direct_file.h"

namespace estampo {

class TABSActiveSessionsFile {
 public:
  // Works on the database's sessions file, created and opened by the database.
  explicit TABSActiveSessionsFile(TABSInternalDBDirectAccessFile& file) : file_(file) {}

  int MaxSessionCount() const { return file_.GetSize(); }

  // The new session's number; 20094 when no byte is free.
  int MultiUserConnect();
  void MultiUserDisconnect(int sessionID);
  // True when the process now holds every byte; false when sessions are connected.
  bool SingleUserConnect();
  void SingleUserDisconnect();
  // Sessions connected to the file by all processes (the bytes that cannot be locked).
  int GetDBFileConnectionsCount();

 private:
  bool LockSessionsFile();
  void UnlockSessionsFile(bool locked, int errorCode);
  // The lowest byte of [first, first + count) that nobody holds, or -1.
  std::int32_t FirstFreeByte(std::int32_t first, std::int32_t count);
  std::int32_t CountLockedBytes(std::int32_t first, std::int32_t count);

  TABSInternalDBDirectAccessFile& file_;
};

}  // namespace estampo
