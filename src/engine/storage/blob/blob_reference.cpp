/*
 * Writes and reads the fixed on-page records of blob storage as little-endian fields at fixed
 * offsets, and works out the page layout of chained blobs. PlanChainedBlob gives the layout that
 * both the chain writer and the chain reader rely on. ChooseItem255Kind tests a page against that
 * layout's size bounds, and NextSmallBlobID picks IDs for entries in shared pages.
 */
#include "engine/storage/blob/blob_reference.h"

#include "engine/base/little_endian.h"

namespace estampo {

void EncodePageItemID(const TABSPageItemID& id, std::uint8_t* out) {
  StoreLE<std::int32_t>(out, id.PageNo);
  StoreLE<std::uint16_t>(out + 4, id.ItemNo);
}

TABSPageItemID DecodePageItemID(const std::uint8_t* in) {
  return {LoadLE<std::int32_t>(in), LoadLE<std::uint16_t>(in + 4)};
}

void EncodeBlobEntryHeader(const TABSBlobEntryHeader& h, std::uint8_t* out) {
  StoreLE<std::int16_t>(out, h.BlobID);
  StoreLE<std::int32_t>(out + 2, h.BlockCount);
  StoreLE<std::int64_t>(out + 6, h.StoredSize);
  StoreLE<std::int64_t>(out + 14, h.UncompressedSize);
}

TABSBlobEntryHeader DecodeBlobEntryHeader(const std::uint8_t* in) {
  return {LoadLE<std::int16_t>(in), LoadLE<std::int32_t>(in + 2), LoadLE<std::int64_t>(in + 6),
          LoadLE<std::int64_t>(in + 14)};
}

void EncodeChainedBlobLocator(const TABSChainedBlobLocator& l, std::uint8_t* out) {
  StoreLE<std::int32_t>(out, l.DirectoryPageNo);
  StoreLE<std::uint16_t>(out + 4, l.DirectoryOffset);
  StoreLE<std::int32_t>(out + 6, l.DataPageCount);
}

TABSChainedBlobLocator DecodeChainedBlobLocator(const std::uint8_t* in) {
  return {LoadLE<std::int32_t>(in), LoadLE<std::uint16_t>(in + 4), LoadLE<std::int32_t>(in + 6)};
}

// The first data page holds d - 32 stored bytes and each later one d; `end` is the bytes the last
// data page uses. E.g. d = 1000, size 2500: rest 1532, 3 pages, end 532, so the 12 directory bytes
// start at offset 532 of page 3 and no extra page is needed. Size 1968 fills its last page (end
// 1000), so its 8 directory bytes take one extra page from offset 0.
TABSChainedBlobPlan PlanChainedBlob(std::int64_t storedSize, int pageDataSize) {
  const std::int64_t d = pageDataSize;
  const std::int64_t firstRoom = d - static_cast<std::int64_t>(kChainedBlobDataOffset);
  TABSChainedBlobPlan plan;
  std::int64_t end;  // offset after the last stored byte in the last data page
  if (storedSize <= firstRoom) {
    plan.DataPageCount = 1;
    end = static_cast<std::int64_t>(kChainedBlobDataOffset) + storedSize;
  } else {
    const std::int64_t rest = storedSize - firstRoom;
    plan.DataPageCount = static_cast<std::int32_t>(1 + (rest + d - 1) / d);
    end = rest - (plan.DataPageCount - 2) * d;
  }
  // When room is left but less than 4n bytes, the directory starts there and runs on into extra
  // pages.
  plan.DirectoryInLastDataPage = end < d;
  plan.DirectoryOffset = plan.DirectoryInLastDataPage ? static_cast<std::uint16_t>(end) : 0;
  const std::int64_t directoryBytes = 4 * std::int64_t{plan.DataPageCount};
  const std::int64_t roomInLast = plan.DirectoryInLastDataPage ? d - end : 0;
  const std::int64_t overflow = directoryBytes - roomInLast;
  plan.ExtraDirectoryPages = overflow > 0 ? static_cast<std::int32_t>((overflow + d - 1) / d) : 0;
  return plan;
}

TABSBlobKind ChooseItem255Kind(const std::uint8_t* firstPageData, int pageDataSize) {
  const TABSBlobEntryHeader head = DecodeBlobEntryHeader(firstPageData);
  const TABSChainedBlobLocator locator =
      DecodeChainedBlobLocator(firstPageData + kBlobEntryHeaderSize);
  const std::int64_t n = locator.DataPageCount;
  const std::int64_t d = pageDataSize;
  // E.g. n = 3, d = 1000: chained only when the stored size is above 1000 and at most 3000.
  const bool chained = n > 0 && head.StoredSize > (n - 2) * d && head.StoredSize <= n * d;
  return chained ? TABSBlobKind::Chained : TABSBlobKind::Small;
}

std::optional<std::int16_t> NextSmallBlobID(int blobCount,
                                            const std::function<bool(std::int16_t)>& inUse) {
  // The 65536 tries reach every int16 value once, wrapping from 32767 to -32768, so nothing is
  // answered only when all IDs but -1 and 255 are in use. E.g. count 254 with 254 in use gives
  // 256.
  std::int16_t id = static_cast<std::int16_t>(blobCount);
  for (int tries = 0; tries < 65536; ++tries, id = static_cast<std::int16_t>(id + 1)) {
    if (id == -1 || id == static_cast<std::int16_t>(kAmbiguousBlobItemNo)) continue;
    if (!inUse(id)) return id;
  }
  return std::nullopt;
}

}  // namespace estampo
