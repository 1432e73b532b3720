// The data area of a record page: a slot bitmap of ceil(M / 8) bytes (bit set = slot in use,
// least significant bit first) followed by M slots of the disk record size R, where
// M = trunc((D - 1) / (R + 0.125)) for a data area of D bytes. A record ID is the page number and
// the slot; over a table a slot also has the position page x M + slot.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/storage/blob/blob_reference.h"

namespace estampo {

class TABSRecordPageLayout {
 public:
  // Raises "Cannot create table. Record is too large to fit in current database page. Please
  // increase page size of database file or decrease record size" (20174) when not even one
  // record fits.
  TABSRecordPageLayout(int pageDataSize, int diskRecordSize);

  int MaxRecordsOnPage() const { return maxRecords_; }
  int SlotBitmapSize() const { return (maxRecords_ + 7) / 8; }
  int SlotOffset(int slot) const { return SlotBitmapSize() + slot * recordSize_; }
  int RecordSize() const { return recordSize_; }

  // Slot state in a page's data area. Slots are checked against M ("Invalid number of records on
  // page", 20140, for a slot outside the page).
  bool IsSlotUsed(std::span<const std::uint8_t> data, int slot) const;
  void SetSlotUsed(std::span<std::uint8_t> data, int slot, bool used) const;
  int UsedSlotCount(std::span<const std::uint8_t> data) const;
  // The lowest free slot, nothing when the page is full.
  std::optional<int> LowestFreeSlot(std::span<const std::uint8_t> data) const;

  std::int64_t RecordPosition(const TABSPageItemID& id) const {
    return std::int64_t{id.PageNo} * maxRecords_ + id.ItemNo;
  }
  std::int64_t PositionCount(std::int32_t lastRecordPageNo) const {
    return (std::int64_t{lastRecordPageNo} + 1) * maxRecords_;
  }

 private:
  void CheckSlot(std::size_t dataSize, int slot) const;

  int recordSize_;
  int maxRecords_;
};

}  // namespace estampo
