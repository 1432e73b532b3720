/*
 * Wraps a SharedFile handle with the engine's open-state checks, error codes and handle-loss
 * recovery. Each I/O method runs one handle call and, on failure, asks RecoverHandle.
 * RecoverHandle treats the handle as lost only when its size can no longer be read, and then
 * reopens the file by its stored name, access and share modes. The call is then retried once
 * before an EABSException is raised. Writes, resizes and flushes consult the fault injector first.
 * Lock calls turn file-gone errors into success and set FWasCriticalError, which short-circuits
 * later lock and unlock calls until a reopen clears it.
 */
#include "engine/storage/file/database_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/file/db_header.h"
#include "engine/storage/file/file_faults.h"

namespace estampo {
namespace {

// Codes of the raise sites that only name an operating-system failure.
constexpr int kSeekError = 30368;
constexpr int kGetPositionError = 30369;
constexpr int kSetSizeError = 30370;
constexpr int kGetSizeError = 30371;

// Up to three opening attempts, with a one-second pause before the second and third, so a reopen
// that keeps failing blocks the caller for about two seconds.
constexpr int kReopenTries = 3;
constexpr auto kReopenDelay = std::chrono::seconds(1);
// Scan window in bytes. Consecutive windows overlap by kSignatureSize, so a signature that
// straddles a window boundary is still seen whole in the next window.
constexpr std::uint64_t kScanWindow = 10000;

// Failures that mean the file itself is gone (a lost network connection, a dead handle).
bool IsCriticalError(int error) {
  // Any errno not listed here, such as EAGAIN from a range held elsewhere, counts as an ordinary
  // failure.
  switch (error) {
    case EIO:
    case EBADF:
    case ESTALE:
    case ENOLINK:
    case ENOTCONN:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case EREMOTEIO:
      return true;
    default:
      return false;
  }
}

// Any mode other than amReadWrite opens the handle read-only.
FileAccess ToFileAccess(TABSAccessMode mode) {
  return mode == amReadWrite ? FileAccess::kReadWrite : FileAccess::kReadOnly;
}

FileShare ToFileShare(TABSShareMode mode) {
  switch (mode) {
    case smExclusive:
      return FileShare::kExclusive;
    case smShareDenyWrite:
      return FileShare::kDenyWrite;
    case smShareDenyNone:
      // smShareDenyNone, and any value outside the enumeration, leave the switch and map to
      // FileShare::kDenyNone.
      break;
  }
  return FileShare::kDenyNone;
}

// Checks only the 16 signature bytes and the 16-bit HeaderSize right after them, which must be 76;
// the rest of the header is not looked at.
bool HeaderStartsAt(const std::uint8_t* bytes) {
  return std::memcmp(bytes, kDatabaseSignature.data(), kSignatureSize) == 0 &&
         LoadLE<std::int16_t>(bytes + kSignatureSize) == kDBHeaderSize;
}

}  // namespace

void TABSDatabaseFile::RequireOpened(const char* operation) const {
  if (!FIsOpened) {
    throw EABSException(30376, "Cannot perform this operation (%s) on a closed file", {operation});
  }
}

void TABSDatabaseFile::RequireClosed(const char* operation) const {
  if (FIsOpened) {
    throw EABSException(30377, "Cannot perform this operation (%s) on a opened file", {operation});
  }
}

void TABSDatabaseFile::CreateAndOpenFile(const std::string& fileName) {
  RequireClosed("CreateFile");
  // An empty name, or a name of only spaces and tabs, finds no other character and is rejected
  // before the handle is touched.
  if (fileName.find_first_not_of(" \t") == std::string::npos) {
    throw EABSException(30374, "Cannot create file with blank FileName");
  }
  if (const int error = FHandle.Create(fileName)) {
    throw EABSException(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                        {fileName, error, SystemErrorMessage(error)});
  }
  FFileName = fileName;
  // A created file is always read-write and exclusive; ReopenDatabaseFile reuses these modes if
  // the handle is later lost.
  FAccessMode = amReadWrite;
  FShareMode = smExclusive;
  FIsOpened = true;
  FWasCriticalError = false;
}

void TABSDatabaseFile::OpenFile(const std::string& fileName, int accessMode, int shareMode) {
  RequireClosed("OpenFile");
  // The integers are checked before the casts, so no value outside the enumerations reaches the
  // stored mode fields.
  if (accessMode != amReadOnly && accessMode != amReadWrite) {
    throw EABSException(30366, "Unknown Access mode: '%d'", {accessMode});
  }
  if (shareMode != smExclusive && shareMode != smShareDenyNone && shareMode != smShareDenyWrite) {
    throw EABSException(30367, "Unknown Share mode: '%d'", {shareMode});
  }
  const auto access = static_cast<TABSAccessMode>(accessMode);
  const auto share = static_cast<TABSShareMode>(shareMode);
  if (const int error = FHandle.Open(fileName, ToFileAccess(access), ToFileShare(share))) {
    throw EABSException(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                        {fileName, error, SystemErrorMessage(error)});
  }
  FFileName = fileName;
  FAccessMode = access;
  FShareMode = share;
  FIsOpened = true;
  FWasCriticalError = false;
}

void TABSDatabaseFile::CloseFile() {
  RequireOpened("CloseFile");
  FIsOpened = false;  // a failed close leaves the file closed all the same
  if (const int error = FHandle.Close()) {
    throw EABSException(30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s",
                        {FFileName, error, SystemErrorMessage(error)});
  }
}

// A Size query serves as the liveness probe. If it still succeeds, the handle is fine and the
// original failure stands (false, no retry). Only when it also fails is the file reopened.
bool TABSDatabaseFile::RecoverHandle() {
  std::uint64_t size = 0;
  if (FHandle.Size(size) == 0) return false;
  return ReopenDatabaseFile();
}

bool TABSDatabaseFile::ReopenDatabaseFile() {
  for (int attempt = 0; attempt < kReopenTries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kReopenDelay);
    // Close errors are ignored because the old handle may already be dead. Every attempt uses
    // FFileName, FAccessMode and FShareMode from the last successful open.
    FHandle.Close();
    if (FHandle.Open(FFileName, ToFileAccess(FAccessMode), ToFileShare(FShareMode)) == 0) {
      // A successful reopen clears the critical-error flag, so lock and unlock calls reach the
      // file again.
      FWasCriticalError = false;
      return true;
    }
  }
  return false;
}

