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

int Fcntl(int fd, int command, short type, Sentinel byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(kShareSentinelBase + byte);
  lock.l_len = 1;
  if (fcntl(fd, command, &lock) != 0) return errno;
  if (command == F_OFD_GETLK) return lock.l_type == F_UNLCK ? 0 : EBUSY;
  return 0;
}

// Whether another handle holds the sentinel byte (own locks never conflict).
int HeldElsewhere(int fd, Sentinel byte) { return Fcntl(fd, F_OFD_GETLK, F_WRLCK, byte); }

bool Writable(int fd) { return (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY; }

int TakeOpenMutex(int fd) {
  if (!Writable(fd)) return 0;  // a write-protected file: opens of it cannot race a writer
  for (int attempt = 0; attempt < kMutexTries; ++attempt) {
    const int error = Fcntl(fd, F_OFD_SETLK, F_WRLCK, kOpenMutex);
    if (error == 0) return 0;
    if (error != EAGAIN && error != EACCES) return error;
    std::this_thread::sleep_for(kMutexDelay);
  }
  return EBUSY;
}

void ReleaseOpenMutex(int fd) {
  if (Writable(fd)) Fcntl(fd, F_OFD_SETLK, F_UNLCK, kOpenMutex);
}

int ApplyShareMode(int fd, FileAccess access, FileShare share) {
  const bool wantsWrite = access == FileAccess::kReadWrite;
  const bool deniesRead = share == FileShare::kExclusive;
  const bool deniesWrite = share != FileShare::kDenyNone;
  struct Need {
    bool when;
    Sentinel conflicting;
  };
  const Need checks[] = {{true, kDenyRead},
                         {wantsWrite, kDenyWrite},
                         {deniesRead, kReadAccess},
                         {deniesWrite, kWriteAccess}};
  for (const Need& check : checks) {
    if (!check.when) continue;
    if (const int error = HeldElsewhere(fd, check.conflicting)) return error;
  }
  const Need marks[] = {{true, kReadAccess},
                        {wantsWrite, kWriteAccess},
                        {deniesRead, kDenyRead},
                        {deniesWrite, kDenyWrite}};
  for (const Need& mark : marks) {
    if (!mark.when) continue;
    if (const int error = Fcntl(fd, F_OFD_SETLK, F_RDLCK, mark.conflicting)) return error;
  }
  return 0;
}

}  // namespace

SharedFile::~SharedFile() { Close(); }

int SharedFile::OpenDescriptor(const std::string& path, int createFlags, FileAccess access,
                               FileShare share) {
  // The descriptor is read-write whenever the file permits it, so that exclusive locks can be
  // taken; the access mode asked for is enforced here.
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | createFlags, 0644);
  if (fd < 0 && access == FileAccess::kReadOnly && (errno == EACCES || errno == EROFS)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return errno;
  int error = TakeOpenMutex(fd);
  if (error == 0) {
    error = ApplyShareMode(fd, access, share);
    ReleaseOpenMutex(fd);
  }
  if (error != 0) {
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
