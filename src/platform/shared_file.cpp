#include "platform/shared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/byte_range_lock.h"

namespace estampo {
namespace {

// Sentinel bytes of the share-mode emulation. Every handle holds a shared lock on the bytes that
// describe it; an open first checks that no other handle holds a byte that conflicts with it.
enum Sentinel : std::uint64_t {
  kOpenMutex = 0,  // serialises the check-then-lock of concurrent opens
  kReadAccess = 1,
  kWriteAccess = 2,
  kDenyRead = 3,
  kDenyWrite = 4,
};

constexpr int kMutexTries = 2000;
constexpr auto kMutexDelay = std::chrono::milliseconds(1);

// The sentinel bytes first .. first + count - 1, in one call.
int Fcntl(int fd, int command, short type, std::uint64_t first, std::uint64_t count = 1) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(kShareSentinelBase + first);
  lock.l_len = static_cast<off_t>(count);
  if (fcntl(fd, command, &lock) != 0) return errno;
  if (command == F_OFD_GETLK) return lock.l_type == F_UNLCK ? 0 : EBUSY;
  return 0;
}

// A set of sentinel bytes, bit n for byte n.
using SentinelSet = unsigned;
constexpr SentinelSet Bit(Sentinel byte) { return SentinelSet{1} << byte; }

// Applies the command to each run of adjacent bytes of the set with one call: the checks and
// marks of an open touch neighbouring bytes, and each call is a system call. Own locks never
// conflict with a probe.
int ForEachRun(int fd, int command, short type, SentinelSet bytes) {
  for (std::uint64_t first = 0; bytes >> first != 0;) {
    if ((bytes >> first & 1) == 0) {
      ++first;
      continue;
    }
    std::uint64_t count = 1;
    while ((bytes >> (first + count) & 1) != 0) ++count;
    if (const int error = Fcntl(fd, command, type, first, count)) return error;
    first += count;
  }
  return 0;
}

int TakeOpenMutex(int fd, bool writable) {
  if (!writable) return 0;  // a write-protected file: opens of it cannot race a writer
  for (int attempt = 0; attempt < kMutexTries; ++attempt) {
    const int error = Fcntl(fd, F_OFD_SETLK, F_WRLCK, kOpenMutex);
    if (error == 0) return 0;
    if (error != EAGAIN && error != EACCES) return error;
    std::this_thread::sleep_for(kMutexDelay);
  }
  return EBUSY;
}

void ReleaseOpenMutex(int fd, bool writable) {
  if (writable) Fcntl(fd, F_OFD_SETLK, F_UNLCK, kOpenMutex);
}

int ApplyShareMode(int fd, FileAccess access, FileShare share) {
  const bool wantsWrite = access == FileAccess::kReadWrite;
  const bool deniesRead = share == FileShare::kExclusive;
  const bool deniesWrite = share != FileShare::kDenyNone;
  // What other handles must not hold, then what this one holds.
  const SentinelSet conflicting = Bit(kDenyRead) | (wantsWrite ? Bit(kDenyWrite) : 0) |
                                  (deniesRead ? Bit(kReadAccess) : 0) |
                                  (deniesWrite ? Bit(kWriteAccess) : 0);
  const SentinelSet marks = Bit(kReadAccess) | (wantsWrite ? Bit(kWriteAccess) : 0) |
                            (deniesRead ? Bit(kDenyRead) : 0) | (deniesWrite ? Bit(kDenyWrite) : 0);
  if (const int error = ForEachRun(fd, F_OFD_GETLK, F_WRLCK, conflicting)) return error;
  return ForEachRun(fd, F_OFD_SETLK, F_RDLCK, marks);
}

}  // namespace

SharedFile::~SharedFile() { Close(); }

