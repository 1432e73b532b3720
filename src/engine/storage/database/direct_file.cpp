/*
 * Implements an internal database file as a chain of pages of one page type, linked through a
 * next-page number in each page header. The first page's data starts with a small header: its size
 * at byte 0, then the file size as a little-endian 32-bit value. CreateFile builds and applies the
 * chain under the system session. OpenFile walks and checks it, or reuses a chain the page manager
 * already knows. Reads, writes and byte locks map a file position to a chain page and an in-page
 * offset, and are split at page ends. An object counts as open while FStartPageNo is not negative.
 */
#include "engine/storage/database/direct_file.h"

#include <algorithm>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/database/internal_file_layout.h"

namespace estampo {

TABSInternalDBDirectAccessFile::TABSInternalDBDirectAccessFile(TABSDiskPageManager& pageManager,
                                                               std::uint16_t pageTypeID)
    : FPageManager(pageManager), FPageTypeID(pageTypeID) {}

void TABSInternalDBDirectAccessFile::RequireOpened(const char* operation) const {
  if (FStartPageNo < 0) {
    throw EABSException(20156, "Cannot perform this operation (%s) on closed internal file",
                        {operation});
  }
}

void TABSInternalDBDirectAccessFile::CreateFile(std::int32_t size) {
  if (FStartPageNo >= 0) {
    throw EABSException(20157, "Cannot create internal file. File already exists. StartPageNo=%d",
                        {FStartPageNo});
  }
  // The page count needed for `size` data bytes plus the header comes from the shared layout
  // helper.
  const std::int64_t pageCount = InternalFilePageCount(size, FPageManager.PageDataSize());
  std::vector<TABSPage*> pages;
  for (std::int64_t i = 0; i < pageCount; ++i) {
    TABSPage* page = FPageManager.AddPage(kSystemSessionID, FPageTypeID);
    page->FEncryptionEnabled = false;
    page->SetNextPageNo(-1);
    // Each new page is linked from its predecessor, so the last page keeps -1 as the end of the
    // chain.
    if (!pages.empty()) pages.back()->SetNextPageNo(page->FPageNo);
    pages.push_back(page);
  }
  std::uint8_t* header = pages.front()->Data();
  header[0] = kInternalFileHeaderSize;
  StoreLE(header + 1, size);
  std::vector<std::int32_t> numbers;
  for (TABSPage* page : pages) {
    numbers.push_back(page->FPageNo);
    FPageManager.PutPage(page);
  }
  // The chain is applied before the object records it. If ApplyChanges throws, the object stays
  // closed.
  FPageManager.ApplyChanges(kSystemSessionID);
  FStartPageNo = numbers.front();
  FFilePages = std::move(numbers);
  FFileSize = size;
}

void TABSInternalDBDirectAccessFile::OpenFile(std::int32_t startPageNo) {
  const std::int64_t pageCount = FPageManager.GetPageCount();
  // A chain the page manager cached earlier skips the walk and the checks.
  if (const TABSDirectChain* known = FPageManager.KnownDirectChain(startPageNo)) {
    FStartPageNo = startPageNo;
    FFilePages = known->Pages;
    FFileSize = known->FileSize;
    return;
  }
  // The header state at the time of the walk is kept with the chain. The chain is cached at the
  // end only when the header shows no unfinished write batch.
  const std::int32_t walkedAt = FPageManager.GetDBHeader().State;
  const bool cleanHeader = FPageManager.GetDBHeader().WriteChangesState == kWriteChangesClean;
  std::vector<std::int32_t> pages;
  std::int32_t pageNo = startPageNo;
  while (pageNo != -1) {
    // A chain longer than the file's page count must contain a cycle, so the length guard stops a
    // looping chain as well as an out-of-range page number.
    if (pageNo < 0 || pageNo >= pageCount || static_cast<std::int64_t>(pages.size()) >= pageCount) {
      throw EABSException(20300,
                          "Error getting %d-th table file page. Probably database is corrupted "
                          "and needs repair.",
                          {static_cast<std::int64_t>(pages.size())});
    }
    // The header from its second byte on: the first may be a lock target.
    std::uint8_t header[kPageHeaderSize - 1];
    FPageManager.ReadPageRegion(header, pageNo, 1, kPageHeaderSize - 1);
    // The buffer starts at header byte 1, so offsets 7 and 9 here are header bytes 8 and 10: the
    // page type and the next page number.
    const std::uint16_t type = LoadLE<std::uint16_t>(header + 7);
    if (type != FPageTypeID) {
      throw EABSException(20155, "Invalid PageType found: %d but expecting: %d",
                          {int{type}, int{FPageTypeID}});
    }
    pages.push_back(pageNo);
    pageNo = LoadLE<std::int32_t>(header + 9);
  }
  std::uint8_t size[4];
  // Skips the one-byte header size at data byte 0 and reads the four size bytes after it.
  FPageManager.ReadPageRegion(size, startPageNo, kPageHeaderSize + 1, 4);
  FStartPageNo = startPageNo;
  FFilePages = std::move(pages);
  FFileSize = LoadLE<std::int32_t>(size);
  const std::int64_t capacity =
      static_cast<std::int64_t>(FFilePages.size()) * FPageManager.PageDataSize() -
      kInternalFileHeaderSize;
  // The stored size must fit in the chain's data area after the internal header. Otherwise the
  // object is left closed before the error is thrown.
  if (FFileSize < 0 || FFileSize > capacity) {
    FStartPageNo = -1;
    FFilePages.clear();
    throw EABSException(20300,
                        "Error getting %d-th table file page. Probably database is corrupted and "
                        "needs repair.",
                        {static_cast<std::int64_t>(FFilePages.size())});
  }
  if (cleanHeader) FPageManager.NoteDirectChain(startPageNo, walkedAt, {0, FFileSize, FFilePages});
}

void TABSInternalDBDirectAccessFile::DeleteFile(std::int32_t startPageNo) {
  // Opening first checks the chain, so a damaged chain throws before any page is removed.
  OpenFile(startPageNo);
  for (const std::int32_t pageNo : FFilePages) FPageManager.RemovePage(kSystemSessionID, pageNo);
  FPageManager.ApplyChanges(kSystemSessionID);
  FStartPageNo = -1;
  FFilePages.clear();
  FFileSize = 0;
}

std::pair<std::int32_t, int> TABSInternalDBDirectAccessFile::Locate(std::int64_t position) const {
  // Returns the chain page holding `position` and the offset within that page, counting the page
  // header.
  const InternalFilePosition at = MapInternalFilePosition(position, FPageManager.PageDataSize());
  return {FFilePages[static_cast<std::size_t>(at.chainIndex)], kPageHeaderSize + at.dataOffset};
}

template <class Visit>
void TABSInternalDBDirectAccessFile::ForEachRegion(std::int64_t position, std::int64_t count,
                                                   Visit&& visit) const {
  std::int64_t done = 0;
  while (done < count) {
    const auto [pageNo, offset] = Locate(position + done);
    // Each piece runs to the end of its page or the end of the request. For example, a 10-byte
    // request with 4 bytes left on the first page visits (page, offset, 0, 4), then (next page,
    // its first data offset, 4, 6); `at` is the offset into the caller's buffer.
    const auto length =
        static_cast<int>(std::min<std::int64_t>(FPageManager.PageSize() - offset, count - done));
    visit(pageNo, offset, done, length);
    done += length;
  }
}

void TABSInternalDBDirectAccessFile::CheckRange(std::int32_t position, std::int32_t count) const {
  // The sum is taken in 64 bits, so a position near INT32_MAX plus a count cannot wrap and pass
  // the check.
  if (position < 0 || count < 0 || std::int64_t{position} + count > FFileSize) {
    throw EABSException(20159, "Seek position bigger than file size. FileSize=%d. Position=%d",
                        {FFileSize, std::int64_t{position} + std::max(count, 0)});
  }
}

void TABSInternalDBDirectAccessFile::ReadBuffer(void* buffer, std::int32_t count,
                                                std::int32_t position) {
  RequireOpened("DirectReadBuffer");
  CheckRange(position, count);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  ForEachRegion(position, count, [&](std::int32_t pageNo, int offset, std::int64_t at, int n) {
    FPageManager.ReadPageRegion(bytes + at, pageNo, offset, n);
  });
}

void TABSInternalDBDirectAccessFile::WriteBuffer(const void* buffer, std::int32_t count,
                                                 std::int32_t position) {
  RequireOpened("DirectWriteBuffer");
  // Same bounds as CheckRange, but reported with the write's own error code and its count.
  if (position < 0 || count < 0 || std::int64_t{position} + count > FFileSize) {
    throw EABSException(20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d",
                        {FFileSize, position, count});
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  ForEachRegion(position, count, [&](std::int32_t pageNo, int offset, std::int64_t at, int n) {
    FPageManager.WritePageRegion(bytes + at, pageNo, offset, n);
  });
}

bool TABSInternalDBDirectAccessFile::LockFile() {
  RequireOpened("LockFile");
  // Byte 0 of the first page's header is the whole-file lock target. This is why OpenFile reads
  // that header from byte 1 on.
  return FPageManager.LockPageByte(FStartPageNo, 0);
}

bool TABSInternalDBDirectAccessFile::UnlockFile() {
  RequireOpened("UnlockFile");
  return FPageManager.UnlockPageByte(FStartPageNo, 0);
}

bool TABSInternalDBDirectAccessFile::IsFileLocked() {
  RequireOpened("IsFileLocked");
  return FPageManager.IsPageByteLocked(FStartPageNo, 0);
}

bool TABSInternalDBDirectAccessFile::LockByte(std::int32_t byteNo) {
  RequireOpened("LockByte");
  CheckRange(byteNo, 1);
  // A single file byte never crosses a page, so one page byte lock covers it.
  const auto [pageNo, offset] = Locate(byteNo);
  return FPageManager.LockPageByte(pageNo, offset);
}

bool TABSInternalDBDirectAccessFile::UnlockByte(std::int32_t byteNo) {
  RequireOpened("UnlockByte");
  CheckRange(byteNo, 1);
  const auto [pageNo, offset] = Locate(byteNo);
  return FPageManager.UnlockPageByte(pageNo, offset);
}

bool TABSInternalDBDirectAccessFile::IsByteLocked(std::int32_t byteNo) {
  RequireOpened("IsByteLocked");
  CheckRange(byteNo, 1);
  const auto [pageNo, offset] = Locate(byteNo);
  return FPageManager.IsPageByteLocked(pageNo, offset);
}

bool TABSInternalDBDirectAccessFile::IsRegionLocked(std::int32_t byteNo, std::int32_t byteCount) {
  RequireOpened("IsRegionLocked");
  CheckRange(byteNo, byteCount);
  // This early return also keeps the zero-length case from indexing past the last chain page.
  if (byteCount == 0) return false;
  // Parts on consecutive pages are probed as one span of the file: the page headers inside it
  // belong to chain pages after the first, and no lock is ever taken on those. A lock file for
  // many sessions spans over a hundred pages, so the walk only compares page numbers.
  TABSDatabaseFile& file = FPageManager.DatabaseFile();
  const int dataSize = FPageManager.PageDataSize();
  const InternalFilePosition first = MapInternalFilePosition(byteNo, dataSize);
  auto index = static_cast<std::size_t>(first.chainIndex);
  std::int64_t left = byteCount;
  std::int64_t part = std::min<std::int64_t>(dataSize - first.dataOffset, left);
  std::uint64_t spanStart = FPageManager.PagePosition(FFilePages[index]) + kPageHeaderSize +
                            static_cast<std::uint64_t>(first.dataOffset);
  std::uint64_t spanEnd = spanStart + static_cast<std::uint64_t>(part);
  for (left -= part; left > 0; left -= part) {
    ++index;
    part = std::min<std::int64_t>(dataSize, left);
    // Consecutive page numbers are adjacent in the database file, so the span grows by the next
    // page's header plus its data part.
    if (FFilePages[index] == FFilePages[index - 1] + 1) {
      spanEnd += kPageHeaderSize + static_cast<std::uint64_t>(part);
      continue;
    }
    // Probing stops at the first locked span found.
    if (file.IsRegionLocked(spanStart, spanEnd - spanStart)) return true;
    spanStart = FPageManager.PagePosition(FFilePages[index]) + kPageHeaderSize;
    spanEnd = spanStart + static_cast<std::uint64_t>(part);
  }
  return file.IsRegionLocked(spanStart, spanEnd - spanStart);
}

bool TABSInternalDBDirectAccessFile::LockRegion(std::int32_t byteNo, std::int32_t byteCount) {
  RequireOpened("LockRegion");
  CheckRange(byteNo, byteCount);
  std::vector<std::pair<std::uint64_t, int>> taken;
  bool locked = true;
  ForEachRegion(byteNo, byteCount, [&](std::int32_t pageNo, int offset, std::int64_t, int n) {
    if (!locked) return;
    const std::uint64_t position =
        FPageManager.PagePosition(pageNo) + static_cast<std::uint64_t>(offset);
    // Each page piece is locked as its own region. UnlockRegion splits the range the same way, so
    // the pieces it releases match the ones taken here.
    locked = FPageManager.DatabaseFile().LockByte(position, static_cast<std::uint64_t>(n));
    if (locked) taken.emplace_back(position, n);
  });
  // Locking is all or nothing: after a failure, the pieces already taken are released again.
  if (!locked) {
    for (const auto& [position, n] : taken) {
      FPageManager.DatabaseFile().UnlockByte(position, static_cast<std::uint64_t>(n));
    }
  }
  return locked;
}

bool TABSInternalDBDirectAccessFile::UnlockRegion(std::int32_t byteNo, std::int32_t byteCount) {
  RequireOpened("UnlockRegion");
  CheckRange(byteNo, byteCount);
  bool unlocked = true;
  ForEachRegion(byteNo, byteCount, [&](std::int32_t pageNo, int offset, std::int64_t, int n) {
    const std::uint64_t position =
        FPageManager.PagePosition(pageNo) + static_cast<std::uint64_t>(offset);
    unlocked =
        FPageManager.DatabaseFile().UnlockByte(position, static_cast<std::uint64_t>(n)) && unlocked;
  });
  return unlocked;
}

}  // namespace estampo
