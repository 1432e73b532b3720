/*
 * Tests three things: the bit array's counting, ranking and searching; the record bitmap's mapping
 * between record IDs and linear positions; and the wording of engine errors. Ranks among set bits
 * are zero-based, so among {0, 63, 64, 130, 199} rank 2 is bit 64. For temporary-table IDs the
 * position equals the record index. For disk IDs with 7 records per page, page 1 item 0 lands at
 * position 7.
 */
#include <gtest/gtest.h>

#include "engine/sql/bits_array.h"
#include "engine/sql/component_fixture.h"
#include "engine/sql/engine_error.h"
#include "engine/sql/record_bitmap.h"
#include "engine/storage/memory/temporary_record_manager.h"

namespace estampo::testing {
namespace {

TEST(BitsArray, RanksAndSearchesAcrossWords) {
  TABSBitsArray bits;
  // 200 bits spread over several 64-bit spans, and bits 63 and 64 sit on either side of a 64-bit
  // boundary.
  bits.Reset(200);
  for (std::int64_t bit : {0, 63, 64, 130, 199}) bits.SetBit(bit, true);
  bits.SetBit(63, true);  // setting twice counts once
  EXPECT_EQ(bits.NonZeroBitCount(), 5);
  EXPECT_EQ(bits.GetBitNoByBitPosition(2), 64);
  // GetBitPositionByBitNo counts the set bits below the given bit. Below 130 are 0, 63 and 64,
  // giving 3. The unset bit 131 also has 130 below it, giving 4.
  EXPECT_EQ(bits.GetBitPositionByBitNo(130), 3);
  EXPECT_EQ(bits.GetBitPositionByBitNo(131), 4);

  struct Case {
    bool restart;
    bool forward;
    std::int64_t from;
    std::int64_t found;
  };
  // With restart, the search begins at an end: forward gives the first set bit 0, backward the
  // last, 199. Without restart, it looks strictly past from in the chosen direction: forward from
  // 64 finds 130, backward from 130 finds 64. -1 means nothing is left that way.
  const Case cases[] = {{true, true, 0, 0},     {false, true, 0, 63},  {false, true, 64, 130},
                        {false, true, 199, -1}, {true, false, 0, 199}, {false, false, 130, 64},
                        {false, false, 63, 0},  {false, false, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << (c.forward ? " forward" : " backward"));
    EXPECT_EQ(bits.Find(c.restart, c.forward, c.from), c.found);
  }

  // Once every bit is set, a bit's rank equals its number, so rank 199 is bit 199.
  bits.SetAllBits();
  EXPECT_EQ(bits.NonZeroBitCount(), 200);
  EXPECT_EQ(bits.GetBitNoByBitPosition(199), 199);
  EXPECT_EQ(bits.Find(true, false, 0), 199);
}

TEST(BitsArray, OutOfRangeBitsAreRefused) {
  TABSBitsArray bits;
  bits.Reset(10);
  bits.SetBit(3, true);
  // Valid bit numbers run from 0 to size minus one, so bit 10 of a 10-bit array is refused with a
  // message naming both values.
  EXPECT_EQ(MessageOf([&] { bits.SetBit(10, true); }),
            "Invalid bit no = 10, number of bits = 10 - Native error: 10395");
  // With only bit 3 set there is no set bit of rank 1, so the lookup raises instead of returning a
  // value.
  EXPECT_EQ(NativeErrorOf([&] { bits.GetBitNoByBitPosition(1); }), 10428);
}

// A temporary table numbers its records past 2^31 and 2^32 (the ID holds 48 bits of the number):
// each record keeps a position of its own, in insertion order, and comes back from it. A disk
// table's positions run page after page.
TEST(RecordBitmap, PositionsOfRecordIDs) {
  // Indexes on each side of 2^31 and 2^32, plus the largest 48-bit index, so any wrap or sign
  // change in the position would break the ordering check.
  const std::int64_t indexes[] = {0,
                                  1,
                                  (std::int64_t{1} << 31) - 1,
                                  std::int64_t{1} << 31,
                                  (std::int64_t{1} << 32) - 1,
                                  std::int64_t{1} << 32,
                                  (std::int64_t{1} << 32) + 5,
                                  (std::int64_t{1} << 48) - 1};
  std::int64_t previous = -1;
  for (std::int64_t index : indexes) {
    SCOPED_TRACE(index);
    const TABSPageItemID id = TABSTemporaryRecordManager::IDOf(index);
    // With 1 as the second argument, the position must equal the record index itself and grow with
    // it.
    const std::int64_t position = TABSRecordBitmap::PositionOf(id, 1);
    EXPECT_EQ(position, index);
    EXPECT_GT(position, previous);
    previous = position;
    const TABSPageItemID back = TABSRecordBitmap::IDAt(position, 1);
    EXPECT_EQ(back.PageNo, id.PageNo);
    EXPECT_EQ(back.ItemNo, id.ItemNo);
  }

  struct DiskCase {
    TABSPageItemID id;
    std::int64_t position;
  };
  // With 7 records per page, position is PageNo * 7 + ItemNo. The largest page number gives a
  // product that needs 64-bit arithmetic.
  const DiskCase disk[] = {
      {{0, 0}, 0}, {{0, 6}, 6}, {{1, 0}, 7}, {{0x7FFFFFFF, 6}, 0x7FFFFFFFll * 7 + 6}};
  for (const DiskCase& c : disk) {
    EXPECT_EQ(TABSRecordBitmap::PositionOf(c.id, 7), c.position);
    EXPECT_EQ(TABSRecordBitmap::IDAt(c.position, 7).PageNo, c.id.PageNo);
    EXPECT_EQ(TABSRecordBitmap::IDAt(c.position, 7).ItemNo, c.id.ItemNo);
  }
}

// Positions near the start go through the bitmap itself: shown records come back by rank, and
// record 2^32 (the ID of record 1 with an item number of 1) is not taken for record 1.
TEST(RecordBitmap, StoreRecordsComeBackByRank) {
  TABSRecordBitmap bitmap;
  bitmap.Start(1, 0, 3);
  for (std::int64_t index : {40, 2, 17, 1})
    bitmap.ShowRecord(TABSTemporaryRecordManager::IDOf(index));
  // The records are shown out of order, yet record numbers are 1-based and follow position order.
  // Indexes 1, 2, 17, 40 make index 17 record 3 and index 40 record 4.
  EXPECT_EQ(bitmap.GetRecordCount(), 4);
  EXPECT_EQ(TABSTemporaryRecordManager::IndexOf(bitmap.GetRecordIDByRecNo(3)), 17);
  EXPECT_EQ(bitmap.GetRecNoByRecordID(TABSTemporaryRecordManager::IDOf(40)), 4);
  // Index 2^32 was never shown, so it must not be mistaken for index 1, which was.
  EXPECT_FALSE(bitmap.IsRecordVisible(TABSTemporaryRecordManager::IDOf(std::int64_t{1} << 32)));
}

TEST(EngineError, MessageNamesTheCodeAndItsText) {
  struct Case {
    int code;
    std::string text;
  };
  const Case cases[] = {{-1, "Error adding record"},
                        {-6, "Error updating record - record was deleted by another process"},
                        {-8, "supplied text"},
                        {-13, "Table is locked"}};
  for (const Case& c : cases) {
    // The supplied text is used only for a code without wording of its own, as -8 here. Codes -1,
    // -6 and -13 replace it with fixed text.
    const EABSEngineError error(c.code, "supplied text");
    EXPECT_EQ(error.ErrorCode(), c.code);
    EXPECT_EQ(error.ErrorMessage(), c.text);
    // what() joins the shared prefix, "Engine Error # ", the code and the chosen text.
    EXPECT_EQ(std::string(error.what()), std::string(kEngineErrorPrefix) + "Engine Error # " +
                                             std::to_string(c.code) + " " + c.text);
  }
}

}  // namespace
}  // namespace estampo::testing
