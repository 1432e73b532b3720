/*
 * Stores, reads and frees one table's blob values on cached pages. A write encodes the value and
 * then places its stored bytes either as an entry in a shared page found through the blob page
 * index, or across fresh pages laid out by PlanChainedBlob. Reads and deletes first settle the
 * reference's kind. For chains, ReadChain then rebuilds and checks the page list before any data
 * page is used. Every existing page is fetched through GetBlobPage, which checks that it is this
 * table's blob page, and is given back through HeldPage or PutAll even when a step raises.
 */
#include "engine/storage/blob/blob_store.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/blob/small_blob_page.h"
#include "engine/storage/codec/compressed_blob_stream.h"
#include "engine/storage/page/held_page.h"
#include "engine/storage/page/page_types.h"

namespace estampo {
namespace {

// Every inconsistency found in the pages raises this one error, 20162.
[[noreturn]] void RaiseDamaged() { throw EABSException(20162, "Cannot read BLOB field value"); }

// Bytes a blob takes in a shared page, as the blob page index counts them.
int SharedEntrySize(std::size_t storedSize) {
  // The 22-byte entry header plus the stored bytes; e.g. 100 stored bytes count as 122.
  return static_cast<int>(kBlobEntryHeaderSize + storedSize);
}

}  // namespace

TABSBLOBDescriptor Descriptor(const TABSBlobFormat& format, const TABSBlobEntryHeader& header) {
  TABSBLOBDescriptor descriptor;
  descriptor.BlockSize = format.BlockSize;
  descriptor.CompressionAlgorithm = format.CompressionAlgorithm;
  descriptor.CompressionMode = format.CompressionMode;
  descriptor.NumBlocks = header.BlockCount;
  descriptor.UncompressedSize = header.UncompressedSize;
  return descriptor;
}

// A page held from the cache, given back when it goes out of scope (also when a read raises).
// The pages of a chained blob as its first page and directory name them.
struct TABSDiskBlobStore::Chain {
  // Read from the first page and checked by ReadChain against the layout PlanChainedBlob gives for
  // its StoredSize.
  TABSBlobEntryHeader Header;
  // In directory order; ReadChain makes sure the first is the chain's first page.
  std::vector<std::int32_t> DataPages;
  // Pages holding only directory bytes, after the last data page.
  std::vector<std::int32_t> DirectoryOnlyPages;
};

TABSDiskBlobStore::TABSDiskBlobStore(TABSPageManager& pageManager, int sessionID,
                                     std::int32_t tableID, TABSBTreeBlobPageIndex& blobPageIndex)
    : pageManager_(pageManager), sessionID_(sessionID), tableID_(tableID), index_(blobPageIndex) {}

// Page numbers 0 and below are never blob pages, since 0 and -1 mean no blob. A page of another
// type or table, or one with too small a data area, is given back before raising. The caller
// therefore owns, and must put back, only the pages this returns.
TABSPage* TABSDiskBlobStore::GetBlobPage(std::int32_t pageNo) {
  if (pageNo <= 0) RaiseDamaged();
  // The type is checked here, for cached and fresh pages alike: another kind is damage.
  TABSPage* page = pageManager_.GetPage(sessionID_, pageNo, kAnyPageType, true);
  if (page->PageType() != ptTableBlob || page->TableID() != tableID_ ||
      page->DataSize() < static_cast<std::size_t>(DataSize())) {
    pageManager_.PutPage(page);
    RaiseDamaged();
  }
  return page;
}

// NextPageNo -1 marks the end of a directory link; the data area starts with no leftover bytes.
TABSPage* TABSDiskBlobStore::AddBlobPage() {
  TABSPage* page = pageManager_.AddPage(sessionID_, ptTableBlob);
  page->SetTableID(tableID_);
  page->SetNextPageNo(-1);
  std::memset(page->Data(), 0, page->DataSize());
  return page;
}

TABSPageItemID TABSDiskBlobStore::WriteBlob(std::span<const std::uint8_t> value,
                                            const TABSBlobFormat& format) {
  if (value.empty()) return kNoBlob;
  // The descriptor starts from the format with zeroed counts and goes to the encoder. NumBlocks is
  // only checked after encoding.
  TABSBLOBDescriptor descriptor = Descriptor(format, {});
  const TABSByteBuffer stored = TABSCompressedBLOBStream::Encode(value, descriptor);
  // The entry header keeps the block count as an i32, so a larger count cannot be recorded.
  if (descriptor.NumBlocks > std::numeric_limits<std::int32_t>::max()) {
    throw EABSException(20248, "Invalid blob field size");
  }
  // With a 4096-byte data area, 4071 stored bytes still share a page (4071 + 24 < 4096), while
  // 4072 take a chain.
  if (FitsInSharedBlobPage(static_cast<std::int64_t>(stored.size()), DataSize())) {
    return WriteSmall(stored, descriptor);
  }
  return WriteChained(
      static_cast<std::int64_t>(stored.size()),
      [at = std::size_t{0}, &stored](std::span<std::uint8_t> destination) mutable {
        std::memcpy(destination.data(), stored.data() + at, destination.size());
        at += destination.size();
      },
      descriptor);
}

TABSPageItemID TABSDiskBlobStore::WriteStoredBlob(TABSStream& stored,
                                                  const TABSBLOBDescriptor& descriptor) {
  // The stream is rewound below, so the stored bytes always come from offset 0 whatever its
  // position.
  const std::int64_t size = stored.Size();
  if (size == 0 || descriptor.UncompressedSize == 0) return kNoBlob;
  if (descriptor.NumBlocks > std::numeric_limits<std::int32_t>::max()) {
    throw EABSException(20248, "Invalid blob field size");
  }
  stored.SetPosition(0);
  // A short read raises 20291 rather than storing bytes the stream never gave.
  auto read = [&stored](std::span<std::uint8_t> destination) {
    const auto wanted = static_cast<std::int64_t>(destination.size());
    if (stored.Read(destination.data(), wanted) != wanted) {
      throw EABSException(20291, "Cannot read BLOB field value");
    }
  };
  // A small value is read whole, which one page bounds; a chained one is copied from the stream
  // run by run straight into its pages.
  if (FitsInSharedBlobPage(size, DataSize())) {
    TABSByteBuffer bytes(static_cast<std::size_t>(size));
    read(bytes);
    return WriteSmall(bytes, descriptor);
  }
  return WriteChained(size, read, descriptor);
}

TABSPageItemID TABSDiskBlobStore::WriteSmall(std::span<const std::uint8_t> stored,
                                             const TABSBLOBDescriptor& descriptor) {
  const int needed = SharedEntrySize(stored.size());
  // -1 means no shared page has `needed` bytes free, so a new page is taken, with nothing counted
  // as taken on it yet.
  std::int32_t pageNo = index_.FindPageForNewBlob(needed, DataSize());
  const int taken = pageNo == -1 ? 0 : index_.GetBlobPageAllocatedSpace(pageNo);
  // A new page's number is known only once it is taken, hence the read back.
  HeldPage page(pageManager_, pageNo == -1 ? AddBlobPage() : GetBlobPage(pageNo));
  pageNo = page->FPageNo;
  TABSSmallBlobPage blobs({page->Data(), static_cast<std::size_t>(DataSize())});
  const std::int16_t id = blobs.AddBlob(stored, static_cast<std::int32_t>(descriptor.NumBlocks),
                                        descriptor.UncompressedSize, taken);
  // The index is updated only after the entry is in the page, so a raising AddBlob leaves the
  // index's count as it was.
  page.MarkDirty();
  index_.AddBlob(pageNo, needed);
  // The ID becomes the item number by an int16 to uint16 cast, so -1 would read as the chained
  // marker 0xFFFF.
  return {pageNo, static_cast<std::uint16_t>(id)};
}

TABSPageItemID TABSDiskBlobStore::WriteChained(std::int64_t storedSize, const StoredSource& source,
                                               const TABSBLOBDescriptor& descriptor) {
  const int d = DataSize();
  // Takes every page, writes the first page's header and locator, then lays the stored bytes and
  // the directory as one run over the data areas.
  const TABSChainedBlobPlan plan = PlanChainedBlob(storedSize, d);
  std::vector<std::int32_t> dataPages;
  std::vector<TABSPage*> pages;
  // Pages are given back however the write ends; a failed one is cancelled with the session.
  struct PutAll {
    TABSPageManager& manager;
    std::vector<TABSPage*>& pages;
    // Puts back every page taken, once each, when WriteChained returns or raises.
    ~PutAll() {
      for (TABSPage* page : pages) manager.PutPage(page);
    }
  } putAll{pageManager_, pages};
  // Every page is taken first so that the first page can name the directory's page.
  for (int i = 0; i < plan.DataPageCount + plan.ExtraDirectoryPages; ++i) {
    pages.push_back(AddBlobPage());
    // The first DataPageCount pages hold data; the rest hold only directory bytes.
    if (i < plan.DataPageCount) dataPages.push_back(pages.back()->FPageNo);
  }
  TABSPage* first = pages.front();
  // BlobID is 0 here; a chain is named by the 0xFFFF item number, not by this ID.
  EncodeBlobEntryHeader(
      {0, static_cast<std::int32_t>(descriptor.NumBlocks), storedSize, descriptor.UncompressedSize},
      first->Data());
  // With no room in the last data page, the directory starts in the first page after the data
  // pages, at offset 0.
  const std::int32_t directoryPageNo =
      plan.DirectoryInLastDataPage ? dataPages.back() : pages[plan.DataPageCount]->FPageNo;
  EncodeChainedBlobLocator({directoryPageNo, plan.DirectoryOffset, plan.DataPageCount},
                           first->Data() + kBlobEntryHeaderSize);

  // Stored bytes, then the directory, as one run over the pages' data areas.
  TABSByteBuffer directory(4 * dataPages.size());
  // Each data page number takes 4 little-endian bytes, in page order, the first being the chain's
  // first page.
  for (std::size_t i = 0; i < dataPages.size(); ++i) StoreLE(&directory[4 * i], dataPages[i]);
  std::size_t pageIndex = 0, offset = kChainedBlobDataOffset;
  // The next run of free bytes, at most `wanted` long, in the current or the next page.
  auto take = [&](std::uint64_t wanted) {
    // A page is left only when a run is asked for after it is full, so a run never spans two
    // pages.
    if (offset == static_cast<std::size_t>(d)) ++pageIndex, offset = 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, d - offset));
    const std::span<std::uint8_t> run(pages[pageIndex]->Data() + offset, n);
    offset += n;
    return run;
  };
  auto put = [&](std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const std::span<std::uint8_t> run = take(bytes.size());
      std::memcpy(run.data(), bytes.data(), run.size());
      bytes = bytes.subspan(run.size());
    }
  };
  // Trace with d = 1000 and 2500 stored bytes: runs of 968 (page 1 from offset 32), 1000 (page 2)
  // and 532 (page 3).
  for (std::int64_t left = storedSize; left > 0;) {
    const std::span<std::uint8_t> run = take(static_cast<std::uint64_t>(left));
    source(run);
    left -= static_cast<std::int64_t>(run.size());
  }
  // When the last data page is full, `offset` stands at d. Moving on here makes the link loop
  // start at the directory's first page, so data pages keep NextPageNo -1.
  if (!plan.DirectoryInLastDataPage) ++pageIndex, offset = 0;
  // Directory pages after the first one it starts in are linked through NextPageNo.
  for (std::size_t i = pageIndex; i + 1 < pages.size(); ++i)
    pages[i]->SetNextPageNo(pages[i + 1]->FPageNo);
  put(directory);
  return {first->FPageNo, kChainedBlobItemNo};
}

