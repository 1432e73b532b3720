// TABSDiskRecordManager: the records of one table in record pages (page type 10, the table's ID
// in each page header) found through the table's record page index, which keeps the record count
// of every record page. A record is stored in the disk layout in the lowest free slot of a page
// with room, and keeps its ID (page, slot) for its life; deleting clears the slot's bit and gives
// the page back when its last record went. Navigation follows page-number order, then slots.
//
// Pages are taken under the caller's session, so changes stay private to it until applied. The
// counters (record count, table state) live here; the table saves them in its most-updated file.
// Setting the counters from outside (a reload, a rollback, an undone change) also forgets the
// record page last found with room, which inserts of one session keep using while it has room
// (outside multi-user mode).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/storage/blob/blob_reference.h"
#include "engine/storage/btree/btree_page_index.h"
#include "engine/storage/page/held_page.h"
#include "engine/storage/page/page_manager.h"
#include "engine/storage/record/record_format.h"
#include "engine/storage/record/record_page_layout.h"

namespace estampo {

enum TABSGetRecordMode { grmCurrent, grmNext, grmPrior };
enum TABSGetRecordResult { grrOK, grrBOF, grrEOF, grrError };

class TABSDiskRecordManager {
 public:
  // Raises 20174 when a record does not fit a page.
  TABSDiskRecordManager(TABSPageManager& pageManager, std::int32_t tableID,
                        const TABSRecordFormat& format);

  std::int32_t CreateRecordPageIndex(int sessionID);
  void OpenRecordPageIndex(std::int32_t rootPageNo) { FRecordPageIndexRoot = rootPageNo; }
  std::int32_t RecordPageIndexRoot() const { return FRecordPageIndexRoot; }
  int MaxRecordsOnPage() const { return FLayout.MaxRecordsOnPage(); }

  std::int64_t RecordCount() const { return FRecordCount; }
  std::int32_t TableState() const { return FTableState; }
  void SetCounters(std::int64_t recordCount, std::int32_t tableState) {
    FRecordCount = recordCount;
    FTableState = tableState;
    FRoom.Forget();  // its pages may have been dropped with the changes the counters leave out
  }

  // The memory-layout buffer is stored; answers the new record's ID.
  TABSPageItemID AddRecord(int sessionID, std::span<const std::uint8_t> memory);
  void UpdateRecord(int sessionID, const TABSPageItemID& id, std::span<const std::uint8_t> memory);
  void DeleteRecord(int sessionID, const TABSPageItemID& id);
  // Raises "Record not found. PageNo=%d, PageRecordCount=%d" for a free slot or a page that is
  // not one of this table's record pages.
  void ReadRecord(int sessionID, const TABSPageItemID& id, std::span<std::uint8_t> memory);
  // ReadRecord that answers false, leaving `memory` as it was, where ReadRecord raises "Record
  // not found": one page read for a record that exists, where RecordExists then ReadRecord
  // would also search the page index.
  bool TryReadRecord(int sessionID, const TABSPageItemID& id, std::span<std::uint8_t> memory);
  bool RecordExists(int sessionID, const TABSPageItemID& id);

  // First and Next also read the record they find into `memory` when it is not empty, from the
  // page they found it on (a scan then looks the page up once per record, not twice). Next
  // trusts the header of the page it stands on instead of searching the page index for it.
  std::optional<TABSPageItemID> FirstRecord(int sessionID, std::span<std::uint8_t> memory = {});
  std::optional<TABSPageItemID> LastRecord(int sessionID);
  std::optional<TABSPageItemID> NextRecord(int sessionID, const TABSPageItemID& id,
                                           std::span<std::uint8_t> memory = {});
  std::optional<TABSPageItemID> PriorRecord(int sessionID, const TABSPageItemID& id);

  // 1-based record numbers in natural order, through the page index's per-page counts.
  std::int64_t GetRecNo(int sessionID, const TABSPageItemID& id);
  std::optional<TABSPageItemID> SetRecNo(int sessionID, std::int64_t recNo);
  std::int64_t GetApproximateRecNo() const { return FRecordCount / 2; }
  static int CompareRecordID(const TABSPageItemID& a, const TABSPageItemID& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
  }

  // Removes every record page and empties the page index; the table state moves on.
  void Empty(int sessionID);
  // Removes every record page and the page index itself.
  void Delete(int sessionID);

  // The record pages as the pages themselves say, with their used slot counts: of the pages
  // below pageCount that isUsed accepts, those of type 10 carrying this table's ID, not marked
  // removed and holding a record. Unreadable pages are left out.
  using PageCounts = std::vector<std::pair<std::int32_t, int>>;
  PageCounts ScanRecordPages(int sessionID, std::int32_t pageCount,
                             const std::function<bool(std::int32_t)>& isUsed);
  // The record pages as the record page index lists them, with its counts, after checking the
  // index's tree; `treePages` gets the index's own pages. A damaged tree raises its integrity
  // error.
  PageCounts ListedRecordPages(int sessionID, std::vector<std::int32_t>& treePages);
  // Repair: builds a new record page index from ScanRecordPages, gives back the old index's
  // pages when they can still be walked, and takes the record count from the slots found.
  // Answers the new root page.
  std::int32_t RebuildRecordPageIndex(int sessionID, std::int32_t pageCount,
                                      const std::function<bool(std::int32_t)>& isUsed);

  // The record count the page index holds (for checks).
  std::int64_t CountRecordsInPageIndex(int sessionID);

 private:
  // The n-th used slot (0-based) of a page's data area, or nothing.
  std::optional<int> NthUsedSlot(std::span<const std::uint8_t> data, int n) const;
  std::optional<int> SlotAfter(std::span<const std::uint8_t> data, int slot) const;
  std::optional<int> SlotBefore(std::span<const std::uint8_t> data, int slot) const;
  void RemoveAllPages(int sessionID);
  // The page, held, when it can be read and its header makes it one of this table's record
  // pages (not removed); else nothing.
  std::optional<HeldPage> OwnRecordPage(int sessionID, std::int32_t pageNo);
  // The first used slot after `from` on a held record page, read into `memory` when not empty.
  std::optional<TABSPageItemID> ReadSlotAfter(HeldPage& page, int from,
                                              std::span<std::uint8_t> memory);
  // The first record after slot `from` of a listed record page, else of the pages after it.
  std::optional<TABSPageItemID> RecordFrom(int sessionID, TABSBTreeRecordPageIndex& index,
                                           std::int32_t pageNo, int from,
                                           std::span<std::uint8_t> memory);
  // The ID is in range and its page is one of this table's record pages per the page index.
  bool IsListedRecordPage(int sessionID, const TABSPageItemID& id);
  // The held page carries this table's ID and the ID's slot is used.
  bool HoldsRecord(TABSPage& page, const TABSPageItemID& id) const;

  TABSPageManager& FPageManager;
  std::int32_t FTableID;
  const TABSRecordFormat& FFormat;
  TABSRecordPageLayout FLayout;
  std::int32_t FRecordPageIndexRoot = -1;
  std::int64_t FRecordCount = 0;
  std::int32_t FTableState = 0;
  TABSKeptPageIndexRoom FRoom;
};

}  // namespace estampo
