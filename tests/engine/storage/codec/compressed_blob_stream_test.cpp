/*
 * Encodes byte values with TABSCompressedBLOBStream::Encode and reads them back through
 * TABSCompressedBLOBStream, checking round trips under each codec and mode, the block layout,
 * ranged reads, and how damaged or truncated streams and bad descriptors are reported. Encode
 * fills in the descriptor it is given, including the uncompressed size and block count, and that
 * same descriptor must be passed to the stream that reads the bytes. Each compressed block begins
 * with a 20-byte header, and the damage tests overwrite it at fixed offsets: compressed size at 0,
 * uncompressed size at 4, checksum at 8 and the 64-bit offset to the next header at 12. Failures
 * are compared by the native error code that NativeError extracts.
 */
#include "engine/storage/codec/compressed_blob_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/codec/crc32.h"
#include "engine/storage/plain_bytes.h"
#include "engine/storage/record/field_storage.h"

namespace estampo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Text-like bytes with repetition (so every codec has something to find) and noise.
Bytes SampleValue(std::size_t size, unsigned seed = 1) {
  // A word is picked 4 times in 5 and a random byte otherwise; the final resize trims the last
  // word's overshoot to exactly size bytes.
  static const std::string words[] = {"Parametres ", "Agence ",     "ValeurChaine ", "0123 ",
                                      "fenetre ",    "coulissant ", "\r\n",          "PVC "};
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    if (rng() % 5 == 0) {
      out.push_back(static_cast<std::uint8_t>(rng()));
    } else {
      const std::string& w = words[rng() % 8];
      out.insert(out.end(), w.begin(), w.end());
    }
  }
  out.resize(size);
  return out;
}

struct Codec {
  TABSCompressionAlgorithm algorithm;
  int mode;
};
// acaNone with mode 0, plus the lowest and highest mode of each compressing codec.
const Codec kCodecs[] = {{acaNone, 0}, {acaZLIB, 1}, {acaZLIB, 9}, {acaBZIP, 1},
                         {acaBZIP, 9}, {acaPPM, 1},  {acaPPM, 9}};

// The compressing codecs at a middle mode, for the damage cases.
const Codec kCompressors[] = {{acaZLIB, 6}, {acaBZIP, 6}, {acaPPM, 6}};

// Only block size, algorithm and mode are set here; Encode fills in the sizes and the block count.
TABSBLOBDescriptor Descriptor(Codec codec, std::int32_t blockSize = kDefaultBLOBBlockSize) {
  TABSBLOBDescriptor d;
  d.BlockSize = blockSize;
  d.CompressionAlgorithm = codec.algorithm;
  d.CompressionMode = static_cast<std::uint8_t>(codec.mode);
  return d;
}

// Runs action and returns the engine error code it raised, with the exception text in message if
// one is given; 0 means nothing was raised.
int NativeError(const std::function<void()>& action, std::string* message = nullptr) {
  try {
    action();
  } catch (const EABSException& e) {
    if (message) *message = e.what();
    return e.NativeError();
  }
  return 0;
}

TEST(CompressedBlobStream, EverySizeRoundTripsUnderEveryCodec) {
  const std::size_t sizes[] = {0, 1, 20, 5000, 10 * 1024 * 1024};
  for (const Codec codec : kCodecs) {
    for (const std::size_t size : sizes) {
      SCOPED_TRACE("algorithm " + std::to_string(codec.algorithm) + " mode " +
                   std::to_string(codec.mode) + " size " + std::to_string(size));
      const Bytes value = SampleValue(size);
      TABSBLOBDescriptor d = Descriptor(codec);
      const Bytes stored = testing::PlainBytes(TABSCompressedBLOBStream::Encode(value, d));
      EXPECT_EQ(d.UncompressedSize, static_cast<std::int64_t>(size));
      // Under the default block size, compressed values are cut into 102400-byte blocks, rounding
      // up: 10 MiB (10485760 bytes) gives 103 blocks, 5000 gives 1 and 0 gives none; uncompressed
      // values have no blocks.
      const std::int64_t blocks = codec.algorithm == acaNone ? 0 : (size + 102399) / 102400;
      EXPECT_EQ(d.NumBlocks, blocks);
      if (codec.algorithm == acaNone) {
        // Without compression the stored bytes are the value itself.
        EXPECT_EQ(stored, value);
      }
      if (size == 10 * 1024 * 1024 && codec.algorithm != acaNone) {
        // At 10 MiB the repetitive sample must at least halve under every codec.
        EXPECT_LT(stored.size(), size / 2);
      }
      TABSCompressedBLOBStream stream(stored, d);
      EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(size));
      EXPECT_EQ(testing::PlainBytes(stream.ReadAll()), value);
    }
  }
}