TABSDiskBlobStore::StoredBlob TABSDiskBlobStore::ReadSmall(const TABSPageItemID& ref) {
  HeldPage page(pageManager_, GetBlobPage(ref.PageNo));
  TABSSmallBlobPage blobs({page->Data(), static_cast<std::size_t>(DataSize())});
  const TABSSmallBlobPage::Entry entry = blobs.ReadBlob(static_cast<std::int16_t>(ref.ItemNo));
  // The stored bytes are copied out because the entry's span points into the page, which is put
  // back when this returns.
  return {entry.header, {entry.stored.begin(), entry.stored.end()}};
}

// Rebuilds a chain's page list, raising 20162 unless it matches exactly what WriteChained writes
// for the recorded size.
TABSDiskBlobStore::Chain TABSDiskBlobStore::ReadChain(std::int32_t firstPageNo) {
  const int d = DataSize();
  Chain chain;
  TABSChainedBlobLocator locator;
  {
    HeldPage first(pageManager_, GetBlobPage(firstPageNo));
    chain.Header = DecodeBlobEntryHeader(first->Data());
    locator = DecodeChainedBlobLocator(first->Data() + kBlobEntryHeaderSize);
  }
  // The header and locator must describe exactly the layout a write of that size produces.
  if (chain.Header.StoredSize < 0 || chain.Header.UncompressedSize < 0 ||
      FitsInSharedBlobPage(chain.Header.StoredSize, d) ||
      chain.Header.StoredSize > std::int64_t{pageManager_.GetPageCount()} * d) {
    // A size that would fit a shared page is never chained, and one beyond every page of the file
    // cannot be laid out.
    RaiseDamaged();
  }
  const TABSChainedBlobPlan plan = PlanChainedBlob(chain.Header.StoredSize, d);
  // Only page count and offset are compared here; the directory's page is checked as it is read.
  if (locator.DataPageCount != plan.DataPageCount ||
      locator.DirectoryOffset != plan.DirectoryOffset) {
    RaiseDamaged();
  }
  // Read the directory: DataPageCount page numbers from the locator on, through NextPageNo.
  TABSByteBuffer directory;
  std::int32_t pageNo = locator.DirectoryPageNo;
  std::size_t offset = locator.DirectoryOffset;
  std::vector<std::int32_t> directoryPages;
  // Each page comes through GetBlobPage, so a NextPageNo of -1 or a foreign page raises.
  while (directory.size() < 4 * static_cast<std::size_t>(plan.DataPageCount)) {
    // At most ExtraDirectoryPages + 1 pages are read, so a NextPageNo cycle cannot loop forever.
    if (static_cast<int>(directoryPages.size()) > plan.ExtraDirectoryPages) RaiseDamaged();
    HeldPage page(pageManager_, GetBlobPage(pageNo));
    directoryPages.push_back(pageNo);
    const std::size_t n =
        std::min(4 * static_cast<std::size_t>(plan.DataPageCount) - directory.size(),
                 static_cast<std::size_t>(d) - offset);
    directory.insert(directory.end(), page->Data() + offset, page->Data() + offset + n);
    pageNo = page->NextPageNo();
    offset = 0;
  }
  for (std::size_t i = 0; i < directory.size(); i += 4)
    chain.DataPages.push_back(LoadLE<std::int32_t>(&directory[i]));
  // The directory must name the first page first, as WriteChained writes it.
  if (chain.DataPages.front() != firstPageNo) RaiseDamaged();
  // When the plan puts the directory in the last data page, it must start in that page.
  if (plan.DirectoryInLastDataPage && directoryPages.front() != chain.DataPages.back())
    RaiseDamaged();
  // Leaving out the last data page when the directory starts there keeps only pages that hold
  // nothing but directory bytes.
  const std::size_t firstExtra = plan.DirectoryInLastDataPage ? 1 : 0;
  chain.DirectoryOnlyPages.assign(directoryPages.begin() + firstExtra, directoryPages.end());
  // A page named twice would be freed twice.
  std::vector<std::int32_t> all = chain.DataPages;
  all.insert(all.end(), chain.DirectoryOnlyPages.begin(), chain.DirectoryOnlyPages.end());
  std::sort(all.begin(), all.end());
  if (std::adjacent_find(all.begin(), all.end()) != all.end()) RaiseDamaged();
  return chain;
}

