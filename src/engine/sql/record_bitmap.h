// TABSRecordBitmap: the records a restricted cursor accepts, one bit per record position
// (page number x slots per page + slot, so bits follow the natural order of record IDs). Once
// filled it is active and answers counts and record numbers exactly; it remembers the table
// state it was built at, and a table whose state moved on makes it outdated.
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

 private:
  std::int64_t Position(const TABSPageItemID& id) const {
    return std::int64_t{id.PageNo} * slots_per_page_ + id.ItemNo;
  }
  TABSPageItemID IDOf(std::int64_t position) const;

  TABSBitsArray FBitmap;
  int slots_per_page_ = 1;
  bool FActive = false;
  std::int32_t FTableState = -1;
};

}  // namespace estampo
