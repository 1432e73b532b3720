// TABSDiskBlobStore: the blob values of one table on the pages of a page cache, for one session.
//
// A value is turned into its stored bytes by the compressed blob stream under the field's block
// size, algorithm and mode. Stored bytes that fit (stored size + 24 < page data size) go into a
// shared blob page that the table's blob page index says has room (its value per page is the
// bytes taken by entries: header + stored bytes each), else into a new one; larger ones get a
// chain of pages of their own with a page directory (blob_reference.h has the layouts). An
// empty value is stored as no blob (reference -1).
//
// Every change stays in the session's pages until the caller applies or cancels them; callers
// serialise their use of one store as they do the table's other changes. Damaged pages raise
// "Cannot read BLOB field value" (20162) and a damaged stream the stream's decompression
// errors; nothing reads outside a page, and a damaged chain frees no page that is not its own.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/storage/blob/blob_reference.h"
#include "engine/storage/btree/btree_page_index.h"
#include "engine/storage/codec/compressed_blob_stream.h"
#include "engine/storage/codec/compression.h"
#include "engine/storage/page/page_manager.h"
#include "engine/storage/stream/abs_stream.h"
#include "engine/storage/stream/memory_allocator.h"

namespace estampo {

// How a blob field stores its values: the field's block size, compression algorithm and mode.
struct TABSBlobFormat {
  std::int32_t BlockSize = kDefaultBLOBBlockSize;
  std::uint8_t CompressionAlgorithm = acaNone;
  std::uint8_t CompressionMode = 0;
};

// The stream descriptor of a stored value: the field's format with the block count and value
// size its entry header records (a zeroed header: no value yet).
TABSBLOBDescriptor Descriptor(const TABSBlobFormat& format, const TABSBlobEntryHeader& header);

class TABSDiskBlobStore {
 public:
  // `blobPageIndex` is the table's blob page index, opened over the same session's pages.
  TABSDiskBlobStore(TABSPageManager& pageManager, int sessionID, std::int32_t tableID,
                    TABSBTreeBlobPageIndex& blobPageIndex);

  // Stores a value and answers its reference (kNoBlob for an empty value).
  TABSPageItemID WriteBlob(std::span<const std::uint8_t> value, const TABSBlobFormat& format);
  // The value a reference names; empty for no blob.
  TABSByteBuffer ReadBlob(const TABSPageItemID& ref, const TABSBlobFormat& format);
  // Deletes the old value, stores the new one and answers its reference.
  TABSPageItemID UpdateBlob(const TABSPageItemID& oldRef, std::span<const std::uint8_t> value,
                            const TABSBlobFormat& format);
  // Frees the value's space: its entry (and the shared page when it empties) or its chain.
  void DeleteBlob(const TABSPageItemID& ref);

  // Stream forms, so that a large value never lies whole in memory beyond the pages it takes:
  // WriteStoredBlob stores the stored bytes a stream holds (from offset 0) under the
  // descriptor's NumBlocks and UncompressedSize (kNoBlob for no bytes or an empty value);
  // ReadStoredBlobInto appends a value's stored bytes to `out` page by page and answers its
  // entry header (zeroed for no blob). A stream shorter than it says raises "Cannot read BLOB
  // field value" (20291).
  TABSPageItemID WriteStoredBlob(TABSStream& stored, const TABSBLOBDescriptor& descriptor);
  TABSBlobEntryHeader ReadStoredBlobInto(const TABSPageItemID& ref, TABSStream& out);

  // The stored bytes and entry header a reference names, as they lie on the pages.
  struct StoredBlob {
    TABSBlobEntryHeader Header;
    TABSByteBuffer Stored;
  };
  StoredBlob ReadStoredBlob(const TABSPageItemID& ref);
  // The pages a stored value lies on: its shared page, or every page of its chain (data and
  // directory pages); none for no blob. A damaged value raises as reading it does.
  std::vector<std::int32_t> PagesOf(const TABSPageItemID& ref);

 private:
  struct Chain;

  TABSPageItemID WriteSmall(std::span<const std::uint8_t> stored,
                            const TABSBLOBDescriptor& descriptor);
  // Fills the destination with the next stored bytes.
  using StoredSource = std::function<void(std::span<std::uint8_t> destination)>;
  TABSPageItemID WriteChained(std::int64_t storedSize, const StoredSource& source,
                              const TABSBLOBDescriptor& descriptor);
  // Visits the stored bytes of a chain in order, one data page at a time.
  void ForEachStoredPart(const Chain& chain,
                         const std::function<void(std::span<const std::uint8_t>)>& visit);
  StoredBlob ReadSmall(const TABSPageItemID& ref);
  Chain ReadChain(std::int32_t firstPageNo);
  void DeleteSmall(const TABSPageItemID& ref);
  // The kind of a reference, settled for item number 255 by reading the page.
  TABSBlobKind KindOf(const TABSPageItemID& ref);
  TABSPage* GetBlobPage(std::int32_t pageNo);
  TABSPage* AddBlobPage();
  int DataSize() const { return pageManager_.PageDataSize(); }

  TABSPageManager& pageManager_;
  int sessionID_;
  std::int32_t tableID_;
  TABSBTreeBlobPageIndex& index_;
};

}  // namespace estampo