// 0xFFFF is always chained and any item number but 255 is small; only 255 reads the page. Each way
// is tried by reading the blob fully and dropping the result, so a 255 reference costs one more
// read.
TABSBlobKind TABSDiskBlobStore::KindOf(const TABSPageItemID& ref) {
  if (ref.ItemNo == kChainedBlobItemNo) return TABSBlobKind::Chained;
  if (ref.ItemNo != kAmbiguousBlobItemNo) return TABSBlobKind::Small;
  TABSBlobKind first;
  {
    HeldPage page(pageManager_, GetBlobPage(ref.PageNo));
    first = ChooseItem255Kind(page->Data(), DataSize());
  }
  // Whichever way reads the page soundly; the first way's error when neither does.
  auto readsAs = [&](TABSBlobKind kind) {
    if (kind == TABSBlobKind::Chained) {
      ReadChain(ref.PageNo);
    } else {
      ReadSmall(ref);
    }
  };
  try {
    readsAs(first);
    return first;
  } catch (const EABSException&) {
    const TABSBlobKind other =
        first == TABSBlobKind::Chained ? TABSBlobKind::Small : TABSBlobKind::Chained;
    try {
      readsAs(other);
      return other;
    } catch (const EABSException&) {
    }
    throw;
  }
}

TABSDiskBlobStore::StoredBlob TABSDiskBlobStore::ReadStoredBlob(const TABSPageItemID& ref) {
  // No page is read for no blob; a zeroed header and no bytes are answered.
  if (IsNoBlob(ref)) return {};
  if (KindOf(ref) == TABSBlobKind::Small) return ReadSmall(ref);
  const Chain chain = ReadChain(ref.PageNo);
  StoredBlob blob{chain.Header, {}};
  // ReadChain capped StoredSize at the file's page count times d, which bounds this reservation.
  blob.Stored.reserve(static_cast<std::size_t>(chain.Header.StoredSize));
  ForEachStoredPart(chain, [&](std::span<const std::uint8_t> part) {
    blob.Stored.insert(blob.Stored.end(), part.begin(), part.end());
  });
  return blob;
}

