/*
 * Reads and changes the data area of a shared blob page through a span it does not own. Every
 * lookup walks the entries from the start and checks each entry's stored size against the room
 * left before trusting it, so every offset comes from such a walk. AddBlob appends at the end the
 * walk finds and DeleteBlob closes the gap by moving later entries down and zeroing the freed
 * tail; both keep the leading count in step.
 */
#include "engine/storage/blob/small_blob_page.h"

#include <algorithm>
#include <cstring>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"

namespace estampo {
namespace {

// The count fills the first two bytes, and the first entry starts right after it.
constexpr std::size_t kCountSize = 2;
// Where an entry header keeps the stored size: after the ID (i16) and the block count (i32).
constexpr std::size_t kStoredSizeOffset = 6;

[[noreturn]] void RaiseDamaged() { throw EABSException(20162, "Cannot read BLOB field value"); }

}  // namespace

int TABSSmallBlobPage::GetBlobCount() const {
  // An area too short even for the count is treated as damaged.
  if (data_.size() < kCountSize) RaiseDamaged();
  return LoadLE<std::uint16_t>(data_.data());
}

// AddBlob refuses to add once the count reaches 0xFFFF, so the stored count stays within 16 bits.
void TABSSmallBlobPage::SetBlobCount(int count) {
  StoreLE<std::uint16_t>(data_.data(), static_cast<std::uint16_t>(count));
}

// Only the ID and the stored size of each header are read: the walk runs over every entry
// before the one sought, on every add.
template <class Stop>
std::size_t TABSSmallBlobPage::Walk(Stop stop) const {
  const int count = GetBlobCount();
  std::size_t at = kCountSize;
  for (int i = 0; i < count; ++i) {
    // Both the header and the stored size are checked against the bytes after `at`, so a damaged
    // size can neither read past the area nor move `at` beyond it.
    if (data_.size() - at < kBlobEntryHeaderSize) RaiseDamaged();
    const auto id = LoadLE<std::int16_t>(data_.data() + at);
    const auto storedSize = LoadLE<std::int64_t>(data_.data() + at + kStoredSizeOffset);
    const std::size_t room = data_.size() - at - kBlobEntryHeaderSize;
    if (storedSize < 0 || static_cast<std::uint64_t>(storedSize) > room) RaiseDamaged();
    if (stop(id)) return at;
    at += kBlobEntryHeaderSize + static_cast<std::size_t>(storedSize);
  }
  return at;
}

std::size_t TABSSmallBlobPage::Find(std::int16_t blobID, bool& found) const {
  found = false;
  // The stop test sets found itself, so found is true exactly when the walk stopped on a match; -1
  // never matches.
  return Walk([&](std::int16_t id) { return found = blobID != -1 && id == blobID; });
}

std::size_t TABSSmallBlobPage::EndOfEntries(std::int16_t blobID, bool& seen) const {
  seen = false;
  // The walk never stops early, so it returns the end while remembering whether blobID appeared on
  // the way.
  return Walk([&](std::int16_t id) {
    seen = seen || id == blobID;
    return false;
  });
}

std::size_t TABSSmallBlobPage::UsedSize() const {
  bool found = false;
  // -1 is never a blob's ID, so the walk runs to the end of the entries.
  return Find(-1, found);
}

std::int16_t TABSSmallBlobPage::AddBlob(std::span<const std::uint8_t> stored,
                                        std::int32_t blockCount, std::int64_t uncompressedSize,
                                        int sizeInBlobPageIndex) {
  const int count = GetBlobCount();
  // The ID usually given is the count: one walk finds the end and whether that ID is taken.
  const auto usual = static_cast<std::int16_t>(count);
  bool usualTaken = false;
  const std::size_t end = EndOfEntries(usual, usualTaken);
  // The header and the stored bytes must both fit between the end of the entries and the end of
  // the area.
  if (data_.size() - end < kBlobEntryHeaderSize + stored.size() || count >= 0xFFFF) {
    throw EABSException(
        20290,
        "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, "
        "BlobSize=%d, PageDataSize=%d, SizeInBlobPageIndex=%d",
        {count, static_cast<std::int64_t>(end), static_cast<std::int64_t>(stored.size()),
         static_cast<std::int64_t>(data_.size()), sizeInBlobPageIndex});
  }
  // The candidate equal to the count reuses the answer from EndOfEntries; any other candidate
  // costs one more walk.
  const std::optional<std::int16_t> id = NextSmallBlobID(count, [&](std::int16_t candidate) {
    if (candidate == usual) return usualTaken;
    bool found = false;
    Find(candidate, found);
    return found;
  });
  if (!id) throw EABSException(20172, "Invalid blob field ID");
  EncodeBlobEntryHeader(
      {*id, blockCount, static_cast<std::int64_t>(stored.size()), uncompressedSize},
      data_.data() + end);
  // The stored bytes go right after the new header, at the old end of the entries.
  std::copy(stored.begin(), stored.end(), data_.begin() + end + kBlobEntryHeaderSize);
  SetBlobCount(count + 1);
  return *id;
}

TABSSmallBlobPage::Entry TABSSmallBlobPage::ReadBlob(std::int16_t blobID) const {
  bool found = false;
  const std::size_t at = Find(blobID, found);
  if (!found) throw EABSException(20171, "Cannot find blob field");
  const TABSBlobEntryHeader head = DecodeBlobEntryHeader(data_.data() + at);
  return {head,
          std::span<const std::uint8_t>(data_).subspan(at + kBlobEntryHeaderSize, head.StoredSize)};
}

void TABSSmallBlobPage::DeleteBlob(std::int16_t blobID) {
  bool found = false;
  const std::size_t at = Find(blobID, found);
  if (!found) throw EABSException(20171, "Cannot find blob field");
  const std::size_t end = UsedSize();
  const std::size_t length =
      kBlobEntryHeaderSize +
      static_cast<std::size_t>(DecodeBlobEntryHeader(data_.data() + at).StoredSize);
  // Entries after the deleted one move down to its offset, and the vacated tail is zeroed.
  // Example: entries at 2..30 and 30..60, deleting the first (length 28), moves 30 bytes from 30
  // to 2 and zeros 32..60.
  std::memmove(data_.data() + at, data_.data() + at + length, end - at - length);
  std::fill(data_.begin() + (end - length), data_.begin() + end, 0);
  SetBlobCount(GetBlobCount() - 1);
}

}  // namespace estampo
