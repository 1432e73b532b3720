#include "report/picture_cache.h"

#include <cassert>

namespace estampo {
namespace {

// Room for a logo and a few hundred sketches of a quote: a few of the largest logos decoded.
constexpr std::size_t kSharedBudgetBytes = 32 * 1024 * 1024;

std::size_t CostOf(const QImage& image) { return static_cast<std::size_t>(image.sizeInBytes()); }

}  // namespace

TPictureCache& TPictureCache::Shared() {
  static TPictureCache cache(kSharedBudgetBytes);
  return cache;
}

QImage TPictureCache::Decoded(const QByteArray& bytes) {
  if (bytes.isEmpty()) return QImage();
  {
    std::lock_guard lock(mutex_);
    const auto found = byBytes_.constFind(bytes);
    if (found != byBytes_.cend()) {
      entries_.splice(entries_.begin(), entries_, *found);
      return entries_.front().image;
    }
  }
  // Decoded outside the lock: another thread may decode the same bytes meanwhile, and the
  // second to finish finds the first's entry and uses it.
  const QImage image = QImage::fromData(bytes);
  const std::size_t cost = CostOf(image);
  if (image.isNull() || cost > budget_) return image;
  std::lock_guard lock(mutex_);
  const auto found = byBytes_.constFind(bytes);
  if (found != byBytes_.cend()) return (*found)->image;
  while (used_ + cost > budget_) Forget(std::prev(entries_.end()));
  entries_.push_front({bytes, image});
  byBytes_.insert(bytes, entries_.begin());
  used_ += cost;
  return image;
}

void TPictureCache::Forget(Entries::iterator entry) {
  assert(used_ >= CostOf(entry->image));
  used_ -= CostOf(entry->image);
  byBytes_.remove(entry->bytes);
  entries_.erase(entry);
}

}  // namespace estampo