// Visits at most StoredSize bytes, from offset 32 in the first page and from 0 after it. E.g. d =
// 1000 and 2500 bytes give parts of 968, 1000 and 532. Each page is held only while its part is
// visited, so `visit` must not keep the span.
void TABSDiskBlobStore::ForEachStoredPart(
    const Chain& chain, const std::function<void(std::span<const std::uint8_t>)>& visit) {
  const auto d = static_cast<std::size_t>(DataSize());
  const auto size = static_cast<std::size_t>(chain.Header.StoredSize);
  std::size_t at = 0;
  for (std::size_t i = 0; i < chain.DataPages.size() && at < size; ++i) {
    HeldPage page(pageManager_, GetBlobPage(chain.DataPages[i]));
    const std::size_t from = i == 0 ? kChainedBlobDataOffset : 0;
    const std::size_t n = std::min(size - at, d - from);
    visit({page->Data() + from, n});
    at += n;
  }
}

// Nothing goes to `out` for no blob. A chained value is written part by part, so memory holds one
// page at a time; if a read raises midway, `out` keeps the parts already written.
TABSBlobEntryHeader TABSDiskBlobStore::ReadStoredBlobInto(const TABSPageItemID& ref,
                                                          TABSStream& out) {
  if (IsNoBlob(ref)) return {};
  if (KindOf(ref) == TABSBlobKind::Small) {
    const StoredBlob blob = ReadSmall(ref);
    out.Write(blob.Stored.data(), static_cast<std::int64_t>(blob.Stored.size()));
    return blob.Header;
  }
  const Chain chain = ReadChain(ref.PageNo);
  ForEachStoredPart(chain, [&](std::span<const std::uint8_t> part) {
    out.Write(part.data(), static_cast<std::int64_t>(part.size()));
  });
  return chain.Header;
}

