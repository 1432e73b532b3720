// Record IDs and blob references, and the fixed headers by which blob pages locate stored blob
// streams. A TABSPageItemID is a page number (i32) and an item number (u16): for a record the
// slot on its record page, for a blob its ID within a shared blob page, or 0xFFFF for a blob
// stored in a chain of its own pages. Page number 0 or -1 means no blob. Item number 255 was
// also written for chained blobs, so it is resolved by looking at the page (ChooseItem255Kind).
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>

namespace estampo {

struct TABSPageItemID {
  std::int32_t PageNo = -1;
  std::uint16_t ItemNo = 0;

  // Records are ordered by page number, then slot: the table's natural order.
  auto operator<=>(const TABSPageItemID&) const = default;
};

inline constexpr std::size_t kPageItemIDSize = 6;
inline constexpr std::uint16_t kChainedBlobItemNo = 0xFFFF;
inline constexpr std::uint16_t kAmbiguousBlobItemNo = 255;

void EncodePageItemID(const TABSPageItemID& id, std::uint8_t* out);
TABSPageItemID DecodePageItemID(const std::uint8_t* in);

// The reference of an empty value.
inline constexpr TABSPageItemID kNoBlob{-1, 0};
inline bool IsNoBlob(const TABSPageItemID& ref) { return ref.PageNo == 0 || ref.PageNo == -1; }

// A blob whose stored bytes plus 24 fit below the page data size shares a blob page.
inline bool FitsInSharedBlobPage(std::int64_t storedSize, int pageDataSize) {
  return storedSize + 24 < pageDataSize;
}

// The 22-byte head of each blob in a shared page, and of the first page of a chained blob.
struct TABSBlobEntryHeader {
  std::int16_t BlobID = 0;
  std::int32_t BlockCount = 0;
  std::int64_t StoredSize = 0;
  std::int64_t UncompressedSize = 0;

  bool operator==(const TABSBlobEntryHeader&) const = default;
};
inline constexpr std::size_t kBlobEntryHeaderSize = 22;
void EncodeBlobEntryHeader(const TABSBlobEntryHeader& header, std::uint8_t* out);
TABSBlobEntryHeader DecodeBlobEntryHeader(const std::uint8_t* in);

// The 10 bytes after the head of a chained blob's first page: where its page directory starts
// and how many data pages it has. Stored bytes follow from data offset 32.
struct TABSChainedBlobLocator {
  std::int32_t DirectoryPageNo = -1;
  std::uint16_t DirectoryOffset = 0;
  std::int32_t DataPageCount = 0;

  bool operator==(const TABSChainedBlobLocator&) const = default;
};
inline constexpr std::size_t kChainedBlobLocatorSize = 10;
inline constexpr std::size_t kChainedBlobDataOffset =
    kBlobEntryHeaderSize + kChainedBlobLocatorSize;
void EncodeChainedBlobLocator(const TABSChainedBlobLocator& locator, std::uint8_t* out);
TABSChainedBlobLocator DecodeChainedBlobLocator(const std::uint8_t* in);

// Where the pieces of a chained blob of `storedSize` bytes go with data areas of `pageDataSize`
// bytes: how many data pages it takes, and where its directory (one i32 page number per data
// page) starts — right after the last stored byte, or at offset 0 of a page of its own when the
// last data page is full — and how many directory pages follow the last data page.
struct TABSChainedBlobPlan {
  std::int32_t DataPageCount = 0;
  bool DirectoryInLastDataPage = false;
  std::uint16_t DirectoryOffset = 0;
  std::int32_t ExtraDirectoryPages = 0;
};
TABSChainedBlobPlan PlanChainedBlob(std::int64_t storedSize, int pageDataSize);

enum class TABSBlobKind { Small, Chained };

// Which way to read a reference with item number 255 first, from the data area of the page it
// names read as a chained blob's first page: chained when the stored size there lies above
// (n - 2) and at most n data areas for the n data pages its locator names, small otherwise.
// The other way is the fallback when reading the first way fails.
TABSBlobKind ChooseItem255Kind(const std::uint8_t* firstPageData, int pageDataSize);

// The ID a new blob takes in a shared page holding `blobCount` blobs: the count, counting
// upwards past IDs in use. -1 is never given, and neither is 255, so that a new small blob's
// reference can never be taken for a chained one. Nothing when every ID is in use.
std::optional<std::int16_t> NextSmallBlobID(int blobCount,
                                            const std::function<bool(std::int16_t)>& inUse);

}  // namespace estampo