// These return -1 instead of throwing when the handle cannot answer, so building an error message
// never raises a second exception.
std::int64_t TABSDatabaseFile::SizeForMessage() const {
  std::uint64_t size = 0;
  return FHandle.Size(size) == 0 ? static_cast<std::int64_t>(size) : -1;
}

std::int64_t TABSDatabaseFile::PositionForMessage() const {
  std::uint64_t position = 0;
  return FHandle.Position(position) == 0 ? static_cast<std::int64_t>(position) : -1;
}

void TABSDatabaseFile::RaiseTransferError(const char* verb, int error, std::uint64_t position,
                                          std::size_t count, int errorCode) {
  const std::string format =
      std::string(verb) +
      " file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ErrorCode:%d. "
      "ErrorMessage: %s";
  throw EABSException(errorCode, format,
                      {FFileName, position, count, PositionForMessage(), SizeForMessage(), error,
                       SystemErrorMessage(error)});
}

bool TABSDatabaseFile::ReadBuffer(void* buffer, std::size_t count, std::uint64_t position) {
  RequireOpened("ReadBuffer");
  int error = FHandle.ReadAt(buffer, count, position);
  // Reads are never refused because of byte locks here (they are advisory), so the only retry
  // is the one after a lost handle.
  if (error != 0 && error != ENODATA && RecoverHandle()) {
    error = FHandle.ReadAt(buffer, count, position);
  }
  return error == 0;
}

void TABSDatabaseFile::ReadBuffer(void* buffer, std::size_t count, std::uint64_t position,
                                  int errorCode) {
  RequireOpened("ReadBuffer");
  int error = FHandle.ReadAt(buffer, count, position);
  if (error != 0 && error != ENODATA && RecoverHandle()) {
    error = FHandle.ReadAt(buffer, count, position);
  }
  if (error != 0) RaiseTransferError("Cannot Read from", error, position, count, errorCode);
}

void TABSDatabaseFile::WriteBuffer(const void* buffer, std::size_t count, std::uint64_t position,
                                   int errorCode) {
  RequireOpened("WriteBuffer");
  // An injected fault is raised at once, before the real write and without the recovery retry.
  int error = InjectedFileFault({FileOperation::kWrite, FFileName, buffer, count, position});
  if (error != 0) RaiseTransferError("Cannot Write to", error, position, count, errorCode);
  error = FHandle.WriteAt(buffer, count, position);
  if (error != 0 && RecoverHandle()) error = FHandle.WriteAt(buffer, count, position);
  if (error != 0) RaiseTransferError("Cannot Write to", error, position, count, errorCode);
}

void TABSDatabaseFile::SetPosition(std::uint64_t position) {
  RequireOpened("SetPosition");
  int error = FHandle.Seek(position);
  if (error != 0 && RecoverHandle()) error = FHandle.Seek(position);
  if (error != 0) {
    throw EABSException(
        kSeekError,
        "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
        {position, FFileName, PositionForMessage(), SizeForMessage()});
  }
}

std::uint64_t TABSDatabaseFile::GetPosition() {
  RequireOpened("GetPosition");
  std::uint64_t position = 0;
  int error = FHandle.Position(position);
  if (error != 0 && RecoverHandle()) error = FHandle.Position(position);
  if (error != 0) {
    throw EABSException(kGetPositionError,
                        "Cannot Get File Position. FileName='%s' ErrorCode:%d. ErrorMessage: %s",
                        {FFileName, error, SystemErrorMessage(error)});
  }
  return position;
}