TEST(CompressedBlobStream, BlocksAreHeadedAndChainedAsWritten) {
  // Each block is a stream of its codec of its own, starting with that codec's signature: zlib's
  // header byte, bzip2's "BZh" and block size digit (the mode), the PPM codec's magic.
  struct Case {
    Codec codec;
    std::string signature;
  };
  // bzip2 modes 0 and 12 come out as BZh1 and BZh9, so the mode is held to the 1 to 9 range.
  const Case cases[] = {{{acaZLIB, 6}, "\x78"},
                        {{acaBZIP, 3}, "BZh3"},
                        {{acaBZIP, 0}, "BZh1"},
                        {{acaBZIP, 12}, "BZh9"},
                        {{acaPPM, 4}, "EPPM"}};
  const Bytes value = SampleValue(2500);
  for (const Case& c : cases) {
    TABSBLOBDescriptor d = Descriptor(c.codec, 1000);
    const Bytes stored = testing::PlainBytes(TABSCompressedBLOBStream::Encode(value, d));
    // 2500 bytes in 1000-byte blocks make blocks of 1000, 1000 and 500 bytes.
    ASSERT_EQ(d.NumBlocks, 3);
    std::size_t at = 0;
    for (int block = 0; block < 3; ++block) {
      ASSERT_LE(at + kCompressedBlockHeaderSize, stored.size());
      const TABSCompressedStreamBlockHeader h = DecodeBlockHeader(stored.data() + at);
      const std::size_t length = block < 2 ? 1000 : 500;
      EXPECT_EQ(h.UncompressedSize, static_cast<std::int32_t>(length));
      EXPECT_EQ(h.Crc32, ABSCrc32(value.data() + block * 1000, length));
      // Each header's offset to the next is its 20 header bytes plus its compressed size, and the
      // last block ends exactly at the end of the stream.
      EXPECT_EQ(h.OffsetToNextHeader, 20 + h.CompressedSize);
      const auto payload = stored.begin() + at + kCompressedBlockHeaderSize;
      EXPECT_EQ(std::string(payload, payload + c.signature.size()), c.signature)
          << "block " << block;
      at += h.OffsetToNextHeader;
    }
    EXPECT_EQ(at, stored.size());
  }
}

TEST(CompressedBlobStream, ReadsAnyRangeAcrossBlockBoundaries) {
  const Bytes value = SampleValue(10000, 7);
  for (const Codec codec : kCodecs) {
    TABSBLOBDescriptor d = Descriptor(codec, 999);
    const Bytes stored = testing::PlainBytes(TABSCompressedBLOBStream::Encode(value, d));
    TABSCompressedBLOBStream stream(stored, d);
    // With 999-byte blocks, boundaries fall at 999, 1998 and so on: 998 reads across the first
    // boundary, 999 starts a block exactly, and both 10000 (the end) and -1 return nothing.
    const std::pair<std::int64_t, std::size_t> ranges[] = {
        {0, 1}, {998, 2}, {999, 999}, {1500, 5000}, {9990, 100}, {10000, 5}, {-1, 3}};
    for (const auto& [position, count] : ranges) {
      Bytes out(count, 0xCC);
      const std::size_t got = stream.Read(position, out.data(), count);
      const std::size_t expected =
          position < 0 ? 0 : std::min<std::size_t>(count, value.size() - position);
      ASSERT_EQ(got, expected) << position;
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, value.begin() + position));
    }
  }
}

