#include "platform/byte_range_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <map>
#include <mutex>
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
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

bool Overlaps(const Range& a, std::uint64_t offset, std::uint64_t count) {
  return offset < a.offset + a.count && a.offset < offset + count;
}

short LockTypeFor(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1 && (flags & O_ACCMODE) == O_RDONLY) return F_RDLCK;
  return F_WRLCK;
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
  const int error = SetLock(fd, LockTypeFor(fd), offset, count);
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
    const int error = SetLock(fd, F_UNLCK, offset, count);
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
  const int error = SetLock(fd, LockTypeFor(fd), offset, count);
  if (error != 0) return error;
  SetLock(fd, F_UNLCK, offset, count);
  return 0;
}

void ForgetByteRanges(int fd) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.mutex);
  registry.held.erase(fd);
}

}  // namespace estampo
