/*
 * Tracks which records of a table are visible, as one bit per record position, with the position
 * built from a record's page number and item number. Record numbers are 1-based and translated to
 * and from bits through the bitmap, in both directions. Start must run before records are shown or
 * looked up, because it sets the slots per page and sizes the bitmap. Disable empties the bitmap
 * and marks it inactive with table state -1.
 */
#include "engine/sql/record_bitmap.h"

#include <cassert>

namespace estampo {

void TABSRecordBitmap::Disable() {
  FBitmap.Reset(0);
  FActive = false;
  FTableState = -1;
}

void TABSRecordBitmap::Start(int slotsPerPage, std::int64_t positionCount,
                             std::int32_t tableState) {
  assert(slotsPerPage > 0);
  slots_per_page_ = slotsPerPage;
  FBitmap.Reset(positionCount);
  FActive = true;
  FTableState = tableState;
}

std::int64_t TABSRecordBitmap::PositionOf(const TABSPageItemID& id, int slotsPerPage) {
  assert(slotsPerPage > 0);
  // With one slot per page, the page number fills the low 32 bits and the item number the bits
  // above, so page 7 item 2 gives 2*2^32+7; otherwise page 7 item 2 with 10 slots gives 72.
  if (slotsPerPage == 1) {
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(id.PageNo)) |
           (static_cast<std::int64_t>(id.ItemNo) << 32);
  }
  return std::int64_t{id.PageNo} * slotsPerPage + id.ItemNo;
}

TABSPageItemID TABSRecordBitmap::IDAt(std::int64_t position, int slotsPerPage) {
  assert(slotsPerPage > 0 && position >= 0);
  if (slotsPerPage == 1) {
    // Inverse of PositionOf: the low 32 bits go back to the page and the rest to the item; with 10
    // slots, 72 gives page 7 item 2.
    return TABSPageItemID{static_cast<std::int32_t>(static_cast<std::uint32_t>(position)),
                          static_cast<std::uint16_t>(position >> 32)};
  }
  return TABSPageItemID{static_cast<std::int32_t>(position / slotsPerPage),
                        static_cast<std::uint16_t>(position % slotsPerPage)};
}

bool TABSRecordBitmap::IsRecordVisible(const TABSPageItemID& id) const {
  const std::int64_t position = Position(id);
  // Positions beyond the bitmap, such as records added after the fill, read as hidden rather than
  // as an error.
  return position >= 0 && position < FBitmap.BitCount() && FBitmap.GetBit(position);
}

void TABSRecordBitmap::ShowRecord(const TABSPageItemID& id) {
  // A record may land on a page past those the fill saw.
  FBitmap.Grow(Position(id) + 1);
  FBitmap.SetBit(Position(id), true);
}

void TABSRecordBitmap::HideRecord(const TABSPageItemID& id) {
  // Hiding a position past the end needs no work, since that position already reads as hidden.
  if (Position(id) < FBitmap.BitCount()) FBitmap.SetBit(Position(id), false);
}

std::int64_t TABSRecordBitmap::GetRecNoByRecordID(const TABSPageItemID& id) const {
  // Returns 0 for a record that is not visible; otherwise the bitmap's answer for its bit, shifted
  // to be 1-based.
  if (!IsRecordVisible(id)) return 0;
  return FBitmap.GetBitPositionByBitNo(Position(id)) + 1;
}

TABSPageItemID TABSRecordBitmap::GetRecordIDByRecNo(std::int64_t recNo) const {
  // recNo is 1-based, so record 1 asks the bitmap for position 0.
  return IDOf(FBitmap.GetBitNoByBitPosition(recNo - 1));
}

bool TABSRecordBitmap::FindRecord(bool restart, bool goForward, const TABSPageItemID& current,
                                  TABSPageItemID& found) const {
  // With restart the search begins at bit 0 and ignores current; a negative result means no
  // visible record lies in that direction.
  const std::int64_t bit = FBitmap.Find(restart, goForward, restart ? 0 : Position(current));
  if (bit < 0) return false;
  found = IDOf(bit);
  return true;
}

}  // namespace estampo
