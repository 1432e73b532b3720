#include <gtest/gtest.h>

#include "engine/sql/bits_array.h"
#include "engine/sql/component_fixture.h"
#include "engine/sql/engine_error.h"

namespace estampo::testing {
namespace {

TEST(BitsArray, RanksAndSearchesAcrossWords) {
  TABSBitsArray bits;
  bits.Reset(200);
  for (std::int64_t bit : {0, 63, 64, 130, 199}) bits.SetBit(bit, true);
  bits.SetBit(63, true);  // setting twice counts once
  EXPECT_EQ(bits.NonZeroBitCount(), 5);
  EXPECT_EQ(bits.GetBitNoByBitPosition(2), 64);
  EXPECT_EQ(bits.GetBitPositionByBitNo(130), 3);
  EXPECT_EQ(bits.GetBitPositionByBitNo(131), 4);

  struct Case {
    bool restart;
    bool forward;
    std::int64_t from;
    std::int64_t found;
  };
  const Case cases[] = {{true, true, 0, 0},     {false, true, 0, 63},  {false, true, 64, 130},
                        {false, true, 199, -1}, {true, false, 0, 199}, {false, false, 130, 64},
                        {false, false, 63, 0},  {false, false, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << (c.forward ? " forward" : " backward"));
    EXPECT_EQ(bits.Find(c.restart, c.forward, c.from), c.found);
  }

  bits.SetAllBits();
  EXPECT_EQ(bits.NonZeroBitCount(), 200);
  EXPECT_EQ(bits.GetBitNoByBitPosition(199), 199);
  EXPECT_EQ(bits.Find(true, false, 0), 199);
}

TEST(BitsArray, OutOfRangeBitsAreRefused) {
  TABSBitsArray bits;
  bits.Reset(10);
  bits.SetBit(3, true);
  EXPECT_EQ(MessageOf([&] { bits.SetBit(10, true); }),
            "Invalid bit no = 10, number of bits = 10 - Native error: 10395");
  EXPECT_EQ(NativeErrorOf([&] { bits.GetBitNoByBitPosition(1); }), 10428);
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
    const EABSEngineError error(c.code, "supplied text");
    EXPECT_EQ(error.ErrorCode(), c.code);
    EXPECT_EQ(error.ErrorMessage(), c.text);
    EXPECT_EQ(std::string(error.what()), std::string(kEngineErrorPrefix) + "Engine Error # " +
                                             std::to_string(c.code) + " " + c.text);
  }
}

}  // namespace
}  // namespace estampo::testing
