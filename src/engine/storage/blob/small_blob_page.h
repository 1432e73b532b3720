// The data area of a shared blob page: a blob count (u16), then the blobs one after another,
// each a 22-byte entry header (ID, block count, stored size, uncompressed size) followed by its
// stored bytes. A blob's ID is unique within the page and is the item number of its reference.
// Deleting a blob moves the following entries down. Every walk checks entry sizes against the
// area, so a damaged page raises "Cannot read BLOB field value" (20162) instead of reading past
// it.
#pragma once

#include <cstdint>
#include <span>

#include "engine/storage/blob/blob_reference.h"

namespace estampo {

class TABSSmallBlobPage {
 public:
  explicit TABSSmallBlobPage(std::span<std::uint8_t> data) : data_(data) {}

  int GetBlobCount() const;
  void SetBlobCount(int count);
  // Bytes taken by the count and the entries.
  std::size_t UsedSize() const;

  // Stores a blob and answers its ID. Raises "Cannot add blob. Page is full: BlobCount=%d,
  // BlobOffset=%d, BlobSize=%d, PageDataSize=%d, SizeInBlobPageIndex=%d" (20290) when it does not
  // fit; `sizeInBlobPageIndex` is what the blob page index believed was free, for that message.
  std::int16_t AddBlob(std::span<const std::uint8_t> stored, std::int32_t blockCount,
                       std::int64_t uncompressedSize, int sizeInBlobPageIndex = -1);

  struct Entry {
    TABSBlobEntryHeader header;
    std::span<const std::uint8_t> stored;
  };
  // Raises "Cannot find blob field" (20171) for an ID not on the page.
  Entry ReadBlob(std::int16_t blobID) const;
  void DeleteBlob(std::int16_t blobID);

 private:
  // Offset of the entry with `blobID`, or of the end of the entries when it is not there.
  std::size_t Find(std::int16_t blobID, bool& found) const;
  // Offset of the end of the entries; `seen` tells whether one of them has `blobID`.
  std::size_t EndOfEntries(std::int16_t blobID, bool& seen) const;
  // Walks the entries, checking each against the area, until `stop` says so for an entry's ID;
  // answers the offset reached.
  template <class Stop>
  std::size_t Walk(Stop stop) const;

  std::span<std::uint8_t> data_;
};

}  // namespace estampo
