// TABSRecordBitmap: the records a restricted cursor accepts, one bit per record position
// (page number x slots per page + slot, so bits follow the natural order of record IDs). Once
// filled it is active and answers counts and record numbers exactly; it remembers the table
// state it was built at, and a table whose state moved on makes it outdated.
//
// With one slot per page (the memory and temporary stores) the position is the record's number
// as those stores keep it in an ID: the low 32 bits in the page-number field, read unsigned, and
// bits 32 to 47 in the item number, so a temporary table's 2^31-th record and later ones have
// positions of their own, past 2^32 too.
#pragma once

#include <cstdint>

#include "engine/sql/bits_array.h"
#include "engine/storage/blob/blob_reference.h"

namespace estampo {

class TABSRecordBitmap {
 public:
  // Inactive and empty (a change of filter, range or refresh).
  void Disable();
  // Starts a fill: active, every bit clear, sized for positions below `positionCount`.
  void Start(int slotsPerPage, std::int64_t positionCount, std::int32_t tableState);
  bool Active() const { return FActive; }
  bool IsCurrent(std::int32_t tableState) const { return FActive && FTableState == tableState; }
  // After the cursor's own change, the bitmap stays current at the new state.
  void Follow(std::int32_t tableState) { FTableState = tableState; }

  std::int64_t GetRecordCount() const { return FBitmap.NonZeroBitCount(); }
  bool IsRecordVisible(const TABSPageItemID& id) const;
  void ShowRecord(const TABSPageItemID& id);
  void HideRecord(const TABSPageItemID& id);
  // 1-based rank of a visible record, 0 for one that is not.
  std::int64_t GetRecNoByRecordID(const TABSPageItemID& id) const;
  // The record of 1-based rank `recNo` (10428 beyond the count).
  TABSPageItemID GetRecordIDByRecNo(std::int64_t recNo) const;
  // The next visible record after (or before) `current`, or the first (last) when restarting.
  bool FindRecord(bool restart, bool goForward, const TABSPageItemID& current,
                  TABSPageItemID& found) const;

  // The position of a record ID and back, for a table of that many slots per page.
  static std::int64_t PositionOf(const TABSPageItemID& id, int slotsPerPage);
  static TABSPageItemID IDAt(std::int64_t position, int slotsPerPage);

 private:
  std::int64_t Position(const TABSPageItemID& id) const { return PositionOf(id, slots_per_page_); }
  TABSPageItemID IDOf(std::int64_t position) const { return IDAt(position, slots_per_page_); }

  TABSBitsArray FBitmap;
  int slots_per_page_ = 1;
  bool FActive = false;
  std::int32_t FTableState = -1;
};

}  // namespace estampo
