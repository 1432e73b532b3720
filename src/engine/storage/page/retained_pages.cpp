/*
 * Keeps a small process-wide list of page sets from closed database files and hands a set back to
 * a later open of the same file. StampOfDescriptor supplies the identity and modification time
 * that callers store and compare. RetainPages and TakeRetainedPages both work under one mutex, and
 * a taken set leaves the list.
 */
#include "engine/storage/page/retained_pages.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace estampo {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<TABSRetainedPageSet> files;  // oldest first
};

// Never destroyed: a database closed by a static destroyed at exit may still retain its pages.
Registry& TheRegistry() {
  static Registry* const registry = new Registry;
  return *registry;
}

}  // namespace

std::optional<TABSFileStamp> StampOfDescriptor(int fd) {
  constexpr unsigned kWanted = STATX_INO | STATX_BTIME | STATX_MTIME;
  struct statx status {};
  // AT_EMPTY_PATH with an empty path makes statx describe the open descriptor itself, so the name
  // the file has now plays no part.
  if (::statx(fd, "", AT_EMPTY_PATH, kWanted, &status) != 0) return std::nullopt;
  // A file system that cannot report a birth time leaves STATX_BTIME out of stx_mask; the nullopt
  // then means the file's pages are not retained.
  if ((status.stx_mask & kWanted) != kWanted) return std::nullopt;
  TABSFileStamp stamp;
  // The major number fills the high 32 bits and the minor number the low 32 bits, giving one
  // 64-bit device value.
  stamp.Identity = {(std::uint64_t{status.stx_dev_major} << 32) | status.stx_dev_minor,
                    status.stx_ino, status.stx_btime.tv_sec, status.stx_btime.tv_nsec};
  stamp.ModifiedSeconds = status.stx_mtime.tv_sec;
  stamp.ModifiedNanoseconds = status.stx_mtime.tv_nsec;
  return stamp;
}

void RetainPages(TABSRetainedPageSet pages) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.mutex);
  // Any older set for the same identity goes first, so the list holds at most one set per file.
  std::erase_if(registry.files, [&](const TABSRetainedPageSet& kept) {
    return kept.ClosedAs.Identity == pages.ClosedAs.Identity;
  });
  // With kRetainedFileCount (4) sets already kept, the front set, the oldest, makes room.
  if (registry.files.size() >= kRetainedFileCount) registry.files.erase(registry.files.begin());
  registry.files.push_back(std::move(pages));
}

std::optional<TABSRetainedPageSet> TakeRetainedPages(const TABSFileIdentity& file) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.mutex);
  const auto it =
      std::find_if(registry.files.begin(), registry.files.end(),
                   [&](const TABSRetainedPageSet& kept) { return kept.ClosedAs.Identity == file; });
  if (it == registry.files.end()) return std::nullopt;
  std::optional<TABSRetainedPageSet> taken(std::move(*it));
  registry.files.erase(it);
  return taken;
}

}  // namespace estampo