std::vector<std::int32_t> TABSDiskBlobStore::PagesOf(const TABSPageItemID& ref) {
  if (IsNoBlob(ref)) return {};
  if (KindOf(ref) == TABSBlobKind::Small) {
    // The entry is read only to check that it exists on its page.
    ReadSmall(ref);
    return {ref.PageNo};
  }
  Chain chain = ReadChain(ref.PageNo);
  chain.DataPages.insert(chain.DataPages.end(), chain.DirectoryOnlyPages.begin(),
                         chain.DirectoryOnlyPages.end());
  return chain.DataPages;
}

TABSByteBuffer TABSDiskBlobStore::ReadBlob(const TABSPageItemID& ref,
                                           const TABSBlobFormat& format) {
  if (IsNoBlob(ref)) return {};
  // The entry header's block count and uncompressed size, joined with the field's format, make the
  // descriptor the stream decodes with.
  StoredBlob blob = ReadStoredBlob(ref);
  const TABSBLOBDescriptor descriptor = Descriptor(format, blob.Header);
  TABSCompressedBLOBStream stream(blob.Stored, descriptor);
  // Uncompressed stored bytes are the value itself (the stream checked their size).
  if (descriptor.CompressionAlgorithm == acaNone) return std::move(blob.Stored);
  return stream.ReadAll();
}

