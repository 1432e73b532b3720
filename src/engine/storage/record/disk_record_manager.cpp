/*
 * Stores a table's fixed-size records in the slots of record pages and keeps a B-tree page index
 * of those pages and their used-slot counts; navigation and record numbers run through that index.
 * Each call that needs the index builds a SessionPageIndex for the calling session and drops it on
 * return. Pages are held through HeldPage for as long as a block uses them. Adding, updating and
 * deleting records advance FTableState, and a slot is read only after both the index or the page
 * header and the slot's used bit vouch for it.
 */
#include "engine/storage/record/disk_record_manager.h"

#include <cstring>
#include <utility>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/btree/btree_page_cache_store.h"
#include "engine/storage/btree/btree_page_index.h"
#include "engine/storage/page/held_page.h"
#include "engine/storage/page/page_types.h"

namespace estampo {

namespace {

constexpr int kRecordNotFoundCode = 30415;

// The record page index as one session sees it, with the room kept for it (if any).
struct SessionPageIndex {
  // The store is declared first and so is built first, and the index is built on it. A negative
  // root opens nothing, which is how callers about to create an index get an empty one.
  SessionPageIndex(TABSPageManager& pageManager, int sessionID, std::int32_t tableID,
                   TABSPageIndexRoom* room, std::int32_t rootPageNo)
      : store(pageManager, sessionID, tableID), index(store, room) {
    if (rootPageNo >= 0) index.OpenIndex(rootPageNo);
  }
  TABSBTreePageCacheStore store;
  TABSBTreeRecordPageIndex index;
};

}  // namespace

TABSDiskRecordManager::TABSDiskRecordManager(TABSPageManager& pageManager, std::int32_t tableID,
                                             const TABSRecordFormat& format)
    : FPageManager(pageManager),
      FTableID(tableID),
      FFormat(format),
      FLayout(pageManager.PageDataSize(), format.DiskBufferSize()) {}

TABSDiskRecordManager::PageCounts TABSDiskRecordManager::ScanRecordPages(
    int sessionID, std::int32_t pageCount, const std::function<bool(std::int32_t)>& isUsed) {
  PageCounts counts;
  for (std::int32_t pageNo = 0; pageNo < pageCount; ++pageNo) {
    if (!isUsed(pageNo)) continue;
    try {
      // Any page type is accepted here, so that pages of other kinds are filtered out below
      // instead of raising.
      HeldPage page(FPageManager, FPageManager.GetPage(sessionID, pageNo, kAnyPageType, true));
      // A removed page keeps its old header but carries the removed state.
      if (page->PageType() != ptTableRecord || page->TableID() != FTableID ||
          page->PageState() == kRemovedPageState) {
        continue;
      }
      const int used = FLayout.UsedSlotCount({page->Data(), page->DataSize()});
      // Record pages without a used slot are left out of the counts.
      if (used > 0) counts.emplace_back(pageNo, used);
    } catch (const EABSException&) {
      // An unreadable page holds no record that could be given back.
    }
  }
  return counts;
}

TABSDiskRecordManager::PageCounts TABSDiskRecordManager::ListedRecordPages(
    int sessionID, std::vector<std::int32_t>& treePages) {
  SessionPageIndex pages(FPageManager, sessionID, FTableID,
                         FRoom.For(sessionID, FPageManager.MultiUser()), FRecordPageIndexRoot);
  // The tree's integrity check fills treePages with the pages the index tree itself uses.
  treePages = pages.index.Tree().CheckIntegrity();
  return pages.index.Entries();
}

std::int32_t TABSDiskRecordManager::RebuildRecordPageIndex(
    int sessionID, std::int32_t pageCount, const std::function<bool(std::int32_t)>& isUsed) {
  // The counts come from the pages themselves rather than from the old index, so a broken index
  // does not change them.
  const PageCounts counts = ScanRecordPages(sessionID, pageCount, isUsed);
  if (FRecordPageIndexRoot >= 0) {
    try {
      SessionPageIndex old(FPageManager, sessionID, FTableID,
                           FRoom.For(sessionID, FPageManager.MultiUser()), FRecordPageIndexRoot);
      old.index.DropIndex();
    } catch (const EABSException&) {
      // A broken index keeps its pages; the check of the file reports them.
    }
  }
  SessionPageIndex pages(FPageManager, sessionID, FTableID,
                         FRoom.For(sessionID, FPageManager.MultiUser()), -1);
  FRecordPageIndexRoot = pages.index.CreateIndex();
  FRecordCount = 0;
  // The record count is rebuilt from the scan: pages with 3 and 5 used slots give FRecordCount 8.
  for (const auto& [pageNo, used] : counts) {
    pages.index.AddRecord(pageNo, used);
    FRecordCount += used;
  }
  ++FTableState;
  return FRecordPageIndexRoot;
}

std::int32_t TABSDiskRecordManager::CreateRecordPageIndex(int sessionID) {
  SessionPageIndex pages(FPageManager, sessionID, FTableID,
                         FRoom.For(sessionID, FPageManager.MultiUser()), -1);
  // Only the root changes here; FRecordCount and FTableState are left as they are.
  FRecordPageIndexRoot = pages.index.CreateIndex();
  return FRecordPageIndexRoot;
}

TABSPageItemID TABSDiskRecordManager::AddRecord(int sessionID,
                                                std::span<const std::uint8_t> memory) {
  SessionPageIndex pages(FPageManager, sessionID, FTableID,
                         FRoom.For(sessionID, FPageManager.MultiUser()), FRecordPageIndexRoot);
  // The index names a listed page with a free slot below the per-page maximum; a negative answer
  // means a new page is added.
  const std::int32_t pageNo = pages.index.FindPageForNewRecord(FLayout.MaxRecordsOnPage());
  TABSPage* raw = pageNo >= 0 ? FPageManager.GetPage(sessionID, pageNo, ptTableRecord, true)
                              : FPageManager.AddPage(sessionID, ptTableRecord);
  HeldPage page(FPageManager, raw);
  // A new page is stamped with this table's ID and zeroed before its slots are searched.
  if (pageNo < 0) {
    page->SetTableID(FTableID);
    std::memset(page->Data(), 0, page->DataSize());
  }
  const std::optional<int> slot = FLayout.LowestFreeSlot(page.Data());
  // A page the index offered but which has no free slot raises 20141.
  if (!slot) throw EABSException(20141, "Cannot add record to page. Page is full");
  page.MarkDirty();
  FFormat.MemoryToDisk(memory,
                       page.Data().subspan(FLayout.SlotOffset(*slot), FLayout.RecordSize()));
  FLayout.SetSlotUsed(page.Data(), *slot, true);
  // The index now counts one more record on this page.
  pages.index.AddRecord(page->FPageNo);
  ++FRecordCount;
  ++FTableState;
  return {page->FPageNo, static_cast<std::uint16_t>(*slot)};
}

void TABSDiskRecordManager::UpdateRecord(int sessionID, const TABSPageItemID& id,
                                         std::span<const std::uint8_t> memory) {
  // RecordExists checks the index listing, the page's table and the slot's used bit, and any
  // failure raises 30415.
  if (!RecordExists(sessionID, id)) {
    throw EABSException(kRecordNotFoundCode, "Record not found. PageNo=%d, PageRecordCount=%d",
                        {id.PageNo, static_cast<int>(id.ItemNo)});
  }
  HeldPage page(FPageManager, FPageManager.GetPage(sessionID, id.PageNo, ptTableRecord, true));
  page.MarkDirty();
  FFormat.MemoryToDisk(memory,
                       page.Data().subspan(FLayout.SlotOffset(id.ItemNo), FLayout.RecordSize()));
  ++FTableState;
}

void TABSDiskRecordManager::DeleteRecord(int sessionID, const TABSPageItemID& id) {
  if (!RecordExists(sessionID, id)) {
    throw EABSException(kRecordNotFoundCode, "Record not found. PageNo=%d, PageRecordCount=%d",
                        {id.PageNo, static_cast<int>(id.ItemNo)});
  }
  SessionPageIndex pages(FPageManager, sessionID, FTableID,
                         FRoom.For(sessionID, FPageManager.MultiUser()), FRecordPageIndexRoot);
  int left = 0;
  {
    HeldPage page(FPageManager, FPageManager.GetPage(sessionID, id.PageNo, ptTableRecord, true));
    page.MarkDirty();
    FLayout.SetSlotUsed(page.Data(), id.ItemNo, false);
    left = FLayout.UsedSlotCount(page.Data());
  }
  // The held page was released at the end of the block above, before RemovePage runs on a page
  // that is left without records.
  if (left == 0) FPageManager.RemovePage(sessionID, id.PageNo);
  // The index receives the count left on the page, 0 for a removed page.
  pages.index.DeleteRecord(id.PageNo, left);
  --FRecordCount;
  ++FTableState;
}

bool TABSDiskRecordManager::IsListedRecordPage(int sessionID, const TABSPageItemID& id) {
  // A negative page or a slot beyond the page's capacity is rejected without opening the index.
  if (id.PageNo < 0 || id.ItemNo >= FLayout.MaxRecordsOnPage()) return false;
  SessionPageIndex pages(FPageManager, sessionID, FTableID,
                         FRoom.For(sessionID, FPageManager.MultiUser()), FRecordPageIndexRoot);
  // Only pages the index lists are this table's record pages.
  return pages.index.GetRecordCountOnPage(id.PageNo) > 0;
}

bool TABSDiskRecordManager::HoldsRecord(TABSPage& page, const TABSPageItemID& id) const {
  // GetPage has already required the record page type; this adds the table and the slot's used
  // bit.
  return page.TableID() == FTableID &&
         FLayout.IsSlotUsed({page.Data(), page.DataSize()}, id.ItemNo);
}

bool TABSDiskRecordManager::RecordExists(int sessionID, const TABSPageItemID& id) {
  if (!IsListedRecordPage(sessionID, id)) return false;
  HeldPage page(FPageManager, FPageManager.GetPage(sessionID, id.PageNo, ptTableRecord, true));
  return HoldsRecord(*page, id);
}

bool TABSDiskRecordManager::TryReadRecord(int sessionID, const TABSPageItemID& id,
                                          std::span<std::uint8_t> memory) {
  // The page's own header vouches for it, which spares a page index search; only a page that
  // cannot be read or is not ours any more is looked up in the index.
  std::optional<HeldPage> page = id.ItemNo < FLayout.MaxRecordsOnPage()
                                     ? OwnRecordPage(sessionID, id.PageNo)
                                     : std::optional<HeldPage>();
  // A slot number beyond the capacity also lands here, and IsListedRecordPage rejects it, so the
  // result is false.
  if (!page && IsListedRecordPage(sessionID, id))
    page.emplace(FPageManager, FPageManager.GetPage(sessionID, id.PageNo, ptTableRecord, true));
  if (!page || !HoldsRecord(**page, id)) return false;
  FFormat.DiskToMemory(page->Data().subspan(FLayout.SlotOffset(id.ItemNo), FLayout.RecordSize()),
                       memory);
  return true;
}

void TABSDiskRecordManager::ReadRecord(int sessionID, const TABSPageItemID& id,
                                       std::span<std::uint8_t> memory) {
  if (TryReadRecord(sessionID, id, memory)) return;
  throw EABSException(kRecordNotFoundCode, "Record not found. PageNo=%d, PageRecordCount=%d",
                      {id.PageNo, static_cast<int>(id.ItemNo)});
}

// n counts down across used slots; the used slot reached with n at 0 is returned, so n = 0 gives
// the first used slot.
std::optional<int> TABSDiskRecordManager::NthUsedSlot(std::span<const std::uint8_t> data,
                                                      int n) const {
  for (int slot = 0; slot < FLayout.MaxRecordsOnPage(); ++slot) {
    if (FLayout.IsSlotUsed(data, slot) && n-- == 0) return slot;
  }
  return std::nullopt;
}

std::optional<int> TABSDiskRecordManager::SlotAfter(std::span<const std::uint8_t> data,
                                                    int slot) const {
  for (int next = slot + 1; next < FLayout.MaxRecordsOnPage(); ++next) {
    if (FLayout.IsSlotUsed(data, next)) return next;
  }
  return std::nullopt;
}

std::optional<int> TABSDiskRecordManager::SlotBefore(std::span<const std::uint8_t> data,
                                                     int slot) const {
  // The start is capped at the capacity, so passing MaxRecordsOnPage searches the whole page from
  // its last slot.
  for (int prior = std::min(slot, FLayout.MaxRecordsOnPage()) - 1; prior >= 0; --prior) {
    if (FLayout.IsSlotUsed(data, prior)) return prior;
  }
  return std::nullopt;
}

std::optional<TABSPageItemID> TABSDiskRecordManager::FirstRecord(int sessionID,
                                                                 std::span<std::uint8_t> memory) {
  SessionPageIndex pages(FPageManager, sessionID, FTableID,
                         FRoom.For(sessionID, FPageManager.MultiUser()), FRecordPageIndexRoot);
  return RecordFrom(sessionID, pages.index, pages.index.GetFirstRecordPage(), -1, memory);
}

std::optional<TABSPageItemID> TABSDiskRecordManager::LastRecord(int sessionID) {
  SessionPageIndex pages(FPageManager, sessionID, FTableID,
                         FRoom.For(sessionID, FPageManager.MultiUser()), FRecordPageIndexRoot);
  const std::int32_t pageNo = pages.index.GetLastRecordPage();
  if (pageNo < 0) return std::nullopt;
  HeldPage page(FPageManager, FPageManager.GetPage(sessionID, pageNo, ptTableRecord, true));
  const std::optional<int> slot = SlotBefore(page.Data(), FLayout.MaxRecordsOnPage());
  if (!slot) return std::nullopt;
  return TABSPageItemID{pageNo, static_cast<std::uint16_t>(*slot)};
}

std::optional<HeldPage> TABSDiskRecordManager::OwnRecordPage(int sessionID, std::int32_t pageNo) {
  if (pageNo < 0) return std::nullopt;
  std::optional<HeldPage> page;
  try {
    page.emplace(FPageManager, FPageManager.GetPage(sessionID, pageNo, kAnyPageType, true));
  } catch (const EABSException&) {
    return std::nullopt;  // freed since (the file may have shrunk) or damaged: the index decides
  }
  const TABSPage& header = **page;
  // A page of another type or another table, or one carrying the removed state, is not treated as
  // this table's record page.
  if (header.PageType() != ptTableRecord || header.TableID() != FTableID ||
      header.PageState() == kRemovedPageState) {
    return std::nullopt;
  }
  return page;
}

std::optional<TABSPageItemID> TABSDiskRecordManager::NextRecord(int sessionID,
                                                                const TABSPageItemID& id,
                                                                std::span<std::uint8_t> memory) {
  SessionPageIndex pages(FPageManager, sessionID, FTableID,
                         FRoom.For(sessionID, FPageManager.MultiUser()), FRecordPageIndexRoot);
  // 0xFFFF stands for "before the first slot" of the page.
  const int from = id.ItemNo == 0xFFFF ? -1 : id.ItemNo;
  if (from >= 0) {
    // A scan goes on from the page it stands on without searching the page index for it. A page
    // taken out of the index in this session has no used slot left, so the scan moves on.
    if (std::optional<HeldPage> page = OwnRecordPage(sessionID, id.PageNo)) {
      if (const std::optional<TABSPageItemID> found = ReadSlotAfter(*page, from, memory))
        return found;
      // The page is released before RecordFrom goes on to other pages.
      page.reset();
      return RecordFrom(sessionID, pages.index, pages.index.GetNextRecordPage(id.PageNo), -1,
                        memory);
    }
  }
  // Without a page of its own to stand on, a listed page is searched after `from`; an ItemNo of
  // 0xFFFF on listed page 7 returns its first used slot. An unlisted page goes on from the index's
  // next page after that number.
  if (pages.index.GetRecordCountOnPage(id.PageNo) > 0)
    return RecordFrom(sessionID, pages.index, id.PageNo, from, memory);
  return RecordFrom(sessionID, pages.index, pages.index.GetNextRecordPage(id.PageNo), -1, memory);
}

std::optional<TABSPageItemID> TABSDiskRecordManager::ReadSlotAfter(HeldPage& page, int from,
                                                                   std::span<std::uint8_t> memory) {
  const std::optional<int> slot = SlotAfter(page.Data(), from);
  if (!slot) return std::nullopt;
  if (!memory.empty())
    FFormat.DiskToMemory(page.Data().subspan(FLayout.SlotOffset(*slot), FLayout.RecordSize()),
                         memory);
  return TABSPageItemID{page->FPageNo, static_cast<std::uint16_t>(*slot)};
}

std::optional<TABSPageItemID> TABSDiskRecordManager::RecordFrom(int sessionID,
                                                                TABSBTreeRecordPageIndex& index,
                                                                std::int32_t pageNo, int from,
                                                                std::span<std::uint8_t> memory) {
  // Only the first page starts after `from`; every later page starts at slot 0. A negative page
  // number from the index ends the walk with nullopt.
  while (pageNo >= 0) {
    HeldPage page(FPageManager, FPageManager.GetPage(sessionID, pageNo, ptTableRecord, true));
    if (const std::optional<TABSPageItemID> found = ReadSlotAfter(page, from, memory)) return found;
    pageNo = index.GetNextRecordPage(pageNo);
    from = -1;
  }
  return std::nullopt;
}

std::optional<TABSPageItemID> TABSDiskRecordManager::PriorRecord(int sessionID,
                                                                 const TABSPageItemID& id) {
  SessionPageIndex pages(FPageManager, sessionID, FTableID,
                         FRoom.For(sessionID, FPageManager.MultiUser()), FRecordPageIndexRoot);
  int before = id.ItemNo;
  std::int32_t pageNo = id.PageNo;
  // When the page is not listed, the search starts after the last slot of the index's prior page.
  if (pages.index.GetRecordCountOnPage(pageNo) <= 0) {
    pageNo = pages.index.GetPriorRecordPage(pageNo);
    before = FLayout.MaxRecordsOnPage();
  }
  while (pageNo >= 0) {
    HeldPage page(FPageManager, FPageManager.GetPage(sessionID, pageNo, ptTableRecord, true));
    if (const std::optional<int> slot = SlotBefore(page.Data(), before)) {
      return TABSPageItemID{pageNo, static_cast<std::uint16_t>(*slot)};
    }
    pageNo = pages.index.GetPriorRecordPage(pageNo);
    before = FLayout.MaxRecordsOnPage();
  }
  return std::nullopt;
}

std::int64_t TABSDiskRecordManager::GetRecNo(int sessionID, const TABSPageItemID& id) {
  int rank = 0;
  {
    HeldPage page(FPageManager, FPageManager.GetPage(sessionID, id.PageNo, ptTableRecord, true));
    // rank counts the used slots up to and including the record's slot: with slots 0, 2 and 5
    // used, ItemNo 2 gives rank 2. The index then turns the page and rank into a table-wide record
    // number.
    for (int slot = 0; slot <= id.ItemNo && slot < FLayout.MaxRecordsOnPage(); ++slot) {
      if (FLayout.IsSlotUsed(page.Data(), slot)) ++rank;
    }
  }
  SessionPageIndex pages(FPageManager, sessionID, FTableID,
                         FRoom.For(sessionID, FPageManager.MultiUser()), FRecordPageIndexRoot);
  return pages.index.GetRecNoByRecord(id.PageNo, rank);
}

std::optional<TABSPageItemID> TABSDiskRecordManager::SetRecNo(int sessionID, std::int64_t recNo) {
  // Record numbers start at 1.
  if (recNo < 1) return std::nullopt;
  SessionPageIndex pages(FPageManager, sessionID, FTableID,
                         FRoom.For(sessionID, FPageManager.MultiUser()), FRecordPageIndexRoot);
  std::int32_t pageNo = -1;
  int recNoOnPage = 0;
  if (!pages.index.GetRecordByRecNo(recNo, pageNo, recNoOnPage)) return std::nullopt;
  HeldPage page(FPageManager, FPageManager.GetPage(sessionID, pageNo, ptTableRecord, true));
  // recNoOnPage starts at 1 while NthUsedSlot counts from 0: with slots 0, 2 and 5 used,
  // recNoOnPage 3 gives slot 5.
  const std::optional<int> slot = NthUsedSlot(page.Data(), recNoOnPage - 1);
  if (!slot) return std::nullopt;
  return TABSPageItemID{pageNo, static_cast<std::uint16_t>(*slot)};
}

void TABSDiskRecordManager::RemoveAllPages(int sessionID) {
  // Page numbers are collected while the index is open, and the pages are removed only after it is
  // released.
  std::vector<std::int32_t> pageNos;
  {
    SessionPageIndex pages(FPageManager, sessionID, FTableID,
                           FRoom.For(sessionID, FPageManager.MultiUser()), FRecordPageIndexRoot);
    for (std::int32_t pageNo = pages.index.GetFirstRecordPage(); pageNo >= 0;
         pageNo = pages.index.GetNextRecordPage(pageNo)) {
      pageNos.push_back(pageNo);
    }
  }
  for (std::int32_t pageNo : pageNos) FPageManager.RemovePage(sessionID, pageNo);
}

void TABSDiskRecordManager::Empty(int sessionID) {
  RemoveAllPages(sessionID);
  SessionPageIndex pages(FPageManager, sessionID, FTableID,
                         FRoom.For(sessionID, FPageManager.MultiUser()), FRecordPageIndexRoot);
  // Empty keeps the index and its root and only empties it, whereas Delete drops the index and
  // sets the root to -1.
  pages.index.EmptyIndex();
  FRecordCount = 0;
  ++FTableState;
}

void TABSDiskRecordManager::Delete(int sessionID) {
  RemoveAllPages(sessionID);
  SessionPageIndex pages(FPageManager, sessionID, FTableID,
                         FRoom.For(sessionID, FPageManager.MultiUser()), FRecordPageIndexRoot);
  pages.index.DropIndex();
  FRecordPageIndexRoot = -1;
  FRecordCount = 0;
}

std::int64_t TABSDiskRecordManager::CountRecordsInPageIndex(int sessionID) {
  SessionPageIndex pages(FPageManager, sessionID, FTableID,
                         FRoom.For(sessionID, FPageManager.MultiUser()), FRecordPageIndexRoot);
  // The answer comes from the page index, not from FRecordCount.
  return pages.index.GetRecordCount();
}

}  // namespace estampo