void TABSDatabaseFile::SetSize(std::uint64_t size) {
  RequireOpened("SetSize");
  // An injected fault also passes through RecoverHandle, which retries only when the handle's own
  // size query fails as well.
  int error = InjectedFileFault({FileOperation::kResize, FFileName, nullptr, 0, size});
  if (error == 0) error = FHandle.Resize(size);
  if (error != 0 && RecoverHandle()) error = FHandle.Resize(size);
  if (error != 0) {
    throw EABSException(kSetSizeError,
                        "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                        {FFileName, size, error, SystemErrorMessage(error)});
  }
}

std::uint64_t TABSDatabaseFile::GetSize() {
  RequireOpened("GetSize");
  std::uint64_t size = 0;
  int error = FHandle.Size(size);
  // Reopens directly, because the RecoverHandle probe would only repeat the Size call that just
  // failed.
  if (error != 0 && ReopenDatabaseFile()) error = FHandle.Size(size);
  if (error != 0) {
    throw EABSException(kGetSizeError,
                        "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {FFileName, error, SystemErrorMessage(error)});
  }
  return size;
}

void TABSDatabaseFile::FlushFileBuffers() {
  RequireOpened("FlushFileBuffers");
  int error = InjectedFileFault({FileOperation::kFlush, FFileName});
  if (error == 0) error = FHandle.Flush();
  if (error != 0 && RecoverHandle()) error = FHandle.Flush();
  if (error != 0) {
    throw EABSException(30379,
                        "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {FFileName, error, SystemErrorMessage(error)});
  }
}

// The answer of a lock or unlock whose first attempt (and retry) ended with `error`.
bool TABSDatabaseFile::LockOutcome(int error) {
  // Critical errors count as success, so callers do not wait on a lock of a file that is gone. The
  // flag records that this answer was not a real lock.
  if (error == 0) return true;
  if (IsCriticalError(error)) {
    FWasCriticalError = true;
    return true;
  }
  return false;
}

bool TABSDatabaseFile::LockByte(std::uint64_t offset, std::uint64_t count) {
  RequireOpened("LockByte");
  // After a critical error no lock is taken at all. True is returned until ReopenDatabaseFile
  // succeeds and clears the flag.
  if (FWasCriticalError) return true;
  int error = FHandle.LockRange(offset, count);
  // EAGAIN means another holder owns the range. It is a plain refusal, returned as false without
  // trying recovery.
  if (error != 0 && error != EAGAIN && RecoverHandle()) error = FHandle.LockRange(offset, count);
  return LockOutcome(error);
}

bool TABSDatabaseFile::UnlockByte(std::uint64_t offset, std::uint64_t count) {
  RequireOpened("UnlockByte");
  if (FWasCriticalError) return true;
  int error = FHandle.UnlockRange(offset, count);
  // ENOLCK skips recovery and, not being critical, ends as false through LockOutcome.
  if (error != 0 && error != ENOLCK && RecoverHandle()) {
    error = FHandle.UnlockRange(offset, count);
  }
  return LockOutcome(error);
}

bool TABSDatabaseFile::IsByteLocked(std::uint64_t offset) {
  RequireOpened("IsByteLocked");
  // Only EAGAIN from the probe means locked. Any other error, including one from a lost handle,
  // reads as not locked.
  return FHandle.ProbeRange(offset, 1) == EAGAIN;
}

bool TABSDatabaseFile::IsRegionLocked(std::uint64_t offset, std::uint64_t count) {
  RequireOpened("IsRegionLocked");
  return FHandle.ProbeRange(offset, count) == EAGAIN;
}

std::uint64_t TABSDatabaseFile::FindSignature() {
  RequireOpened("FindSignature");
  // 92 bytes are read although only the first 18 are compared. A file shorter than that fails the
  // read and falls through to the scan.
  constexpr std::size_t kProbe = kSignatureSize + kDBHeaderSize;
  std::uint8_t start[kProbe];
  if (ReadBuffer(start, kProbe, 0) && HeaderStartsAt(start)) return 0;
  const std::uint64_t size = GetSize();
  std::vector<std::uint8_t> window(kScanWindow);
  // Windows advance by 9984 bytes. For a 25000-byte file they start at 0, 9984 and 19968; the last
  // is 5032 bytes long and reaches the end, ending the loop.
  for (std::uint64_t base = 0; base < size; base += kScanWindow - kSignatureSize) {
    const std::size_t length = static_cast<std::size_t>(std::min(kScanWindow, size - base));
    // A failed window read ends the scan with 0.
    if (!ReadBuffer(window.data(), length, base)) break;
    for (std::size_t i = 0; i + kSignatureSize <= length; ++i) {
      const std::uint64_t offset = base + i;
      // Offsets only grow, so once a full 76-byte header no longer fits before the end of the
      // file, no later match can fit either.
      if (offset + kDBHeaderSize > size) return 0;
      if (std::memcmp(&window[i], kDatabaseSignature.data(), kSignatureSize) != 0) continue;
      std::uint8_t header[kDBHeaderSize];
      // A signature match is confirmed by rereading the header at that offset and checking its
      // HeaderSize as well.
      if (ReadBuffer(header, kDBHeaderSize, offset) && HeaderStartsAt(header)) return offset;
    }
    if (base + length >= size) break;
  }
  // 0 is the answer both for a header at the very start and for no header found.
  return 0;
}

}  // namespace estampo
