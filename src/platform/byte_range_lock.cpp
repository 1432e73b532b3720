#include "platform/byte_range_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace estampo {
namespace {

struct Range {
  std::uint64_t offset;
  std::uint64_t count;
};

struct Registry {
  std::mutex mutex;
  std::map<int, std::vector<Range>> held;  // by descriptor
  std::map<int, int> shadows;              // read-only descriptor -> its shadow descriptor
  // Whether each descriptor used so far is read-only: its access mode never changes while it is
  // open, and asking the system again before every lock doubled the calls.
  std::map<int, bool> readOnly;
};

// Never destroyed: a file held by an object that is itself destroyed at exit (a static, or one
// destroyed after this registry would have been) still unlocks and forgets its ranges here.
Registry& TheRegistry() {
  static Registry* const registry = new Registry;
  return *registry;
}

bool Overlaps(const Range& a, std::uint64_t offset, std::uint64_t count) {
  return offset < a.offset + a.count && a.offset < offset + count;
}

bool IsReadOnly(Registry& registry, int fd) {
  const auto known = registry.readOnly.find(fd);
  if (known != registry.readOnly.end()) return known->second;
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1) return false;  // not an open descriptor: not worth remembering
  return registry.readOnly[fd] = (flags & O_ACCMODE) == O_RDONLY;
}

int SetLock(int fd, short type, std::uint64_t offset, std::uint64_t count) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(count);
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  return (errno == EACCES || errno == EAGAIN) ? EAGAIN : errno;
}

// The shadow of a read-only descriptor's file, opened once per descriptor so that two read-only
// descriptors of one process conflict too; -1 when the temporary folder cannot hold it.
int ShadowFor(Registry& registry, int fd) {
  const auto known = registry.shadows.find(fd);
  if (known != registry.shadows.end()) return known->second;
  struct stat status {};
  if (fstat(fd, &status) != 0) return -1;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return -1;
  const std::string name =
      "estampo-locks-" + std::to_string(status.st_dev) + "-" + std::to_string(status.st_ino);
  // The shadow is never removed: a process could still lock the old inode while another
  // created a new one under the same name.
  const int shadow = ::open((folder / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (shadow < 0) return -1;
  fchmod(shadow, 0666);  // other users' processes share it; fails harmlessly when not ours
  registry.shadows[fd] = shadow;
  return shadow;
}

// Locks the range with the strongest lock the descriptor allows: exclusive on the file for a
// writable descriptor, else shared on the file plus exclusive on its shadow.
int LockRange(Registry& registry, int fd, std::uint64_t offset, std::uint64_t count) {
  if (!IsReadOnly(registry, fd)) return SetLock(fd, F_WRLCK, offset, count);
  const int shadow = ShadowFor(registry, fd);
  if (shadow >= 0) {
    if (const int error = SetLock(shadow, F_WRLCK, offset, count)) return error;
  }
  const int error = SetLock(fd, F_RDLCK, offset, count);
  if (error != 0 && shadow >= 0) SetLock(shadow, F_UNLCK, offset, count);
  return error;
}

int UnlockRange(Registry& registry, int fd, std::uint64_t offset, std::uint64_t count) {
  const int error = SetLock(fd, F_UNLCK, offset, count);
  const auto shadow = registry.shadows.find(fd);
  if (error == 0 && shadow != registry.shadows.end())
    return SetLock(shadow->second, F_UNLCK, offset, count);
  return error;
}

// EAGAIN when another open file description holds a lock on part of the range: what locking
// and unlocking it again would tell (this description's own ranges are in the registry), in one
// call.
int ConflictingLock(int fd, std::uint64_t offset, std::uint64_t count) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(count);
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return errno;
  return lock.l_type == F_UNLCK ? 0 : EAGAIN;
}

bool HeldByDescriptor(Registry& registry, int fd, std::uint64_t offset, std::uint64_t count) {
  const auto it = registry.held.find(fd);
  if (it == registry.held.end()) return false;
  for (const Range& range : it->second) {
    if (Overlaps(range, offset, count)) return true;
  }
  return false;
}

}  // namespace

int LockByteRange(int fd, std::uint64_t offset, std::uint64_t count) {
  if (count == 0) return EINVAL;
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.mutex);
  if (HeldByDescriptor(registry, fd, offset, count)) return EAGAIN;
  const int error = LockRange(registry, fd, offset, count);
  if (error == 0) registry.held[fd].push_back({offset, count});
  return error;
}

int UnlockByteRange(int fd, std::uint64_t offset, std::uint64_t count) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.mutex);
  const auto it = registry.held.find(fd);
  if (it == registry.held.end()) return ENOLCK;
  std::vector<Range>& ranges = it->second;
  for (auto range = ranges.begin(); range != ranges.end(); ++range) {
    if (range->offset != offset || range->count != count) continue;
    const int error = UnlockRange(registry, fd, offset, count);
    if (error != 0) return error;
    ranges.erase(range);
    if (ranges.empty()) registry.held.erase(it);
    return 0;
  }
  return ENOLCK;
}

int ProbeByteRange(int fd, std::uint64_t offset, std::uint64_t count) {
  if (count == 0) return EINVAL;
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.mutex);
  if (HeldByDescriptor(registry, fd, offset, count)) return EAGAIN;
  if (!IsReadOnly(registry, fd)) return ConflictingLock(fd, offset, count);
  const int error = LockRange(registry, fd, offset, count);
  if (error != 0) return error;
  UnlockRange(registry, fd, offset, count);
  return 0;
}

void NoteDescriptorAccess(int fd, bool readOnly) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.mutex);
  registry.readOnly[fd] = readOnly;
}

void ForgetByteRanges(int fd) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.mutex);
  registry.held.erase(fd);
  registry.readOnly.erase(fd);
  const auto shadow = registry.shadows.find(fd);
  if (shadow != registry.shadows.end()) {
    ::close(shadow->second);  // releases the descriptor's shadow locks
    registry.shadows.erase(shadow);
  }
}

}  // namespace estampo