int SharedFile::OpenDescriptor(const std::string& path, int createFlags, FileAccess access,
                               FileShare share) {
  // The descriptor is read-write whenever the file permits it, so that exclusive locks can be
  // taken; the access mode asked for is enforced here.
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | createFlags, 0644);
  bool writable = true;
  if (fd < 0 && access == FileAccess::kReadOnly && (errno == EACCES || errno == EROFS)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    writable = false;
  }
  if (fd < 0) return errno;
  NoteDescriptorAccess(fd, !writable);
  int error = TakeOpenMutex(fd, writable);
  if (error == 0) {
    error = ApplyShareMode(fd, access, share);
    ReleaseOpenMutex(fd, writable);
  }
  if (error != 0) {
    ForgetByteRanges(fd);
    ::close(fd);
    return error;
  }
  fd_ = fd;
  access_ = access;
  return 0;
}

int SharedFile::Open(const std::string& path, FileAccess access, FileShare share) {
  if (IsOpen()) return EBUSY;
  return OpenDescriptor(path, 0, access, share);
}

int SharedFile::Create(const std::string& path) {
  if (IsOpen()) return EBUSY;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    ::chmod(path.c_str(), info.st_mode | S_IWUSR);
    // Replace the file only when nobody else has it open.
    if (const int error = OpenDescriptor(path, 0, FileAccess::kReadWrite, FileShare::kExclusive)) {
      return error;
    }
    Close();
    if (::unlink(path.c_str()) != 0) return errno;
  }
  return OpenDescriptor(path, O_CREAT | O_EXCL, FileAccess::kReadWrite, FileShare::kExclusive);
}

int SharedFile::Close() {
  if (!IsOpen()) return 0;
  ForgetByteRanges(fd_);
  const int result = ::close(fd_);
  fd_ = -1;
  return result == 0 ? 0 : errno;
}

int SharedFile::ReadAt(void* buffer, std::size_t count, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  while (count > 0) {
    const ssize_t done = ::pread(fd_, bytes, count, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return errno;
    if (done == 0) return ENODATA;
    bytes += done;
    count -= static_cast<std::size_t>(done);
    offset += static_cast<std::uint64_t>(done);
  }
  return 0;
}

int SharedFile::WriteAt(const void* buffer, std::size_t count, std::uint64_t offset) {
  if (!IsOpen()) return EBADF;
  if (access_ != FileAccess::kReadWrite) return EBADF;
  const auto* bytes = static_cast<const char*>(buffer);
  while (count > 0) {
    const ssize_t done = ::pwrite(fd_, bytes, count, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return errno;
    if (done == 0) return EIO;
    bytes += done;
    count -= static_cast<std::size_t>(done);
    offset += static_cast<std::uint64_t>(done);
  }
  return 0;
}

int SharedFile::Size(std::uint64_t& size) const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return errno;
  size = static_cast<std::uint64_t>(info.st_size);
  return 0;
}

int SharedFile::Resize(std::uint64_t size) {
  if (access_ != FileAccess::kReadWrite) return EBADF;
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int SharedFile::Flush() { return ::fdatasync(fd_) == 0 ? 0 : errno; }

int SharedFile::Seek(std::uint64_t position) {
  return ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0 ? errno : 0;
}

int SharedFile::Position(std::uint64_t& position) const {
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return errno;
  position = static_cast<std::uint64_t>(at);
  return 0;
}

int SharedFile::LockRange(std::uint64_t offset, std::uint64_t count) {
  if (offset + count > kShareSentinelBase) return EINVAL;
  return LockByteRange(fd_, offset, count);
}

int SharedFile::UnlockRange(std::uint64_t offset, std::uint64_t count) {
  return UnlockByteRange(fd_, offset, count);
}

int SharedFile::ProbeRange(std::uint64_t offset, std::uint64_t count) {
  if (offset + count > kShareSentinelBase) return EINVAL;
  return ProbeByteRange(fd_, offset, count);
}

int SyncFolderEntry(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  const int error = ::fsync(dir) == 0 ? 0 : errno;
  ::close(dir);
  return error;
}

std::string SystemErrorMessage(int error) {
  if (error == EBUSY) return "Sharing violation: the file is in use by another handle";
  return std::strerror(error);
}

}  // namespace estampo
