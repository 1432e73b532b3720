/*
 * Exercises the PPM compressor and decompressor as a pair: each input is packed by PpmCompress at
 * a mode and must come back byte for byte from PpmDecompress, given the original size as the
 * bound. Helpers build the inputs: empty and single bytes, every byte value, long runs, seeded
 * noise, accented text, and a mix of document text, 12-byte binary records, zero and 0xFF runs.
 * Other tests cover the mode-to-level table and its clamping, and the header fields the stream
 * records. They also cover the size reached on text and noise, and the model's memory limit and
 * restarts as reported through PpmStats. Truncated, bit-flipped or forged streams must raise
 * EPpmError.
 */
#include "engine/storage/codec/ppm_codec.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace estampo {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A fixed seed makes std::mt19937 give the same bytes on every run, so a failure reproduces; each
// 32-bit output is cut to its low 8 bits.
Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

const char* const kEnglish =
    "The invoice lists every item delivered during the month, with its quantity, unit price and "
    "the total before tax. When a customer asks for a copy, the report is printed again from the "
    "stored document, so the figures never change between two prints. Payment is due thirty days "
    "after the invoice date; late payments carry interest at the legal rate.\n";

const char* const kFrench =
    "Le devis n\xC2\xB0 42 a \xC3\xA9t\xC3\xA9 envoy\xC3\xA9 \xC3\xA0 l'entreprise Dupont & Fils "
    "le "
    "12 f\xC3\xA9vrier. Il pr\xC3\xA9voit la livraison des pi\xC3\xA8"
    "ces d\xC3\xA9j\xC3\xA0 "
    "command\xC3\xA9"
    "es, o\xC3\xB9 que se trouve le ch\xC3\xA2teau du client. \xC2\xAB Tr\xC3\xA8s "
    "bien \xC2\xBB, r\xC3\xA9pond le g\xC3\xA9rant ; son c\xC5\x93ur est l\xC3\xA9ger, la "
    "fen\xC3\xAA"
    "tre ouverte sur l'\xC3\xAEle et le no\xC3\xABl approche.\n";

// Text of a few tens of kilobytes with the repetition and variation of real documents.
std::string DocumentText(int paragraphs) {
  std::string text;
  for (int i = 0; i < paragraphs; ++i) {
    // The numbers change from paragraph to paragraph: article 1000 + 7i, quantity i mod 13 + 1,
    // price 37i mod 500. For i = 2 this gives article 1014, quantity 3 and price 74.
    text += "Article " + std::to_string(1000 + i * 7) + " : quantit\xC3\xA9 " +
            std::to_string(i % 13 + 1) + ", prix " + std::to_string(i * 37 % 500) + ",90 EUR\n";
    // Paragraphs 0, 3, 6 and so on get kFrench and the others kEnglish, so both texts repeat at a
    // fixed rhythm.
    text += (i % 3 == 0) ? kFrench : kEnglish;
  }
  return text;
}

// A few hundred kilobytes mixing documents, fixed-size binary records, runs and noise.
Bytes MixedData() {
  Bytes out = FromText(DocumentText(300));
  for (std::uint32_t id = 0; id < 20000; ++id) {
    // Each id gives three 32-bit fields: the id, 3·id + 17, and either 0xFFFFFFFF for every fifth
    // id or id squared. For the largest id, 19999, the square is 399960001, which fits in 32 bits.
    const std::uint32_t fields[3] = {id, id * 3 + 17, id % 5 == 0 ? 0xFFFFFFFFu : id * id};
    for (const std::uint32_t f : fields) {
      // Shifting by 8k for k = 0..3 writes the lowest byte first, so 20000 ids add 240000 bytes of
      // little-endian records.
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(f >> (8 * k)));
    }
  }
  // A 30000-byte zero run, 20000 noise bytes and a 5000-byte 0xFF run follow in turn. The model
  // thus meets runs and incompressible data after text and records within one stream.
  out.insert(out.end(), 30000, 0);
  const Bytes noise = RandomBytes(20000, 7);
  out.insert(out.end(), noise.begin(), noise.end());
  out.insert(out.end(), 5000, 0xFF);
  return out;
}

// The name only feeds SCOPED_TRACE, so a failure reports which input broke.
struct Input {
  const char* name;
  Bytes data;
};

