/*
 * Implements an internal file as a chain of same-type pages reached through the page manager under
 * a session. The first page carries the 10-byte header, and the stored (possibly compressed) bytes
 * run on through the chain. WriteFile compresses the data, has SetFileSize grow or trim the chain
 * and rewrite the header, then copies the stored bytes page by page. ReadContent walks the chain,
 * checks the header and every link, gathers the stored bytes, and decompresses them, consulting a
 * small per-thread cache of recent results. CheckLink and CheckHeader share a cached page count
 * that is refreshed only when a value looks out of range. The public operations that need an
 * existing file call RequireStartPage first and raise 30389 on a closed handle.
 */
#include "engine/storage/database/transacted_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/database/internal_file_layout.h"
#include "engine/storage/page/disk_page_manager.h"
#include "engine/storage/page/held_page.h"

namespace estampo {
namespace {

// The contents this thread decompressed last, by their stored form. A table's definitions are
// read and decompressed at every open of the table, and the settings store opens the database
// again for each operation: the same few blocks would be inflated over and over. The result is
// a function of the algorithm, the stored bytes and the size the header announces, so a block
// equal in all three has the same content; only contents that decompressed are kept.
class DecompressedContents {
 public:
  // Algorithm and size are compared before the stored bytes, so the byte-by-byte comparison runs
  // only on plausible matches.
  const std::vector<std::uint8_t>* Find(int algorithm, std::size_t size,
                                        const std::vector<std::uint8_t>& stored) const {
    for (const Entry& entry : entries_) {
      if (entry.algorithm == algorithm && entry.plain.size() == size && entry.stored == stored)
        return &entry.plain;
    }
    return nullptr;
  }
  void Keep(int algorithm, const std::vector<std::uint8_t>& stored,
            const std::vector<std::uint8_t>& plain) {
    // Definitions are small; a large content is not worth the memory.
    if (plain.size() > kLargestKept) return;
    // This is a ring of four slots: the fifth content kept overwrites slot 0, the oldest.
    entries_[next_] = {algorithm, stored, plain};
    next_ = (next_ + 1) % entries_.size();
  }