TEST(CompressedBlobStream, BlocksAreIndependent) {
  const Bytes value = SampleValue(4000);
  TABSBLOBDescriptor d = Descriptor({acaBZIP, 9}, 1000);
  Bytes stored = testing::PlainBytes(TABSCompressedBLOBStream::Encode(value, d));
  // Damage the last block's checksum: the first three still read.
  std::size_t at = 0;
  // Steps past three headers to the fourth block; offset 8 in its header is the checksum.
  for (int i = 0; i < 3; ++i) at += DecodeBlockHeader(stored.data() + at).OffsetToNextHeader;
  stored[at + 8] ^= 0x01;
  TABSCompressedBLOBStream stream(stored, d);
  Bytes out(3000);
  // Bytes 0-2999 touch only the first three blocks and read fine; 3500 lies in the damaged fourth
  // block, which raises the checksum code.
  EXPECT_EQ(stream.Read(0, out.data(), out.size()), 3000u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), value.begin()));
  EXPECT_EQ(NativeError([&] { stream.Read(3500, out.data(), 10); }), 10089);
}

// Applies `damage` to a three-block zlib or bzip2 stream and expects `code` from opening and
// reading it whole.
struct DamageCase {
  const char* what;
  std::function<void(Bytes&)> damage;
  std::vector<int> codes;
};

TEST(CompressedBlobStream, DamagedStreamsRaiseTheirErrorNeverCrash) {
  const Bytes value = SampleValue(3000, 3);
  const auto header = [](Bytes& s, std::size_t offset) { return s.data() + offset; };
  // Every case damages the first block's header or its compressed bytes, which start at offset 20;
  // codes lists every code accepted, since one damage may be caught either by the decoder or by
  // the checksum. A next-header offset of 4 lies inside the 20-byte header itself.
  const DamageCase cases[] = {
      {"checksum", [](Bytes& s) { s[8] ^= 0x80; }, {10089}},
      {"payload",
       [](Bytes& s) {
         s[30] ^= 0x5A;
         s[31] ^= 0xA5;
         s[40] ^= 0xFF;
       },
       {10087, 10089}},
      {"payload zeroed", [](Bytes& s) { std::fill(s.begin() + 20, s.begin() + 60, 0); }, {10087}},
      {"smaller block size", [&](Bytes& s) { StoreLE<std::int32_t>(header(s, 4), 999); }, {10088}},
      {"compressed size past the end",
       [&](Bytes& s) {
         // A compressed size of 2^30 with a matching next-header offset points past the end of the
         // stream.
         StoreLE<std::int32_t>(header(s, 0), 1 << 30);
         StoreLE<std::int64_t>(header(s, 12), (1 << 30) + 20);
       },
       {10082}},
      {"block larger than the block size",
       [&](Bytes& s) { StoreLE<std::int32_t>(header(s, 4), 0x7FFFFFFF); },
       {10082}},
      {"negative sizes",
       [&](Bytes& s) {
         StoreLE<std::int32_t>(header(s, 0), -20);
         StoreLE<std::int64_t>(header(s, 12), 0);
       },
       {10082}},
      {"next header overlapping",
       [&](Bytes& s) { StoreLE<std::int64_t>(header(s, 12), 4); },
       {10082}},
      {"last block dropped",
       [](Bytes& s) {
         std::size_t at = 0;
         // Adds the offsets of the first two headers to find where the third block begins, and
         // cuts the stream there.
         for (int i = 0; i < 2; ++i) at += LoadLE<std::int64_t>(s.data() + at + 12);
         s.resize(at);
       },
       {10082}},
  };
  for (const Codec codec : kCompressors) {
    TABSBLOBDescriptor d = Descriptor(codec, 1000);
    const Bytes stored = testing::PlainBytes(TABSCompressedBLOBStream::Encode(value, d));
    for (const DamageCase& c : cases) {
      Bytes damaged = stored;
      c.damage(damaged);
      const int code = NativeError([&] {
        TABSCompressedBLOBStream stream(damaged, d);
        stream.ReadAll();
      });
      EXPECT_TRUE(std::find(c.codes.begin(), c.codes.end(), code) != c.codes.end())
          << c.what << " under algorithm " << int(codec.algorithm) << " gave " << code;
    }
    // Every truncation: a short stream, or (when cut inside the compressed bytes of the last
    // block without touching its header) still a short stream.
    for (std::size_t size = 1; size < stored.size(); size += 7) {
      // Cuts at 1, 8, 15 and so on, up to the full length, must all be reported as a stream that
      // is too short.
      const Bytes cut(stored.begin(), stored.begin() + size);
      EXPECT_EQ(NativeError([&] { TABSCompressedBLOBStream(cut, d).ReadAll(); }), 10082) << size;
    }
  }
}

