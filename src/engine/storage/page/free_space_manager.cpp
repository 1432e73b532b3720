/*
 * Hands out and takes back page numbers by reading and rewriting the file's PFS pages (one bit per
 * page) and EAM pages (two bits per extent) through the disk page manager's raw page I/O. GetPage
 * and FreePage each run inside UnderHeaderLock, which takes the header byte lock and refreshes
 * LastUsedPageNo and TotalPageCount. When the kept map pages are not current, it first undoes an
 * interrupted batch and reads the header from the file. On exit it writes changed counters back
 * and releases the lock. Allocation picks an extent from an EAM page, then a clear bit from PFS
 * pages, and grows the file when none is found. Freeing clears the bit, rescans for the last used
 * page and cuts the tail off in whole steps.
 */
#include "engine/storage/page/free_space_manager.h"

#include <algorithm>
#include <cassert>

#include "engine/base/abs_exception.h"
#include "engine/storage/file/retry_with_delay.h"
#include "engine/storage/page/disk_page_manager.h"
#include "engine/storage/page/page_types.h"

namespace estampo {
namespace {

// Full has the high bit (2) set, so SearchEAMPage skips such extents; 1 and 0 leave it clear and
// are searched.
constexpr std::uint8_t kExtentFull = 3;
constexpr std::uint8_t kExtentHasFree = 1;
constexpr std::uint8_t kExtentNotCounted = 0;
// Growth step for a file with no pages at all.
constexpr int kFirstGrowth = 6;

}  // namespace

// Four 2-bit entries fit in each EAM byte, hence data size x 4 extents per EAM page; for example,
// data size 4000 and 8 pages per extent give P = 32000 and E = 128000.
TABSDatabaseFreeSpaceManager::TABSDatabaseFreeSpaceManager(TABSDiskPageManager& pageManager)
    : FPageManager(pageManager) {
  const TABSDBHeader& header = pageManager.GetDBHeader();
  FPageCountInExtent = header.PageCountInExtent;
  FLayout = FreeSpaceLayout(pageManager.PageDataSize(), FPageCountInExtent);
  FPFSPage_PagesAddressed = static_cast<std::int32_t>(FLayout.pfsPagesAddressed);
  FEAMPage_ExtentsAddressed = pageManager.PageDataSize() * 4;
  FEAMPage_PagesAddressed = FLayout.eamPagesAddressed;
  FLastUsedPageNo = header.LastUsedPageNo;
  FTotalPageCount = header.TotalPageCount;
}

// Only a single-user file is written by no other process, so only then may map pages and counters
// outlive a call.
bool TABSDatabaseFreeSpaceManager::KeepsMapPages() const { return !FPageManager.MultiUser(); }

void TABSDatabaseFreeSpaceManager::ForgetMapPages() {
  FMapPages.clear();
  FMapPagesCurrent = false;
}

// Compares addresses: a write of this manager's own cached object is its own write, while a write
// of any other page object, or of a page not cached, makes the next call reload everything.
void TABSDatabaseFreeSpaceManager::NoteMapPageWritten(const TABSPage& page) {
  const auto it = FMapPages.find(page.FPageNo);
  if (it == FMapPages.end() || &it->second != &page) ForgetMapPages();
}

void TABSDatabaseFreeSpaceManager::ReloadCounters() {
  FPageManager.RecoverInterruptedBatch();  // maps changed by a batch that died are undone first
  FPageManager.ReadDBHeader();
  FLastUsedPageNo = FPageManager.GetDBHeader().LastUsedPageNo;
  FTotalPageCount = FPageManager.GetDBHeader().TotalPageCount;
}

// The frame of every map change: header lock, fresh counters, the work, the counters written
// back when they changed (also after an error), the lock released. Map pages are kept for the
// next call only after a call that went through to the end.
template <class Work>
auto TABSDatabaseFreeSpaceManager::UnderHeaderLock(int lockErrorCode, Work&& work) {
  // A failed lock throws before Finish exists, so no unlock is attempted for a lock never taken.
  if (!RetryWithDelay(kHeaderLockTries, kHeaderLockDelayMs,
                      [this] { return FPageManager.LockDBHeader(); })) {
    throw EABSException(lockErrorCode, "Database is locked");
  }
  // Built only after the lock is held, so its destructor runs once on both a normal return and an
  // exception from the work.
  struct Finish {
    TABSDatabaseFreeSpaceManager& self;
    std::int32_t lastUsed = 0;
    std::int32_t total = 0;
    bool done = false;
    ~Finish() {
      // Map pages stay current only when the work returned (done) and the file is single-user.
      bool current = done && self.KeepsMapPages();
      try {
        TABSDBHeader& header = self.FPageManager.DBHeader();
        // The header is also written when its in-memory copy disagrees with the counters, so both
        // leave the call equal.
        if (self.FLastUsedPageNo != lastUsed || self.FTotalPageCount != total ||
            header.LastUsedPageNo != self.FLastUsedPageNo ||
            header.TotalPageCount != self.FTotalPageCount) {
          header.LastUsedPageNo = self.FLastUsedPageNo;
          header.TotalPageCount = self.FTotalPageCount;
          self.FPageManager.WriteDBHeader();
        }
      } catch (const EABSException&) {
        // The error of the work itself is the one reported.
        current = false;
      }
      if (current) {
        self.FMapPagesCurrent = true;
      } else {
        self.ForgetMapPages();
      }
      // Released last, after the header write, so another process never sees the maps changed
      // without their counters.
      self.FPageManager.UnlockDBHeader();
    }
  } finish{*this};
  // Fast path: nothing is read from the file. Otherwise the kept pages are dropped and the
  // counters are read from disk.
  if (FMapPagesCurrent && KeepsMapPages()) {
    FLastUsedPageNo = FPageManager.GetDBHeader().LastUsedPageNo;
    FTotalPageCount = FPageManager.GetDBHeader().TotalPageCount;
  } else {
    ForgetMapPages();
    ReloadCounters();
  }
  // Snapshot taken so Finish can tell whether the work moved the counters.
  finish.lastUsed = FLastUsedPageNo;
  finish.total = FTotalPageCount;
  auto result = work();
  // Reached only when the work did not throw; after a throw, done stays false and the maps are
  // forgotten.
  finish.done = true;
  return result;
}

// Reads each map page at most once per kept period. std::map nodes never move, so references
// returned earlier stay valid while later pages are inserted. The type is checked on every access.
TABSPage& TABSDatabaseFreeSpaceManager::MapPage(std::int32_t pageNo, int expectedType,
                                                int typeErrorCode) {
  auto it = FMapPages.find(pageNo);
  if (it == FMapPages.end()) {
    TABSPage page;
    page.FPageNo = pageNo;
    if (!FPageManager.InternalReadPage(page)) {
      throw EABSException(20299, "Error reading database file page. Page No: %d, type %d",
                          {pageNo, expectedType});
    }
    it = FMapPages.emplace(pageNo, std::move(page)).first;
  }
  CheckPageType(it->second.PageType(), expectedType, typeErrorCode);
  return it->second;
}

// Written straight to disk, not through the session cache, so a rollback does not undo it.
void TABSDatabaseFreeSpaceManager::WriteMapPage(TABSPage& page) {
  FPageManager.InternalWritePage(page);
}

void TABSDatabaseFreeSpaceManager::WriteFreshMapPage(std::int32_t pageNo, int pageType) {
  // Replaces any copy kept from before the file last shrank past this page.
  TABSPage& page = FMapPages[pageNo];
  page.FPageNo = pageNo;
  page.AllocPageBuffer(FPageManager.PageSize());
  page.SetPageType(static_cast<std::uint16_t>(pageType));
  page.Data()[0] = 1;  // PFS: its own bit; EAM: the first extent it describes has free pages
  WriteMapPage(page);
}

// Example with P = 32000 and E = 128000: index 0 gives position 0, a PFS page, so the EAM page
// sits at 1; index 1 gives 128000, also a multiple of P, so 128001.
std::int32_t TABSDatabaseFreeSpaceManager::EAMPagePosition(std::int64_t eamIndex) const {
  const std::int64_t at = eamIndex * FEAMPage_PagesAddressed;
  return static_cast<std::int32_t>(at % FPFSPage_PagesAddressed == 0 ? at + 1 : at);
}

// Example with P = 32000 and 8 pages per extent: page 40000 gives PFS page 32000; extent 5000 /
// 16000 = EAM index 0, at page 1.
std::array<std::int32_t, 2> TABSDatabaseFreeSpaceManager::MapPagesOf(std::int32_t pageNo) const {
  assert(pageNo >= 0);
  const std::int32_t p = FPFSPage_PagesAddressed;
  const std::int64_t extent = pageNo / FPageCountInExtent;
  return {pageNo / p * p, EAMPagePosition(extent / FEAMPage_ExtentsAddressed)};
}

void TABSDatabaseFreeSpaceManager::CheckPageNoForSystemPages(std::int32_t pageNo) const {
  if (FLayout.IsSystemPage(pageNo)) {
    throw EABSException(30434, "Cannot delete PFS or EAM page. PageNo=%d", {pageNo});
  }
}

// A tenth of the file, at least one extent: a total of 1000 with 8 pages per extent gives 100, and
// a total of 50 gives 8.
std::int32_t TABSDatabaseFreeSpaceManager::GetAddPagesStep() const {
  if (FTotalPageCount == 0) return kFirstGrowth;
  return std::max(FTotalPageCount / 10, FPageCountInExtent);
}

// Bits run least significant first: page 32013 with P = 32000 is bit 13, that is byte 1, bit 5 of
// PFS page 32000.
bool TABSDatabaseFreeSpaceManager::ReadPFSBit(std::int32_t pageNo, int typeErrorCode) {
  const std::int32_t p = FPFSPage_PagesAddressed;
  const TABSPage& pfs = MapPage(pageNo / p * p, ptPFS, typeErrorCode);
  const std::int32_t bit = pageNo % p;
  return (pfs.Data()[bit / 8] >> (bit % 8)) & 1;
}

// Runs without the header lock, using the counters of the last locked call.
bool TABSDatabaseFreeSpaceManager::GetPageUsageFromPFS(std::int32_t pageNo) {
  const std::int32_t p = FPFSPage_PagesAddressed;
  if (pageNo / p * p > FLastUsedPageNo) return false;
  const bool used = ReadPFSBit(pageNo, 30424);
  if (!FMapPagesCurrent) FMapPages.clear();  // read outside the header lock: not kept
  return used;
}

// Setting a bit already set (30425) or clearing one already clear (30427) throws, so a double
// allocation or double free surfaces. Since the old value is then known, XOR flips the bit.
void TABSDatabaseFreeSpaceManager::SetPFSBit(std::int32_t pageNo, bool used) {
  if (pageNo < 0 || pageNo >= FTotalPageCount) {
    throw EABSException(30430, "Page: %d cannot be addressed. TotalPageCount=%d",
                        {pageNo, FTotalPageCount});
  }
  const std::int32_t p = FPFSPage_PagesAddressed;
  TABSPage& pfs = MapPage(pageNo / p * p, ptPFS, 30424);
  const std::int32_t bit = pageNo % p;
  std::uint8_t& byte = pfs.Data()[bit / 8];
  const std::uint8_t mask = static_cast<std::uint8_t>(1u << (bit % 8));
  if (used && (byte & mask)) throw EABSException(30425, "Page: %d already used", {pageNo});
  if (!used && !(byte & mask)) throw EABSException(30427, "Page: %d already free", {pageNo});
  byte ^= mask;
  WriteMapPage(pfs);
}

// Recomputes the extent's state from the PFS bits of its pages below TotalPageCount, stopping once
// both a used and a free page are seen. Any free page gives 1, all used gives 3, and no page
// counted gives 0.
void TABSDatabaseFreeSpaceManager::UpdateEAMState(std::int32_t pageNo) {
  if (pageNo < 0 || pageNo >= FTotalPageCount) {
    throw EABSException(30431, "Page: %d cannot be addressed. TotalPageCount=%d",
                        {pageNo, FTotalPageCount});
  }
  const std::int64_t extent = pageNo / FPageCountInExtent;
  TABSPage& eam = MapPage(EAMPagePosition(extent / FEAMPage_ExtentsAddressed), ptEAM, 30428);
  bool seenUsed = false;
  bool seenFree = false;
  const std::int64_t first = extent * FPageCountInExtent;
  for (std::int64_t n = first; n < first + FPageCountInExtent && n < FTotalPageCount; ++n) {
    if (ReadPFSBit(static_cast<std::int32_t>(n), 30428)) {
      seenUsed = true;
    } else {
      seenFree = true;
    }
    if (seenUsed && seenFree) break;
  }
  const std::uint8_t state =
      seenFree ? kExtentHasFree : (seenUsed ? kExtentFull : kExtentNotCounted);
  const std::int64_t index = extent % FEAMPage_ExtentsAddressed;
  std::uint8_t& byte = eam.Data()[index / 4];
  // Entry 5 lies in byte 1, bits 2-3.
  const int shift = static_cast<int>(2 * (index % 4));
  const auto updated =
      static_cast<std::uint8_t>((byte & ~(3u << shift)) | (static_cast<unsigned>(state) << shift));
  // The EAM page is rewritten only when the two bits actually change.
  if (updated == byte) return;
  byte = updated;
  WriteMapPage(eam);
}

void TABSDatabaseFreeSpaceManager::MarkUsed(std::int32_t pageNo) {
  SetPFSBit(pageNo, true);
  UpdateEAMState(pageNo);
}

std::int32_t TABSDatabaseFreeSpaceManager::GetPage(std::int32_t /*desiredStartPageNo*/) {
  return UnderHeaderLock(20231, [this] {
    // A header whose last used page lies past the file's end is damaged: growing the file up to
    // that page would write as far as the count says (up to a terabyte).
    if (FLastUsedPageNo >= FTotalPageCount) throw EABSException(20237, "Invalid database format");
    std::int32_t pageNo = FindFreePage();
    if (pageNo < 0) pageNo = GrowFile();
    // Reusing a hole below LastUsedPageNo leaves it unchanged; it only rises.
    if (pageNo > FLastUsedPageNo) FLastUsedPageNo = pageNo;
    return pageNo;
  });
}

// Searches the last EAM page first, then the others from 0 upward; -1 sends GetPage to GrowFile.
std::int32_t TABSDatabaseFreeSpaceManager::FindFreePage() {
  if (FLastUsedPageNo == -1 || FTotalPageCount == 0) return -1;
  const std::int64_t lastEAM = (FTotalPageCount - 1) / FEAMPage_PagesAddressed;
  if (const std::int32_t found = SearchEAMPage(lastEAM); found >= 0) return found;
  for (std::int64_t j = 0; j < lastEAM; ++j) {
    if (const std::int32_t found = SearchEAMPage(j); found >= 0) return found;
  }
  return -1;
}

std::int32_t TABSDatabaseFreeSpaceManager::SearchEAMPage(std::int64_t eamIndex) {
  const TABSPage& eam = MapPage(EAMPagePosition(eamIndex), ptEAM, 30423);
  const std::size_t dataSize = eam.DataSize();
  std::int64_t extent = -1;
  for (std::size_t b = 0; b < dataSize && extent < 0; ++b) {
    const std::uint8_t byte = eam.Data()[b];
    if (byte == 0xFF) continue;
    for (int s = 0; s < 4; ++s) {
      if (((byte >> (2 * s)) & 2) == 0) {
        extent = eamIndex * FEAMPage_ExtentsAddressed + static_cast<std::int64_t>(b) * 4 + s;
        break;
      }
    }
    break;  // only the first byte that is not full is looked at
  }
  if (extent < 0) return -1;
  // Only the PFS pages covering the chosen extent that start below TotalPageCount are scanned.
  const std::int64_t p = FPFSPage_PagesAddressed;
  const std::int64_t firstPFS = extent * FPageCountInExtent / p;
  std::int64_t lastPFS = ((extent + 1) * FPageCountInExtent - 1) / p;
  while (lastPFS >= firstPFS && lastPFS * p >= FTotalPageCount) --lastPFS;
  if (firstPFS * p >= FTotalPageCount || lastPFS < firstPFS) return -1;
  for (std::int64_t k = firstPFS; k <= lastPFS; ++k) {
    const TABSPage& pfs = MapPage(static_cast<std::int32_t>(k * p), ptPFS, 30423);
    // Each PFS page is scanned from its first byte, not from the extent's first page, so the page
    // found can belong to another extent covered by that PFS page.
    for (std::size_t b = 0; b < pfs.DataSize(); ++b) {
      const std::uint8_t byte = pfs.Data()[b];
      if (byte == 0xFF) continue;
      int bit = 0;
      while ((byte >> bit) & 1) ++bit;
      const std::int64_t candidate = k * p + static_cast<std::int64_t>(b) * 8 + bit;
      // A clear bit at or past the file's end ends the search, so the file grows instead.
      if (candidate >= FTotalPageCount) return -1;
      MarkUsed(static_cast<std::int32_t>(candidate));
      return static_cast<std::int32_t>(candidate);
    }
  }
  return -1;
}

// Trace on an empty file: pages 0 (PFS) and 1 (EAM) are system pages, so pageNo = 2. The step of 6
// extends the file to 6 pages, fresh map pages are written at 0 and 1, and bits 1 and 2 are set.
std::int32_t TABSDatabaseFreeSpaceManager::GrowFile() {
  const std::int64_t p = FPFSPage_PagesAddressed;
  const std::int64_t e = FEAMPage_PagesAddressed;
  const std::int64_t lastPFS = FTotalPageCount > 0 ? (FTotalPageCount - 1) / p : -1;
  const std::int64_t lastEAM = FTotalPageCount > 0 ? (FTotalPageCount - 1) / e : -1;
  std::int32_t pageNo = FLastUsedPageNo + 1;
  while (FLayout.IsSystemPage(pageNo)) ++pageNo;
  std::int32_t step = GetAddPagesStep();
  // The step is widened so the chosen page lies inside the grown file. Below, it is widened again
  // so the file never ends on a map page.
  if (pageNo >= FTotalPageCount + step) step = pageNo - FTotalPageCount + 1;
  while (FLayout.IsSystemPage(std::int64_t{FTotalPageCount} + step - 1)) ++step;
  FPageManager.ExtendFile(step);
  // ExtendFile updates the header's count, so the count is taken from there.
  FTotalPageCount = FPageManager.GetDBHeader().TotalPageCount;

  const std::int64_t newLastPFS = (FTotalPageCount - 1) / p;
  const std::int64_t newLastEAM = (FTotalPageCount - 1) / e;
  for (std::int64_t k = lastPFS + 1; k <= newLastPFS; ++k) {
    WriteFreshMapPage(static_cast<std::int32_t>(k * p), ptPFS);
  }
  for (std::int64_t j = lastEAM + 1; j <= newLastEAM; ++j) {
    WriteFreshMapPage(EAMPagePosition(j), ptEAM);
  }
  // Runs only after every fresh page is written, since SetPFSBit reads the PFS page. A fresh PFS
  // page already has its own bit from byte 0 = 1.
  for (std::int64_t j = lastEAM + 1; j <= newLastEAM; ++j) SetPFSBit(EAMPagePosition(j), true);
  for (std::int64_t k = lastPFS + 1; k <= newLastPFS; ++k) {
    UpdateEAMState(static_cast<std::int32_t>(k * p));
  }
  MarkUsed(pageNo);
  FLastUsedPageNo = pageNo;
  return pageNo;
}

// Example: with a total of 1000 (step 100), if the last used page drops to 700, then 299 pages are
// unused, 200 are cut off, and 800 remain.
void TABSDatabaseFreeSpaceManager::FreePage(std::int32_t pageNo) {
  UnderHeaderLock(20232, [&] {
    SetPFSBit(pageNo, false);
    UpdateEAMState(pageNo);
    FLastUsedPageNo = ScanLastUsedPage();
    const std::int32_t step = GetDelPagesStep();
    const std::int32_t unused = FTotalPageCount - FLastUsedPageNo - 1;
    if (unused >= step) {
      FPageManager.TruncateFile(unused / step * step);
      FTotalPageCount = FPageManager.GetDBHeader().TotalPageCount;
    }
    return 0;
  });
}

// Finds the highest set PFS bit that is not a map page's own bit, or -1 when only map pages are
// used.
std::int32_t TABSDatabaseFreeSpaceManager::ScanLastUsedPage() {
  if (FTotalPageCount == 0) return -1;
  const std::int64_t p = FPFSPage_PagesAddressed;
  for (std::int64_t k = (FTotalPageCount - 1) / p; k >= 0; --k) {
    const TABSPage& pfs = MapPage(static_cast<std::int32_t>(k * p), ptPFS, 30432);
    for (std::int64_t b = static_cast<std::int64_t>(pfs.DataSize()) - 1; b >= 0; --b) {
      const std::uint8_t byte = pfs.Data()[b];
      if (byte == 0) continue;
      for (int bit = 7; bit >= 0; --bit) {
        if (!((byte >> bit) & 1)) continue;
        const std::int64_t n = k * p + b * 8 + bit;
        if (!FLayout.IsSystemPage(n)) return static_cast<std::int32_t>(n);
      }
    }
  }
  return -1;
}

}  // namespace estampo