 private:
  static constexpr std::size_t kLargestKept = 64 * 1024;
  struct Entry {
    int algorithm = -1;
    std::vector<std::uint8_t> stored;
    std::vector<std::uint8_t> plain;
  };
  // Empty slots carry algorithm -1. A header algorithm is a byte (0 to 255), so an empty slot
  // never matches.
  std::array<Entry, 4> entries_;
  std::size_t next_ = 0;
};

// Each thread has its own cache, so no locking is needed around Find and Keep.
thread_local DecompressedContents decompressedContents;

// Writes the header at the start of a file's first page: its size, stored bytes and algorithm.
void WriteFileHeader(TABSPage& page, std::int32_t storedSize, std::int32_t decompressedSize,
                     std::uint8_t algorithm) {
  std::uint8_t* data = page.Data();
  // Byte 0 records where the file bytes start, which is always 10 here.
  data[0] = kInternalFileHeaderSize;
  StoreLE(data + 1, storedSize);
  StoreLE(data + 5, decompressedSize);
  data[9] = algorithm;
  // The page is marked dirty here, so callers of WriteFileHeader need not mark it themselves.
  page.FIsDirty = true;
}

}  // namespace

TABSInternalDBTransactedAccessFile::TABSInternalDBTransactedAccessFile(TABSPageManager& pageManager,
                                                                       std::uint16_t pageTypeID)
    : FPageManager(pageManager), FPageTypeID(pageTypeID) {}

void TABSInternalDBTransactedAccessFile::RequireStartPage(const char* operation) const {
  if (FStartPageNo < 0) {
    throw EABSException(30389, "Cannot perform this operation (%s) on closed internal file",
                        {operation});
  }
}

void TABSInternalDBTransactedAccessFile::CreateFile(int sessionID) {
  // A handle that already has a start page refers to an existing file.
  if (FStartPageNo >= 0) {
    throw EABSException(30383, "Cannot create internal file. File already exists. StartPageNo=%d",
                        {FStartPageNo});
  }
  HeldPage page(FPageManager, FPageManager.AddPage(sessionID, FPageTypeID));
  // The new page is the whole chain: no next page, and a header for an empty, uncompressed
  // content.
  page->SetNextPageNo(-1);
  WriteFileHeader(*page.get(), 0, 0, acaNone);
  FStartPageNo = page->FPageNo;
}

std::vector<std::int32_t> TABSInternalDBTransactedAccessFile::ChainPages(int sessionID,
                                                                         std::int64_t limit,
                                                                         bool synchronizeAllowed) {
  std::vector<std::int32_t> pages;
  std::int32_t pageNo = FStartPageNo;
  // A negative limit walks the chain to its end.
  while (pageNo != -1 && (limit < 0 || static_cast<std::int64_t>(pages.size()) < limit)) {
    // The link is checked before the page is added, so a page already seen in the chain is caught
    // as a loop.
    CheckLink(pageNo, pages);
    pages.push_back(pageNo);
    HeldPage page(FPageManager,
                  FPageManager.GetPage(sessionID, pageNo, FPageTypeID, synchronizeAllowed));
    pageNo = page->NextPageNo();
  }
  return pages;
}

std::int64_t TABSInternalDBTransactedAccessFile::KnownPageCount() {
  // The count is fetched lazily, and -1 means it has not been fetched yet.
  if (FKnownPageCount < 0) FKnownPageCount = FPageManager.GetLastKnownPageCount();
  return FKnownPageCount;
}

void TABSInternalDBTransactedAccessFile::CheckLink(std::int32_t pageNo,
                                                   const std::vector<std::int32_t>& pages) {
  // The cached count is refreshed only when a link looks out of range, since the database may have
  // grown since. For example, with 100 pages cached and a link to page 120, the count is re-read,
  // and the call throws only if page 120 is still beyond it. A chain as long as the page count
  // must contain a loop.
  if (pageNo >= KnownPageCount() || static_cast<std::int64_t>(pages.size()) >= FKnownPageCount) {
    FKnownPageCount = FPageManager.GetPageCount();
  }
  // A link outside the file, or one that loops back, is a damaged chain.
  if (pageNo < 0 || pageNo >= FKnownPageCount ||
      static_cast<std::int64_t>(pages.size()) >= FKnownPageCount ||
      std::find(pages.begin(), pages.end(), pageNo) != pages.end()) {
    throw EABSException(20300,
                        "Error getting %d-th table file page. Probably database is corrupted "
                        "and needs repair.",
                        {static_cast<std::int64_t>(pages.size())});
  }
}

void TABSInternalDBTransactedAccessFile::DeleteFile(int sessionID, std::int32_t startPageNo) {
  // The start page comes from the argument, so a closed handle can delete a file. The whole chain
  // is read before any page is removed, so every link is known before its page goes.
  FStartPageNo = startPageNo;
  for (const std::int32_t pageNo : ChainPages(sessionID, -1, true)) {
    FPageManager.RemovePage(sessionID, pageNo);
  }
  FStartPageNo = -1;
}

void TABSInternalDBTransactedAccessFile::InitFileHeader(int sessionID) {
  RequireStartPage("InitFileHeader");
  // CRC errors are ignored for this one read so a damaged first page can still be reset. The
  // previous setting is restored on both the success and the failure path.
  const bool ignore = FPageManager.IgnoreCRCErrors();
  FPageManager.SetIgnoreCRCErrors(true);
  TABSPage* raw = nullptr;
  try {
    raw = FPageManager.GetPage(sessionID, FStartPageNo, kAnyPageType, true);
  } catch (...) {
    FPageManager.SetIgnoreCRCErrors(ignore);
    throw;
  }
  FPageManager.SetIgnoreCRCErrors(ignore);
  HeldPage page(FPageManager, raw);
  // The page state survives InitHeader. The page type is forced to this file's type, and the
  // content is reset to empty.
  const std::int32_t state = page->PageState();
  page->InitHeader();
  page->SetPageState(state);
  page->SetPageType(FPageTypeID);
  WriteFileHeader(*page.get(), 0, 0, acaNone);
}

TABSInternalDBTransactedAccessFile::Header TABSInternalDBTransactedAccessFile::ReadHeader(
    int sessionID, bool synchronizeAllowed) {
  Header header{};
  {
    // The braces end the HeldPage before CheckHeader runs.
    HeldPage page(FPageManager,
                  FPageManager.GetPage(sessionID, FStartPageNo, FPageTypeID, synchronizeAllowed));
    header = {LoadLE<std::int32_t>(page->Data() + 1), LoadLE<std::int32_t>(page->Data() + 5),
              page->Data()[9]};
  }
  CheckHeader(header);
  return header;
}

void TABSInternalDBTransactedAccessFile::CheckHeader(const Header& header) {
  // The stored bytes must fit the pages the database has; plain contents are their stored
  // bytes. A compressed content's size is checked as it decompresses.
  const std::int64_t dataSize = FPageManager.PageDataSize();
  // Capacity is the whole database minus the header; for example, 100 pages of 4000 data bytes
  // give 399,990. It is written as a lambda so the second call sees a refreshed count.
  auto capacity = [&] { return KnownPageCount() * dataSize - kInternalFileHeaderSize; };
  // The count is refreshed at most once, and only when the stored size looks too big.
  if (header.storedSize > capacity()) FKnownPageCount = FPageManager.GetPageCount();
  std::string damage;
  if (header.storedSize < 0 || header.storedSize > capacity()) {
    damage = "stored size " + std::to_string(header.storedSize) + " outside the database file";
  } else if (header.decompressedSize < 0) {
    damage = "negative size " + std::to_string(header.decompressedSize);
  } else if (header.algorithm == acaNone && header.decompressedSize != header.storedSize) {
    damage = "size " + std::to_string(header.decompressedSize) + " differs from the stored size";
  }
  if (damage.empty()) return;
  throw EABSException(20189, "Table file decompression error. Possible table corruption (%s)",
                      {damage});
}

bool TABSInternalDBTransactedAccessFile::LockFile() {
  RequireStartPage("LockFile");
  // Only a disk page manager has byte locks; any other manager reports success.
  auto* disk = dynamic_cast<TABSDiskPageManager*>(&FPageManager);
  return disk == nullptr || disk->LockPageByte(FStartPageNo, 0);
}

bool TABSInternalDBTransactedAccessFile::UnlockFile() {
  RequireStartPage("UnlockFile");
  auto* disk = dynamic_cast<TABSDiskPageManager*>(&FPageManager);
  return disk == nullptr || disk->UnlockPageByte(FStartPageNo, 0);
}

std::int32_t TABSInternalDBTransactedAccessFile::GetSize(int sessionID) {
  RequireStartPage("GetSize");
  return ReadHeader(sessionID, true).decompressedSize;
}

// This returns the stored size, whereas GetSize returns the decompressed size.
std::int32_t TABSInternalDBTransactedAccessFile::GetFileSize(int sessionID) {
  RequireStartPage("GetSize");
  return ReadHeader(sessionID, true).storedSize;
}

void TABSInternalDBTransactedAccessFile::SetFileSize(int sessionID, std::int32_t newSize,
                                                     std::int32_t decompressedSize,
                                                     int compressionAlgorithm) {
  RequireStartPage("SetSize");
  const int dataSize = FPageManager.PageDataSize();
  // For example, with 4000 data bytes per page, a size of 7000 needs (7000 + 10 + 3999) / 4000 = 2
  // pages, and a size of 0 still needs 1.
  const std::int64_t needed = InternalFilePageCount(newSize, dataSize);
  std::vector<std::int32_t> chain = ChainPages(sessionID, -1, true);
  // The chain grows one page at a time, each new page linked after the current last one.
  while (static_cast<std::int64_t>(chain.size()) < needed) {
    HeldPage added(FPageManager, FPageManager.AddPage(sessionID, FPageTypeID));
    added->SetNextPageNo(-1);
    HeldPage last(FPageManager, FPageManager.GetPage(sessionID, chain.back(), FPageTypeID, true));
    last->SetNextPageNo(added->FPageNo);
    last.MarkDirty();
    chain.push_back(added->FPageNo);
  }
  // The chain is cut after page needed-1 before the surplus pages are removed. needed is at least
  // 1, so the first page always stays.
  if (static_cast<std::int64_t>(chain.size()) > needed) {
    HeldPage last(FPageManager,
                  FPageManager.GetPage(sessionID, chain[needed - 1], FPageTypeID, true));
    last->SetNextPageNo(-1);
    last.MarkDirty();
    for (std::size_t i = static_cast<std::size_t>(needed); i < chain.size(); ++i) {
      FPageManager.RemovePage(sessionID, chain[i]);
    }
  }
  // The header is written after the chain fits the new size.
  HeldPage first(FPageManager, FPageManager.GetPage(sessionID, FStartPageNo, FPageTypeID, true));
  WriteFileHeader(*first.get(), newSize, decompressedSize,
                  static_cast<std::uint8_t>(compressionAlgorithm));
}

void TABSInternalDBTransactedAccessFile::WriteFile(int sessionID, const void* buffer,
                                                   std::int32_t count, int algorithm,
                                                   int compressionLevel) {
  RequireStartPage("WriteFile");
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  const auto stored =
      CompressBuffer(algorithm, compressionLevel, bytes, static_cast<std::size_t>(count));
  // An empty result from CompressBuffer means compression failed.
  if (!stored) throw EABSException(20187, "Table file compression error");
  const auto storedSize = static_cast<std::int32_t>(stored->size());
  // The chain is resized first so the walk below covers exactly the pages the stored bytes need.
  SetFileSize(sessionID, storedSize, count, algorithm);
  const int dataSize = FPageManager.PageDataSize();
  std::int64_t copied = 0;
  for (const std::int32_t pageNo : ChainPages(sessionID, -1, true)) {
    HeldPage page(FPageManager, FPageManager.GetPage(sessionID, pageNo, FPageTypeID, true));
    // The first page loses 10 bytes to the header. With 4000 data bytes per page and 7000 stored
    // bytes, the first page takes 3990 and the second 3010.
    const int offset = copied == 0 ? kInternalFileHeaderSize : 0;
    const auto chunk =
        static_cast<std::size_t>(std::min<std::int64_t>(dataSize - offset, storedSize - copied));
    std::copy_n(stored->data() + copied, chunk, page->Data() + offset);
    page.MarkDirty();
    copied += static_cast<std::int64_t>(chunk);
  }
}

void TABSInternalDBTransactedAccessFile::ReadFile(int sessionID, void* buffer, std::int32_t count,
                                                  bool synchronizeAllowed) {
  RequireStartPage("ReadFile");
  // The whole content is read; ReadContent has already rejected a count above the decompressed
  // size or below zero.
  const std::vector<std::uint8_t> content = ReadContent(sessionID, synchronizeAllowed, count);
  std::copy_n(content.data(), count, static_cast<std::uint8_t*>(buffer));
}

std::vector<std::uint8_t> TABSInternalDBTransactedAccessFile::ReadAll(int sessionID,
                                                                      bool synchronizeAllowed) {
  RequireStartPage("ReadFile");
  return ReadContent(sessionID, synchronizeAllowed, std::nullopt);
}

std::vector<std::uint8_t> TABSInternalDBTransactedAccessFile::ReadContent(
    int sessionID, bool synchronizeAllowed, std::optional<std::int32_t> count) {
  const int dataSize = FPageManager.PageDataSize();
  Header header{};
  std::vector<std::uint8_t> stored;
  std::int64_t copied = 0;
  // Starting at 1 makes the loop read the first page, and the header then sets the real page
  // count.
  std::int64_t needed = 1;  // pages, known from the header on the first page
  std::vector<std::int32_t> pages;
  for (std::int32_t pageNo = FStartPageNo;
       pageNo != -1 && static_cast<std::int64_t>(pages.size()) < needed;) {
    CheckLink(pageNo, pages);
    pages.push_back(pageNo);
    HeldPage page(FPageManager,
                  FPageManager.GetPage(sessionID, pageNo, FPageTypeID, synchronizeAllowed));
    const bool first = pages.size() == 1;
    if (first) {
      header = {LoadLE<std::int32_t>(page->Data() + 1), LoadLE<std::int32_t>(page->Data() + 5),
                page->Data()[9]};
      CheckHeader(header);
      // This check applies only to ReadFile; ReadAll passes no count.
      if (count && (*count > header.decompressedSize || *count < 0)) {
        throw EABSException(30387, "Cannot read internal file. FileSize=%d. ReadSize=%d",
                            {header.decompressedSize, *count});
      }
      stored.resize(static_cast<std::size_t>(header.storedSize));
      needed = InternalFilePageCount(header.storedSize, dataSize);
    }
    const int offset = first ? kInternalFileHeaderSize : 0;
    const auto chunk = static_cast<std::size_t>(
        std::min<std::int64_t>(dataSize - offset, header.storedSize - copied));
    // When copied reaches the stored size, chunk becomes 0, so a chain longer than the header
    // announces adds nothing.
    std::copy_n(page->Data() + offset, chunk, stored.data() + copied);
    copied += static_cast<std::int64_t>(chunk);
    pageNo = page->NextPageNo();
  }
  // The chain ended before the stored size was gathered.
  if (copied < header.storedSize) {
    throw EABSException(
        30388,
        "Cannot read %d bytes from internal file. FileSize=%d. ReadSize=%d, "
        "Count=%d",
        {header.storedSize - copied, header.storedSize, copied, header.decompressedSize});
  }
  // Uncompressed content is returned directly and never enters the cache.
  if (header.algorithm == acaNone) return stored;
  const auto size = static_cast<std::size_t>(header.decompressedSize);
  // A cached result is returned as a copy; the cache keeps its own entry.
  if (const auto* known = decompressedContents.Find(header.algorithm, size, stored)) return *known;
  std::string error;
  auto plain = DecompressBuffer(header.algorithm, stored.data(), stored.size(), size, error);
  if (!plain) {
    throw EABSException(20189, "Table file decompression error. Possible table corruption (%s)",
                        {error});
  }
  // Only a successful decompression is kept.
  decompressedContents.Keep(header.algorithm, stored, *plain);
  return std::move(*plain);
}

}  // namespace estampo