// Random damage either raises the engine's error or (where it hit a byte the decoder does not
// depend on) still gives the value: never another value, never a read outside the buffer.
TEST(CompressedBlobStream, RandomDamageNeverGivesAnotherValue) {
  const Bytes value = SampleValue(2500, 9);
  std::mt19937 rng(777);
  for (const Codec codec : kCompressors) {
    TABSBLOBDescriptor d = Descriptor(codec, 1000);
    const Bytes stored = testing::PlainBytes(TABSCompressedBLOBStream::Encode(value, d));
    int raised = 0;
    for (int round = 0; round < 300; ++round) {
      Bytes damaged = stored;
      // XOR with a value from 1 to 255 always changes the byte.
      damaged[rng() % damaged.size()] ^= std::uint8_t(1 + rng() % 255);
      try {
        TABSCompressedBLOBStream stream(damaged, d);
        EXPECT_EQ(testing::PlainBytes(stream.ReadAll()), value) << "round " << round;
      } catch (const EABSException&) {
        ++raised;
      }
    }
    // More than 250 of the 300 rounds must raise, so most damage is caught rather than decoded.
    EXPECT_GT(raised, 250);
  }
}

TEST(CompressedBlobStream, MessagesNameTheirNumbers) {
  const Bytes value = SampleValue(100);
  TABSBLOBDescriptor d = Descriptor({acaZLIB, 6}, 1000);
  Bytes stored = testing::PlainBytes(TABSCompressedBLOBStream::Encode(value, d));
  // 100 bytes fit in one 1000-byte block, so the block's checksum is the checksum of the whole
  // value.
  const std::uint32_t crc = ABSCrc32(value.data(), value.size());
  StoreLE<std::uint32_t>(stored.data() + 8, 7);
  std::string message;
  NativeError([&] { TABSCompressedBLOBStream(stored, d).ReadAll(); }, &message);
  EXPECT_EQ(message, "Decompress buffer failed. CheckSum = " + std::to_string(crc) +
                         ", Header.Crc32 = 7 - Native error: 10089");
  // Five bytes are fewer than one 20-byte header, so the constructor alone raises.
  NativeError([&] { TABSCompressedBLOBStream(Bytes(stored.begin(), stored.begin() + 5), d); },
              &message);
  EXPECT_EQ(message, "Stream size = 5 too small. Should be at least = 20 - Native error: 10082");
}