std::vector<Input> RoundTripInputs() {
  Bytes all_values;
  for (int i = 0; i < 256; ++i) all_values.push_back(static_cast<std::uint8_t>(i));
  Bytes all_values_twice = all_values;
  // 0..255 followed by 255..0, 512 bytes in which every value appears twice.
  for (int i = 255; i >= 0; --i) all_values_twice.push_back(static_cast<std::uint8_t>(i));
  Bytes alternating;
  // 0xFF at even positions and 0x00 at odd ones, 40000 bytes.
  for (int i = 0; i < 40000; ++i) alternating.push_back(i % 2 ? 0x00 : 0xFF);
  return {
      {"empty", {}},
      {"one byte", {0x41}},
      {"one zero byte", {0x00}},
      {"all byte values", all_values},
      {"all byte values up and down", all_values_twice},
      {"long run", Bytes(200000, 'a')},
      {"alternating", alternating},
      {"random", RandomBytes(65536, 1)},
      {"english", FromText(std::string(kEnglish) + kEnglish + kEnglish)},
      {"french with accents", FromText(std::string(kFrench) + kFrench)},
      {"mixed", MixedData()},
  };
}

// Passing data.size() as the bound gives the decoder exactly the room the original needs.
Bytes RoundTrip(const Bytes& data, int mode) {
  const Bytes packed = PpmCompress(data, mode);
  return PpmDecompress(packed, data.size());
}

TEST(PpmCodec, EveryModeRestoresEveryInput) {
  const std::vector<Input> inputs = RoundTripInputs();
  // Nine modes times eleven inputs. An ASSERT failure returns from the whole test, and the trace
  // names the input and mode that failed.
  for (int mode = 1; mode <= 9; ++mode) {
    for (const Input& input : inputs) {
      SCOPED_TRACE(std::string(input.name) + " at mode " + std::to_string(mode));
      const Bytes packed = PpmCompress(input.data, mode);
      // Even an empty input yields at least a full header; EmptyStreamMustBeExact checks that it
      // is then exactly the header.
      ASSERT_GE(packed.size(), kPpmHeaderSize);
      const Bytes restored = PpmDecompress(packed, input.data.size());
      ASSERT_EQ(restored.size(), input.data.size());
      EXPECT_TRUE(restored == input.data);
    }
  }
}

