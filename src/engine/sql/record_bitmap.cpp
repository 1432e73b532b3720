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

TABSPageItemID TABSRecordBitmap::IDOf(std::int64_t position) const {
  return TABSPageItemID{static_cast<std::int32_t>(position / slots_per_page_),
                        static_cast<std::uint16_t>(position % slots_per_page_)};
}

bool TABSRecordBitmap::IsRecordVisible(const TABSPageItemID& id) const {
  const std::int64_t position = Position(id);
  return position >= 0 && position < FBitmap.BitCount() && FBitmap.GetBit(position);
}

void TABSRecordBitmap::ShowRecord(const TABSPageItemID& id) {
  // A record may land on a page past those the fill saw.
  FBitmap.Grow(Position(id) + 1);
  FBitmap.SetBit(Position(id), true);
}

void TABSRecordBitmap::HideRecord(const TABSPageItemID& id) {
  if (Position(id) < FBitmap.BitCount()) FBitmap.SetBit(Position(id), false);
}

std::int64_t TABSRecordBitmap::GetRecNoByRecordID(const TABSPageItemID& id) const {
  if (!IsRecordVisible(id)) return 0;
  return FBitmap.GetBitPositionByBitNo(Position(id)) + 1;
}

TABSPageItemID TABSRecordBitmap::GetRecordIDByRecNo(std::int64_t recNo) const {
  return IDOf(FBitmap.GetBitNoByBitPosition(recNo - 1));
}

bool TABSRecordBitmap::FindRecord(bool restart, bool goForward, const TABSPageItemID& current,
                                  TABSPageItemID& found) const {
  const std::int64_t bit = FBitmap.Find(restart, goForward, restart ? 0 : Position(current));
  if (bit < 0) return false;
  found = IDOf(bit);
  return true;
}

}  // namespace estampo