TEST(CompressedBlobStream, BlocksDecodingToAnotherSizeAreReportedWithBothSizes) {
  const Bytes value = SampleValue(1000);
  for (const Codec codec : kCompressors) {
    for (const std::int32_t claimed : {999, 1001}) {
      TABSBLOBDescriptor d = Descriptor(codec, 2000);
      Bytes stored = testing::PlainBytes(TABSCompressedBLOBStream::Encode(value, d));
      StoreLE<std::int32_t>(stored.data() + 4, claimed);
      // A 2000-byte block size holds all 1000 bytes in one block; the header and the descriptor
      // both claim 999 or 1001, and only decoding shows 1000.
      d.UncompressedSize = claimed;  // the stream agrees with itself; the block does not
      std::string message;
      EXPECT_EQ(NativeError([&] { TABSCompressedBLOBStream(stored, d).ReadAll(); }, &message),
                10088);
      EXPECT_EQ(message, "Decompress buffer failed. UncompSize = 1000, Header.UncompSize = " +
                             std::to_string(claimed) + " - Native error: 10088");
    }
  }
}

TEST(CompressedBlobStream, RepairKeepsTheWholeBlocks) {
  const Bytes value = SampleValue(3500);
  TABSBLOBDescriptor d = Descriptor({acaZLIB, 6}, 1000);
  const Bytes stored = testing::PlainBytes(TABSCompressedBLOBStream::Encode(value, d));
  // 3500 bytes make four blocks; cutting 3 bytes damages the last, and repair mode keeps the first
  // three, 3000 bytes.
  const Bytes cut(stored.begin(), stored.end() - 3);
  TABSCompressedBLOBStream stream(cut, d, /*forRepair=*/true);
  EXPECT_EQ(stream.BlockCount(), 3);
  EXPECT_EQ(testing::PlainBytes(stream.ReadAll()), Bytes(value.begin(), value.begin() + 3000));
}

TEST(CompressedBlobStream, DescriptorsAndSettingsAreChecked) {
  const Bytes value = SampleValue(50);
  struct Case {
    std::function<void()> action;
    int code;
  };
  // A block size of 0 or -5, a negative stored size, a size of 49 for 50 stored bytes, and
  // algorithm 9 each raise their own code.
  const Case cases[] = {
      {[&] {
         TABSBLOBDescriptor d = Descriptor({acaZLIB, 1}, 0);
         TABSCompressedBLOBStream::Encode(value, d);
       },
       20149},
      {[&] {
         TABSBLOBDescriptor d = Descriptor({acaBZIP, 1}, -5);
         TABSCompressedBLOBStream(Bytes{}, d);
       },
       20149},
      {[&] {
         TABSBLOBDescriptor d = Descriptor({acaNone, 0});
         d.UncompressedSize = -1;
         TABSCompressedBLOBStream(value, d);
       },
       20248},
      {[&] {
         TABSBLOBDescriptor d = Descriptor({acaNone, 0});
         d.UncompressedSize = 49;
         TABSCompressedBLOBStream(value, d);
       },
       10088},
      {[&] {
         TABSBLOBDescriptor d = Descriptor({static_cast<TABSCompressionAlgorithm>(9), 1});
         TABSCompressedBLOBStream::Encode(value, d);
       },
       10085},
  };
  for (const Case& c : cases) EXPECT_EQ(NativeError(c.action), c.code);

  TABSBLOBDescriptor d{4096, 12, 1234567, 89, acaBZIP, 9};
  std::uint8_t bytes[kBLOBDescriptorSize];
  // Prefilled with 0xEE so that the checks show which bytes the encoder writes, including the
  // zeros at 30 and 31.
  std::fill(std::begin(bytes), std::end(bytes), 0xEE);
  EncodeBLOBDescriptor(d, bytes);
  // 4096 stored little-endian is 00 10 in the first two bytes; the second value, 12, starts at
  // byte 4.
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0x10);
  EXPECT_EQ(bytes[4], 12);
  EXPECT_EQ(bytes[28], acaBZIP);
  EXPECT_EQ(bytes[29], 9);
  EXPECT_EQ(bytes[30], 0);
  EXPECT_EQ(bytes[31], 0);
  // Decoding the bytes gives back an equal descriptor.
  EXPECT_EQ(DecodeBLOBDescriptor(bytes), d);
}

}  // namespace
}  // namespace estampo