TEST(PpmCodec, LevelTableAndClampedModes) {
  struct Case {
    int mode;
    int order;
    int memory_mb;
  };
  // Modes below 1 take mode 1's level and modes above 9 take mode 9's. For example, -100 gives
  // order 2 with 2 MB, and 255 gives order 16 with 100 MB.
  const Case cases[] = {{-100, 2, 2}, {0, 2, 2},     {1, 2, 2},     {2, 3, 3},   {3, 4, 7},
                        {4, 5, 16},   {5, 7, 22},    {6, 8, 25},    {7, 10, 40}, {8, 13, 100},
                        {9, 16, 100}, {10, 16, 100}, {255, 16, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const PpmLevel level = PpmLevelForMode(c.mode);
    EXPECT_EQ(level.order, c.order);
    EXPECT_EQ(level.memory_mb, c.memory_mb);
    // The stream records the level it was made with.
    const Bytes packed = PpmCompress(FromText(kEnglish), c.mode);
    // Header byte 5 holds the order, and bytes 6 and 7 hold the memory limit in MB with the low
    // byte first, so 100 MB is stored as 100, 0.
    EXPECT_EQ(packed[5], c.order);
    EXPECT_EQ(packed[6] | packed[7] << 8, c.memory_mb);
  }
  const Bytes text = FromText(kFrench);
  // Clamping happens before anything is written, so an out-of-range mode yields the very bytes of
  // the mode it clamps to.
  EXPECT_EQ(PpmCompress(text, 0), PpmCompress(text, 1));
  EXPECT_EQ(PpmCompress(text, 42), PpmCompress(text, 9));
  EXPECT_EQ(RoundTrip(text, -7), text);
}

TEST(PpmCodec, TextShrinksAndLongerContextsHelp) {
  const Bytes text = FromText(DocumentText(400));
  std::vector<std::size_t> sizes;
  for (int mode = 1; mode <= 9; ++mode) sizes.push_back(PpmCompress(text, mode).size());
  for (int mode = 1; mode <= 9; ++mode) {
    SCOPED_TRACE(mode);
    // sizes[mode - 1] belongs to that mode; every level must pack the 400-paragraph text to under
    // a quarter of its size.
    EXPECT_LT(sizes[mode - 1], text.size() / 4);
  }
  // Order 2 < 3 < 4 on text; the long orders stay well ahead of the shortest.
  EXPECT_LT(sizes[1], sizes[0]);
  EXPECT_LT(sizes[2], sizes[1]);
  // sizes[8] is mode 9 (order 16); it must come in under 75% of mode 1's size.
  EXPECT_LT(sizes[8], sizes[0] * 3 / 4);

  const Bytes run(100000, 'x');
  // 100000 copies of one byte must cost less than 200 bytes beyond the header.
  EXPECT_LT(PpmCompress(run, 1).size(), kPpmHeaderSize + 200);
}

TEST(PpmCodec, RandomBytesBarelyGrow) {
  const Bytes noise = RandomBytes(100000, 3);
  for (int mode : {1, 5, 9}) {
    SCOPED_TRACE(mode);
    // Growth is capped at 5%: under 105000 bytes for 100000 random bytes, at a low, a middle and
    // the top mode.
    EXPECT_LT(PpmCompress(noise, mode).size(), noise.size() + noise.size() / 20);
  }
}

TEST(PpmCodec, ModelStaysWithinItsMemoryLimitAndRestartsAlike) {
  // Noise makes a new context at nearly every byte, so the small levels fill up; the text around
  // it means the restarts drop real statistics and the model must relearn them alike both ways.
  Bytes data = FromText(DocumentText(60));
  const Bytes noise = RandomBytes(350000, 11);
  data.insert(data.end(), noise.begin(), noise.end());
  const Bytes tail = FromText(DocumentText(60));
  data.insert(data.end(), tail.begin(), tail.end());
  for (int mode = 1; mode <= 2; ++mode) {
    SCOPED_TRACE(mode);
    PpmStats packing;
    const Bytes packed = PpmCompress(data, mode, &packing);
    // memory_mb << 20 turns megabytes into bytes: mode 1 allows 2 MB = 2097152 bytes, mode 2
    // allows 3 MB = 3145728.
    const std::size_t limit = static_cast<std::size_t>(PpmLevelForMode(mode).memory_mb) << 20;
    EXPECT_GT(packing.restarts, 0u);
    EXPECT_LE(packing.peak_model_bytes, limit);
    // The peak must reach more than half of the limit, so the model really filled up before each
    // restart rather than restarting early.
    EXPECT_GT(packing.peak_model_bytes, limit / 2);

    PpmStats unpacking;
    EXPECT_EQ(PpmDecompress(packed, data.size(), &unpacking), data);
    // The decoder must restart at the same points and reach the same peak as the encoder, or it
    // would leave the encoder's statistics; both PpmStats must match.
    EXPECT_EQ(unpacking.restarts, packing.restarts);
    EXPECT_EQ(unpacking.peak_model_bytes, packing.peak_model_bytes);
  }
}

// Every outcome of a damaged stream is either the error or the original bytes: a change that
// does not alter the decoded data (say, in the coder's last padding bits) is harmless.
void ExpectErrorOrOriginal(const Bytes& stream, const Bytes& original, int* errors) {
  // Only EPpmError counts as a detection. Any other exception type escapes and fails the test.
  try {
    const Bytes restored = PpmDecompress(stream, original.size());
    EXPECT_TRUE(restored == original);
  } catch (const EPpmError&) {
    ++*errors;
  }
}

TEST(PpmCodec, TruncatedStreamsFail) {
  const Bytes data = FromText(DocumentText(8));
  for (int mode : {1, 4, 9}) {
    const Bytes packed = PpmCompress(data, mode);
    // Every cut in the header and near either end of the coded bytes, a stride in between.
    for (std::size_t cut = 0; cut < packed.size();
         cut += (cut < 64 || cut + 64 > packed.size()) ? 1 : 13) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " cut at " + std::to_string(cut));
      // Cut 0 is the empty stream. Every prefix is shorter than the full stream, so each one must
      // throw.
      const Bytes prefix(packed.begin(), packed.begin() + cut);
      EXPECT_THROW(PpmDecompress(prefix, data.size()), EPpmError);
    }
  }
}

TEST(PpmCodec, BitFlipsAreCaughtOrHarmless) {
  const Bytes data = FromText(DocumentText(5));
  for (int mode : {1, 5, 9}) {
    SCOPED_TRACE(mode);
    const Bytes packed = PpmCompress(data, mode);
    int errors = 0;
    int flips = 0;
    // Every bit of the header and of the first coded bytes, then one bit in every few bytes.
    for (std::size_t pos = 0; pos < packed.size(); pos += pos < 40 ? 1 : 5) {
      for (int bit = 0; bit < 8; ++bit) {
        // From position 40 only bit pos % 8 is flipped, for example bit 5 at position 45. This
        // gives 320 header-area flips plus one flip per sampled byte.
        if (pos >= 40 && bit != static_cast<int>(pos % 8)) continue;
        Bytes damaged = packed;
        damaged[pos] ^= static_cast<std::uint8_t>(1 << bit);
        ExpectErrorOrOriginal(damaged, data, &errors);
        ++flips;
      }
    }
    // Only flips that leave the decoded bytes as they were may pass: the header's memory limit
    // while no restart happens, and the coder's final padding.
    EXPECT_GT(errors, flips * 9 / 10) << errors << " of " << flips;
  }
}

