// TABSDatabaseFile: the operating-system file of a database. Create, open and close, positioned
// reads and writes, size, flush, and exclusive non-blocking byte-range locks, each failure
// raised as EABSException with the engine's message and code.
//
// Lost handles: when an operation fails and the file's size can no longer be asked through the
// handle, the handle is closed and the file reopened by name (3 tries, 1 second apart) and the
// operation retried once. A lock refused because the file is gone sets FWasCriticalError; from
// then on lock and unlock report success, so that callers do not wait on a vanished file, until a
// reopen succeeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/shared_file.h"

namespace estampo {

enum TABSAccessMode { amReadOnly = 0, amReadWrite = 1 };
enum TABSShareMode { smExclusive = 0, smShareDenyNone = 1, smShareDenyWrite = 2 };

class TABSDatabaseFile {
 public:
  void CreateAndOpenFile(const std::string& fileName);
  void OpenFile(const std::string& fileName, int accessMode, int shareMode);
  void CloseFile();

  void ReadBuffer(void* buffer, std::size_t count, std::uint64_t position, int errorCode);
  bool ReadBuffer(void* buffer, std::size_t count, std::uint64_t position);
  void WriteBuffer(const void* buffer, std::size_t count, std::uint64_t position, int errorCode);

  void SetPosition(std::uint64_t position);
  std::uint64_t GetPosition();
  void SetSize(std::uint64_t size);
  std::uint64_t GetSize();
  void FlushFileBuffers();

  bool LockByte(std::uint64_t offset, std::uint64_t count = 1);
  bool UnlockByte(std::uint64_t offset, std::uint64_t count = 1);
  bool IsByteLocked(std::uint64_t offset);
  bool IsRegionLocked(std::uint64_t offset, std::uint64_t count);

  // The offset of the first database header in the file (0 when none is found).
  std::uint64_t FindSignature();
  bool ReopenDatabaseFile();

  bool IsOpened() const { return FIsOpened; }
  bool WasCriticalError() const { return FWasCriticalError; }
  const std::string& FileName() const { return FFileName; }
  TABSAccessMode AccessMode() const { return FAccessMode; }
  // The descriptor, for diagnostics and tests of handle loss.
  int Handle() const { return FHandle.Descriptor(); }

 private:
  void RequireOpened(const char* operation) const;
  void RequireClosed(const char* operation) const;
  // After a failed operation: true when the handle was lost and a reopen succeeded.
  bool RecoverHandle();
  std::int64_t SizeForMessage() const;
  std::int64_t PositionForMessage() const;
  bool LockOutcome(int error);
  [[noreturn]] void RaiseTransferError(const char* verb, int error, std::uint64_t position,
                                       std::size_t count, int errorCode);

  std::string FFileName;
  TABSAccessMode FAccessMode = amReadOnly;
  TABSShareMode FShareMode = smShareDenyNone;
  SharedFile FHandle;
  bool FIsOpened = false;
  bool FWasCriticalError = false;
};

}  // namespace estampo
