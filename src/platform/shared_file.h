// An operating-system file opened with an access mode and a share mode, for positioned I/O and
// byte-range locks.
//
// Share modes behave as on the desktop systems the stored files come from: an open succeeds only
// when its access is allowed by the share mode of every other open handle of the file (in this or
// any process) and its own share mode allows their access. So an exclusive open fails while
// anyone has the file open, and nobody can open a file held exclusively. They are emulated with
// shared locks on sentinel bytes far past any data (kShareSentinelBase), which vanish with the
// handle like every other lock.
//
// Failures are reported as errno values; EBUSY means a sharing violation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace estampo {

enum class FileAccess { kReadOnly, kReadWrite };
enum class FileShare { kExclusive, kDenyWrite, kDenyNone };

// Byte ranges at or above this offset are reserved for the share-mode emulation.
inline constexpr std::uint64_t kShareSentinelBase = std::uint64_t{1} << 62;

class SharedFile {
 public:
  SharedFile() = default;
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;
  ~SharedFile();

  // Opens an existing file. 0 or an errno.
  int Open(const std::string& path, FileAccess access, FileShare share);
  // Creates the file read-write and unshared, replacing an existing one (its read-only
  // permission is cleared first). A file some other handle has open is not replaced (EBUSY).
  int Create(const std::string& path);
  // Closes the handle, releasing all its locks. 0 or an errno (the handle is closed anyway).
  int Close();

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  FileAccess Access() const { return access_; }

  // Reads or writes exactly count bytes at offset. 0 or an errno; ENODATA when a read reaches
  // the end of the file first.
  int ReadAt(void* buffer, std::size_t count, std::uint64_t offset);
  int WriteAt(const void* buffer, std::size_t count, std::uint64_t offset);

  int Size(std::uint64_t& size) const;
  int Resize(std::uint64_t size);
  int Flush();

  // The sequential file position used by callers that seek.
  int Seek(std::uint64_t position);
  int Position(std::uint64_t& position) const;

  // Byte-range locks of platform/byte_range_lock.h on this handle.
  int LockRange(std::uint64_t offset, std::uint64_t count);
  int UnlockRange(std::uint64_t offset, std::uint64_t count);
  int ProbeRange(std::uint64_t offset, std::uint64_t count);

 private:
  int OpenDescriptor(const std::string& path, int createFlags, FileAccess access, FileShare share);

  int fd_ = -1;
  FileAccess access_ = FileAccess::kReadOnly;
};

// Makes the entry of a file just created or renamed durable in its folder: a flushed file whose
// entry is not is lost with a crash. 0 or an errno.
int SyncFolderEntry(const std::string& path);

// The system's text for an errno value ("Sharing violation" for EBUSY).
std::string SystemErrorMessage(int error);

}  // namespace estampo
