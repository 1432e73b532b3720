#include "engine/sql/record_bitmap.h"

#include <cassert>

namespace estampo {

void TABSRecordBitmap::Disable() {
  FBits.Reset(0);
  FActive = false;
  FTableState = -1;
}

void TABSRecordBitmap::Start(int slotsPerPage, std::int64_t positionCount,
                             std::int32_t tableState) {
  assert(slotsPerPage > 0);
  FSlotsPerPage = slotsPerPage;
  FBits.Reset(positionCount);
  FActive = true;
  FTableState = tableState;
}

TABSPageItemID TABSRecordBitmap::IDOf(std::int64_t position) const {
  return TABSPageItemID{static_cast<std::int32_t>(position / FSlotsPerPage),
                        static_cast<std::uint16_t>(position % FSlotsPerPage)};
}

bool TABSRecordBitmap::IsRecordVisible(const TABSPageItemID& id) const {
  const std::int64_t position = Position(id);
  return position >= 0 && position < FBits.BitCount() && FBits.GetBit(position);
}

void TABSRecordBitmap::ShowRecord(const TABSPageItemID& id) {
  // A record may land on a page past those the fill saw.
  FBits.Grow(Position(id) + 1);
  FBits.SetBit(Position(id), true);
}

void TABSRecordBitmap::HideRecord(const TABSPageItemID& id) {
  if (Position(id) < FBits.BitCount()) FBits.SetBit(Position(id), false);
}

std::int64_t TABSRecordBitmap::GetRecNoByRecordID(const TABSPageItemID& id) const {
  if (!IsRecordVisible(id)) return 0;
  return FBits.GetBitPositionByBitNo(Position(id)) + 1;
}

TABSPageItemID TABSRecordBitmap::GetRecordIDByRecNo(std::int64_t recNo) const {
  return IDOf(FBits.GetBitNoByBitPosition(recNo - 1));
}

bool TABSRecordBitmap::FindRecord(bool restart, bool goForward, const TABSPageItemID& current,
                                  TABSPageItemID& found) const {
  const std::int64_t bit = FBits.Find(restart, goForward, restart ? 0 : Position(current));
  if (bit < 0) return false;
  found = IDOf(bit);
  return true;
}

}  // namespace estampo
