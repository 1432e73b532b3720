// TABSDatabaseFreeSpaceManager: which page number a new page gets, taking pages back, and
// growing and shrinking the file. Two kinds of map pages live in the file (see
// free_space_layout.h): PFS pages, one bit per page (1 = used), and EAM pages, two bits per
// extent (0 = nothing counted, 1 = some page free, 3 = every page used; a state with its high bit
// set is skipped when searching).
//
// Every call runs under the database-header byte lock with the header's TotalPageCount and
// LastUsedPageNo re-read first and written back when they changed, so processes sharing the
// file allocate from the same maps. Map pages are read and written straight through the page
// I/O of the disk page manager, never through the session cache, so an allocation is on disk at
// once and not undone by a rollback.
//
// Outside multi-user mode no other process changes the file (the page cache trusts its pages on
// the same ground): the map pages read stay in memory from one call to the next, and the
// counters come from the header in memory. They are read afresh, and an interrupted batch undone
// first, on the first call, after a call that failed, after ForgetMapPages, and when a map page
// was written by anything but this manager.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "engine/storage/page/free_space_layout.h"
#include "engine/storage/page/page.h"

namespace estampo {

class TABSDiskPageManager;

class TABSDatabaseFreeSpaceManager {
 public:
  explicit TABSDatabaseFreeSpaceManager(TABSDiskPageManager& pageManager);

  // The first free page (the argument is not used), growing the file when none is free.
  std::int32_t GetPage(std::int32_t desiredStartPageNo = -1);
  void FreePage(std::int32_t pageNo);

  // The PFS bit of a page (true = used). A page whose PFS page lies beyond LastUsedPageNo
  // counts as free without reading anything.
  bool GetPageUsageFromPFS(std::int32_t pageNo);
  // Raises "Cannot delete PFS or EAM page. PageNo=%d" (30434) for a map page.
  void CheckPageNoForSystemPages(std::int32_t pageNo) const;
  std::int32_t GetAddPagesStep() const;
  std::int32_t GetDelPagesStep() const { return GetAddPagesStep(); }

  std::int32_t EAMPagePosition(std::int64_t eamIndex) const;
  // The PFS and EAM pages whose bits say whether `pageNo` is used: the map pages that taking
  // it or giving it back rewrites.
  std::array<std::int32_t, 2> MapPagesOf(std::int32_t pageNo) const;
  const FreeSpaceLayout& Layout() const { return FLayout; }
  std::int32_t PageCountInExtent() const { return FPageCountInExtent; }
  std::int32_t ExtentsPerEAMPage() const { return FEAMPage_ExtentsAddressed; }

  // Drops the map pages kept between calls: the file's maps changed behind this manager (a
  // batch undone from its journal).
  void ForgetMapPages();
  // Told of every write of a map page; one that is not this manager's own copy makes it read
  // the maps afresh.
  void NoteMapPageWritten(const TABSPage& page);

  bool FSuppressDBHeaderErrors = false;

 private:
  template <class Work>
  auto UnderHeaderLock(int lockErrorCode, Work&& work);
  void ReloadCounters();
  // Whether map pages and counters may outlive a call (see above).
  bool KeepsMapPages() const;

  TABSPage& MapPage(std::int32_t pageNo, int expectedType, int typeErrorCode);
  void WriteMapPage(TABSPage& page);
  void WriteFreshMapPage(std::int32_t pageNo, int pageType);

  bool ReadPFSBit(std::int32_t pageNo, int typeErrorCode);
  void SetPFSBit(std::int32_t pageNo, bool used);
  void UpdateEAMState(std::int32_t pageNo);
  void MarkUsed(std::int32_t pageNo);

  std::int32_t FindFreePage();
  std::int32_t SearchEAMPage(std::int64_t eamIndex);
  std::int32_t GrowFile();
  std::int32_t ScanLastUsedPage();

  TABSDiskPageManager& FPageManager;
  FreeSpaceLayout FLayout;
  std::int32_t FPageCountInExtent = 0;
  std::int32_t FPFSPage_PagesAddressed = 0;
  std::int32_t FEAMPage_ExtentsAddressed = 0;
  std::int64_t FEAMPage_PagesAddressed = 0;
  std::int32_t FLastUsedPageNo = -1;
  std::int32_t FTotalPageCount = 0;
  // Map pages read during one call, kept after it while FMapPagesCurrent.
  std::map<std::int32_t, TABSPage> FMapPages;
  // Whether FMapPages and the header in memory are known to equal the file.
  bool FMapPagesCurrent = false;
};

}  // namespace estampo
