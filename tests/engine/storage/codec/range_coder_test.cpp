#include "engine/storage/codec/range_coder.h"

#include <gtest/gtest.h>

#include <random>

namespace estampo {
namespace {

struct Step {
  std::uint32_t cum;
  std::uint32_t freq;
  std::uint32_t total;
};

// Draws coding steps whose intervals stress the coder in different ways.
std::vector<Step> MakeSteps(int kind, int count) {
  std::mt19937 rng(1234 + kind);
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) {
    Step s{};
    switch (kind) {
      case 0: {  // any interval of the largest total
        s.total = RangeEncoder::kMaxTotal;
        s.cum = rng() % s.total;
        s.freq = 1 + rng() % (s.total - s.cum);
        break;
      }
      case 1: {  // nearly certain events: the range shrinks slowly, carries pile up
        s.total = 1u << 15;
        s.cum = rng() % 8 == 0 ? 0 : 1;
        s.freq = s.cum == 0 ? 1 : s.total - 1;
        break;
      }
      case 2: {  // always the top slot: low climbs towards a run of 0xFF bytes
        s.total = 2 + rng() % 1000;
        s.cum = s.total - 1;
        s.freq = 1;
        break;
      }
      default: {  // small totals, as in sparse contexts
        s.total = 1 + rng() % 5;
        s.cum = rng() % s.total;
        s.freq = 1;
        break;
      }
    }
    steps.push_back(s);
  }
  return steps;
}

TEST(RangeCoder, DecodesEveryIntervalAndConsumesExactlyTheOutput) {
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    const std::vector<Step> steps = MakeSteps(kind, 50000);
    std::vector<std::uint8_t> bytes;
    RangeEncoder encoder(bytes);
    for (const Step& s : steps) {
      if (s.total == (1u << 15)) {
        encoder.EncodeShift(s.cum, s.freq, 15);
      } else {
        encoder.Encode(s.cum, s.freq, s.total);
      }
    }
    encoder.Finish();

    RangeDecoder decoder(bytes);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      const std::uint32_t slot =
          s.total == (1u << 15) ? decoder.GetFreqShift(15) : decoder.GetFreq(s.total);
      ASSERT_GE(slot, s.cum) << "step " << i;
      ASSERT_LT(slot, s.cum + s.freq) << "step " << i;
      decoder.Decode(s.cum, s.freq);
    }
    EXPECT_FALSE(decoder.overrun());
    EXPECT_EQ(decoder.consumed(), bytes.size());
  }
}

TEST(RangeCoder, ReadingPastTheEndMarksOverrun) {
  std::vector<std::uint8_t> bytes;
  RangeEncoder encoder(bytes);
  for (int i = 0; i < 1000; ++i) encoder.Encode(i % 7, 1, 7);
  encoder.Finish();
  bytes.resize(bytes.size() - 1);

  RangeDecoder decoder(bytes);
  for (int i = 0; i < 1000; ++i) {
    decoder.GetFreq(7);
    decoder.Decode(i % 7, 1);
  }
  EXPECT_TRUE(decoder.overrun());
  EXPECT_EQ(decoder.consumed(), bytes.size());
}

}  // namespace
}  // namespace estampo