void TABSDiskBlobStore::DeleteSmall(const TABSPageItemID& ref) {
  bool empty = false;
  int size = 0;
  {
    // The entry's size is taken before it is deleted, and the page is put back before the index
    // and page manager are called.
    HeldPage page(pageManager_, GetBlobPage(ref.PageNo));
    TABSSmallBlobPage blobs({page->Data(), static_cast<std::size_t>(DataSize())});
    const std::int16_t id = static_cast<std::int16_t>(ref.ItemNo);
    size = SharedEntrySize(blobs.ReadBlob(id).stored.size());
    blobs.DeleteBlob(id);
    page.MarkDirty();
    empty = blobs.GetBlobCount() == 0;
  }
  // The decrease is capped at what the index counts for the page. E.g. with 50 counted, a 72-byte
  // entry drops 50, and with nothing counted the index is not called.
  const int taken = index_.GetBlobPageAllocatedSpace(ref.PageNo);
  if (!empty) {
    if (taken > 0) index_.DeleteBlob(ref.PageNo, std::min(size, taken));
    return;
  }
  // An empty page goes, and with it its entry whatever the index counted for it.
  pageManager_.RemovePage(sessionID_, ref.PageNo);
  if (taken > 0) index_.DeleteBlob(ref.PageNo, taken);
}

void TABSDiskBlobStore::DeleteBlob(const TABSPageItemID& ref) {
  if (IsNoBlob(ref)) return;
  if (KindOf(ref) == TABSBlobKind::Small) {
    DeleteSmall(ref);
    return;
  }
  const Chain chain = ReadChain(ref.PageNo);
  // A damaged directory must not free pages that are not this table's blob pages.
  for (std::int32_t pageNo : chain.DataPages) HeldPage page(pageManager_, GetBlobPage(pageNo));
  for (std::int32_t pageNo : chain.DataPages) pageManager_.RemovePage(sessionID_, pageNo);
  for (std::int32_t pageNo : chain.DirectoryOnlyPages) pageManager_.RemovePage(sessionID_, pageNo);
}

TABSPageItemID TABSDiskBlobStore::UpdateBlob(const TABSPageItemID& oldRef,
                                             std::span<const std::uint8_t> value,
                                             const TABSBlobFormat& format) {
  // The old value goes first, so its freed space may take the new one. An empty new value just
  // deletes and answers kNoBlob. If the write raises, the delete stays among the session's
  // changes.
  DeleteBlob(oldRef);
  return WriteBlob(value, format);
}

}  // namespace estampo
