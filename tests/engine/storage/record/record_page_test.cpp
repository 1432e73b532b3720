/*
 * Tests for TABSRecordPageLayout, which splits a page's data area into a slot bitmap followed by
 * fixed-size record slots, and for the serialized most-updated counters. The slot count is derived
 * from the data size and the record size, and a set bitmap bit marks a used slot. Layout and
 * decoding failures raise EABSException codes, read here through NativeError.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/record/record_page_layout.h"
#include "engine/storage/table/most_updated.h"

namespace estampo {
namespace {

using Bytes = std::vector<std::uint8_t>;

int NativeError(const std::function<void()>& action) {
  try {
    action();
  } catch (const EABSException& e) {
    return e.NativeError();
  }
  return 0;
}

TEST(RecordPageLayout, SlotsPerPageFollowTheRecordSize) {
  struct Case {
    int dataSize;
    int recordSize;
    int slots;
  };
  // Each slot costs its record size plus one eighth of a bitmap byte, out of one byte less than
  // the data size. For size 15: 4055 / 15.125 = 268.1, giving 268 slots and 34 bitmap bytes, and
  // 268 x 15 + 34 = 4054.
  const Case cases[] = {
      {4056, 4050, 1},  // one record per page
      {4056, 2027, 2},  // 2 x 2027 + 1 bitmap byte = 4055
      {4056, 2028, 1},  // 2 x 2028 + 1 does not fit
      {4056, 1, 3604},  // trunc(4055 / 1.125)
      {4056, 15, 268},  // trunc(4055 / 15.125)
      {65496, 100, 654},
  };
  for (const Case& c : cases) {
    const TABSRecordPageLayout layout(c.dataSize, c.recordSize);
    EXPECT_EQ(layout.MaxRecordsOnPage(), c.slots) << c.recordSize;
    // The bitmap and the slots always fit the data area.
    EXPECT_LE(layout.SlotOffset(c.slots), c.dataSize) << c.recordSize;
  }
  // Record sizes that leave no slot are refused: 4055 gives 4055 / 4055.125 < 1, and 0 is refused
  // as well.
  for (int tooLarge : {4056, 4055, 100000, 0}) {
    EXPECT_EQ(NativeError([&] { TABSRecordPageLayout(4056, tooLarge); }), 20174) << tooLarge;
  }
}

TEST(RecordPageLayout, SlotBitmapFindsTheLowestFreeSlot) {
  // 4055 / 300.125 = 13.5 gives 13 slots; 13 bits need 2 bitmap bytes, so the slots start at
  // offset 2.
  const TABSRecordPageLayout layout(4056, 300);  // 13 slots, 2 bitmap bytes
  ASSERT_EQ(layout.MaxRecordsOnPage(), 13);
  EXPECT_EQ(layout.SlotOffset(0), 2);
  EXPECT_EQ(layout.SlotOffset(12), 2 + 12 * 300);
  Bytes data(4056, 0);
  for (int slot = 0; slot < 13; ++slot) {
    EXPECT_EQ(layout.LowestFreeSlot(data), slot);
    layout.SetSlotUsed(data, slot, true);
  }
  EXPECT_EQ(data[0], 0xFF);
  // Slots 8 to 12 are bits 0 to 4 of the second byte, hence 0x1F.
  EXPECT_EQ(data[1], 0x1F);
  EXPECT_FALSE(layout.LowestFreeSlot(data).has_value());
  EXPECT_EQ(layout.UsedSlotCount(data), 13);
  layout.SetSlotUsed(data, 9, false);
  layout.SetSlotUsed(data, 4, false);
  // With slots 4 and 9 freed, the lower one is returned.
  EXPECT_EQ(layout.LowestFreeSlot(data), 4);
  EXPECT_FALSE(layout.IsSlotUsed(data, 9));
  EXPECT_TRUE(layout.IsSlotUsed(data, 10));
  EXPECT_EQ(layout.UsedSlotCount(data), 11);
  // Bits past the last slot are not slots: only slot 12 is free here.
  Bytes stray(4056, 0xFF);
  // Clears bit 4 of the second byte, which is slot 12.
  stray[1] = 0xEF;
  EXPECT_EQ(layout.LowestFreeSlot(stray), 12);
  stray[1] = 0xFF;
  EXPECT_FALSE(layout.LowestFreeSlot(stray).has_value());
  // Slot 13 is past the last slot, and a 100-byte buffer is shorter than the 4056-byte data area
  // the layout was built for; both get 20140.
  EXPECT_EQ(NativeError([&] { layout.IsSlotUsed(data, 13); }), 20140);
  EXPECT_EQ(NativeError([&] { layout.IsSlotUsed(Bytes(100), 0); }), 20140);
  // Positions number slots across pages: page 5, slot 3 is 5 x 13 + 3 = 68, and PositionCount(5)
  // is 6 x 13 = 78.
  EXPECT_EQ(layout.RecordPosition({5, 3}), 5 * 13 + 3);
  EXPECT_EQ(layout.PositionCount(5), 6 * 13);
}

TEST(MostUpdated, CountersRoundTripAndDamageIsRefused) {
  // Four 64-bit counters, including -1 and INT64_MAX, followed by the values 7 and -2.
  const TABSMostUpdated counters{{0, 42, -1, INT64_MAX}, 7, -2};
  const Bytes bytes = WriteMostUpdated(counters);
  ASSERT_EQ(bytes.size(), 4u + 4 * 8 + 8);
  // A 4-byte count of counters comes first, then 8 bytes per counter, then two 4-byte values: 7
  // and -2, low byte first.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{4, 0, 0, 0}));
  EXPECT_EQ(Bytes(bytes.end() - 8, bytes.end()), (Bytes{7, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(ReadMostUpdated(bytes, 4), counters);

  Bytes hugeCount = bytes;
  // Setting the top byte of the count to 0x10 makes it far larger than the bytes present; 0x80
  // sets its sign bit, making it negative as a signed 32-bit value.
  hugeCount[3] = 0x10;
  Bytes negativeCount = bytes;
  negativeCount[3] = 0x80;
  const std::vector<std::pair<Bytes, int>> damaged = {
      {Bytes(bytes.begin(), bytes.end() - 1), 4},
      {Bytes(bytes.begin(), bytes.begin() + 2), 4},
      {hugeCount, 4},
      {negativeCount, 4},
      {Bytes((0 * 8 + 8) * 4 + 1, 0), 0},  // larger than the buffer of a table without fields
  };
  // Each damaged buffer must raise 20164: one truncated by a byte, one cut off inside the count,
  // the two impossible counts, and a buffer too large for a table with zero fields.
  for (const auto& [content, fields] : damaged) {
    EXPECT_EQ(NativeError([&] { ReadMostUpdated(content, fields); }), 20164) << content.size();
  }
}

}  // namespace
}  // namespace estampo
