/*
 * Implements the page geometry: the constructor fixes how many slots of the disk record size fit
 * in a page, and the slot methods read and write the slot bitmap at the front of the data area.
 * Each slot method first calls CheckSlot, which rejects a slot outside 0..M-1 and a data area
 * shorter than the bitmap plus all M slots.
 */
#include "engine/storage/record/record_page_layout.h"

#include <bit>

#include "engine/base/abs_exception.h"

namespace estampo {

TABSRecordPageLayout::TABSRecordPageLayout(int pageDataSize, int diskRecordSize)
    : recordSize_(diskRecordSize) {
  // (D - 1) / (R + 1/8) computed exactly as 8 (D - 1) / (8 R + 1).
  const std::int64_t m = diskRecordSize < 1 ? 0
                                            : (8 * std::int64_t{pageDataSize - 1}) /
                                                  (8 * std::int64_t{diskRecordSize} + 1);
  // Also reached for a record size below 1, which the line above turns into zero slots.
  if (m < 1) {
    throw EABSException(20174,
                        "Cannot create table. Record is too large to fit in current database "
                        "page. Please increase page size of database file or decrease record size");
  }
  maxRecords_ = static_cast<int>(m);
}

void TABSRecordPageLayout::CheckSlot(std::size_t dataSize, int slot) const {
  if (slot < 0 || slot >= maxRecords_ ||
      dataSize < static_cast<std::size_t>(SlotOffset(maxRecords_))) {
    throw EABSException(20140, "Invalid number of records on page");
  }
}

bool TABSRecordPageLayout::IsSlotUsed(std::span<const std::uint8_t> data, int slot) const {
  CheckSlot(data.size(), slot);
  return (data[slot / 8] >> (slot % 8)) & 1;
}

void TABSRecordPageLayout::SetSlotUsed(std::span<std::uint8_t> data, int slot, bool used) const {
  CheckSlot(data.size(), slot);
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (slot % 8));
  data[slot / 8] = used ? (data[slot / 8] | bit) : (data[slot / 8] & ~bit);
}

int TABSRecordPageLayout::UsedSlotCount(std::span<const std::uint8_t> data) const {
  // Slot 0 is passed only so that the data-area size gets checked.
  CheckSlot(data.size(), 0);
  int count = 0;
  for (int slot = 0; slot < maxRecords_; ++slot) count += (data[slot / 8] >> (slot % 8)) & 1;
  return count;
}

std::optional<int> TABSRecordPageLayout::LowestFreeSlot(std::span<const std::uint8_t> data) const {
  CheckSlot(data.size(), 0);
  for (int byte = 0; byte < SlotBitmapSize(); ++byte) {
    // countr_one is the number of trailing set bits, so 0x07 gives bit 3, the first free slot in
    // that byte; a clear bit past M in the last byte is no slot, so the page counts as full.
    if (data[byte] == 0xFF) continue;
    const int slot = byte * 8 + std::countr_one(data[byte]);
    if (slot < maxRecords_) return slot;
  }
  return std::nullopt;
}

}  // namespace estampo