TEST(PpmCodec, GarbageAfterAValidHeaderFails) {
  const Bytes data = FromText(DocumentText(4));
  const Bytes packed = PpmCompress(data, 6);
  for (unsigned seed = 0; seed < 40; ++seed) {
    // The header is taken from a real mode 6 stream. The body is 1 + 37·seed random bytes, from 1
    // to 1444, so only the coded part is forged.
    Bytes forged(packed.begin(), packed.begin() + kPpmHeaderSize);
    const Bytes body = RandomBytes(1 + seed * 37, seed);
    forged.insert(forged.end(), body.begin(), body.end());
    EXPECT_THROW(PpmDecompress(forged, data.size()), EPpmError) << seed;
  }
}

TEST(PpmCodec, ForgedHeadersFail) {
  const Bytes data = FromText(kEnglish);
  const Bytes packed = PpmCompress(data, 5);
  // Writes the 64-bit size little-endian into header bytes 8 to 15.
  auto set_size = [](Bytes& s, std::uint64_t size) {
    for (int i = 0; i < 8; ++i) s[8 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  };
  struct Case {
    const char* name;
    std::function<void(Bytes&)> forge;
    std::size_t max_size;
  };
  // The untouched stream meets the bound fits exactly. Each case changes either the stream or the
  // bound, so one check at a time is what rejects it.
  const std::size_t fits = data.size();
  // Where the bound is raised along with the stored size (fits + 1, kPpmMaxDataSize, SIZE_MAX),
  // the bound check passes. The size that no longer matches the body, or the header's own limit,
  // must then reject the stream.
  const Case cases[] = {
      {"empty stream", [](Bytes& s) { s.clear(); }, fits},
      {"header cut short", [](Bytes& s) { s.resize(kPpmHeaderSize - 1); }, fits},
      {"header only", [](Bytes& s) { s.resize(kPpmHeaderSize); }, fits},
      {"bad signature", [](Bytes& s) { s[0] = 'X'; }, fits},
      {"unknown version", [](Bytes& s) { s[4] = 2; }, fits},
      {"order 0", [](Bytes& s) { s[5] = 0; }, fits},
      {"order 17", [](Bytes& s) { s[5] = 17; }, fits},
      {"order 255", [](Bytes& s) { s[5] = 255; }, fits},
      {"no memory", [](Bytes& s) { s[6] = s[7] = 0; }, fits},
      {"101 MB of memory", [](Bytes& s) { s[6] = 101, s[7] = 0; }, fits},
      {"64 KB of memory units", [](Bytes& s) { s[6] = s[7] = 0xFF; }, fits},
      {"size above the caller's bound", [](Bytes&) {}, fits - 1},
      {"size one byte more", [&](Bytes& s) { set_size(s, fits + 1); }, fits + 1},
      {"size one byte less", [&](Bytes& s) { set_size(s, fits - 1); }, fits},
      {"size of a huge block", [&](Bytes& s) { set_size(s, kPpmMaxDataSize); }, kPpmMaxDataSize},
      {"size past 32 bits", [&](Bytes& s) { set_size(s, 1ull << 40); }, SIZE_MAX},
      {"size zero with a body", [&](Bytes& s) { set_size(s, 0); }, fits},
      {"wrong checksum", [](Bytes& s) { s[16] ^= 1; }, fits},
      {"trailing byte", [](Bytes& s) { s.push_back(0); }, fits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes forged = packed;
    c.forge(forged);
    EXPECT_THROW(PpmDecompress(forged, c.max_size), EPpmError);
  }
  // The untouched stream passes the same checks.
  EXPECT_EQ(PpmDecompress(packed, fits), data);
}

TEST(PpmCodec, EmptyStreamMustBeExact) {
  // An empty input at mode 9 packs to the header alone.
  Bytes packed = PpmCompress({}, 9);
  EXPECT_EQ(packed.size(), kPpmHeaderSize);
  EXPECT_TRUE(PpmDecompress(packed, 0).empty());
  // Flipping the top bit of the checksum byte must fail even with no coded bytes to decode.
  packed[16] ^= 0x80;
  EXPECT_THROW(PpmDecompress(packed, 0), EPpmError);
}

}  // namespace
}  // namespace estampo
