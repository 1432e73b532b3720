/*
 * Dispatches one blob block to zlib, bzip2 or the PPM codec, clamping mode to each codec's range
 * when compressing. zlib and bzip2 decoding share one loop. It fills `out` up to the expected
 * size, then spills into a 64 KiB scratch array so that an oversized stream can still be measured,
 * up to kMaxCountedExtra extra bytes. PPM gets the same bound as its output cap. Each decoder
 * answers Ok, Damaged or WrongSize, and DecompressBlock reports any unknown algorithm as Damaged.
 */
#include "engine/storage/codec/blob_block_codec.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <array>

#include "engine/storage/codec/ppm_block_codec.h"

namespace estampo {
namespace {

// How far past the expected size a wrong-size block is still decoded to report its size; a
// block that decodes to more than that is reported as undecodable.
constexpr std::size_t kMaxCountedExtra = std::size_t{1} << 26;

// One inflate or bzip2 decoding loop: fills `out` with up to expectedSize bytes, then keeps
// decoding into a scratch buffer to learn the real size of an oversized block.
template <class Step>
TABSBlockDecodeResult DecodeLoop(std::size_t expectedSize, TABSByteBuffer& out,
                                 std::size_t& actualSize, Step step) {
  // The allocation is bounded by the caller's expected size, not by what the stream claims.
  out.assign(expectedSize, 0);
  // Bytes past expectedSize land here and are only counted; each pass overwrites the last.
  std::array<std::uint8_t, 65536> scratch;
  std::size_t produced = 0;
  for (;;) {
    const bool intoOut = produced < expectedSize;
    std::uint8_t* target = intoOut ? out.data() + produced : scratch.data();
    const std::size_t room = intoOut ? expectedSize - produced : scratch.size();
    std::size_t written = 0;
    // `written` is set by the step even on error, so `produced` stays accurate for the bound
    // check.
    const int state = step(target, room, written);  // 1 = end, 0 = more, -1 = error
    produced += written;
    // For example, with expectedSize 100, a stream still producing after 100 + 2^26 bytes is
    // Damaged, not WrongSize.
    if (state < 0 || produced > expectedSize + kMaxCountedExtra) {
      return TABSBlockDecodeResult::Damaged;
    }
    if (state == 1) break;
    // Without this check, a codec that makes no progress would make the loop spin forever.
    if (written == 0 && room > 0) return TABSBlockDecodeResult::Damaged;  // input ran out
  }
  actualSize = produced;
  // On WrongSize, actualSize carries the measured length, and `out` is emptied so no partial block
  // is used.
  if (produced != expectedSize) {
    out.clear();
    return TABSBlockDecodeResult::WrongSize;
  }
  return TABSBlockDecodeResult::Ok;
}

TABSBlockDecodeResult InflateBlock(std::span<const std::uint8_t> in, std::size_t expectedSize,
                                   TABSByteBuffer& out, std::size_t& actualSize) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return TABSBlockDecodeResult::Damaged;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  const TABSBlockDecodeResult result =
      DecodeLoop(expectedSize, out, actualSize, [&](std::uint8_t* to, std::size_t room, auto& n) {
        // avail_out is a 32-bit uInt, so each call is capped at 2^30 bytes and the loop supplies
        // the rest.
        const uInt chunk = static_cast<uInt>(std::min<std::size_t>(room, 1u << 30));
        z.next_out = to;
        z.avail_out = chunk;
        const int rc = inflate(&z, Z_NO_FLUSH);
        n = chunk - z.avail_out;
        if (rc == Z_STREAM_END) return 1;
        // Z_BUF_ERROR with output still counts as progress. With no output, it means the input
        // ended early, and the step reports an error.
        if (rc == Z_OK || (rc == Z_BUF_ERROR && n > 0)) return 0;
        return -1;
      });
  inflateEnd(&z);
  return result;
}

TABSBlockDecodeResult Bunzip2Block(std::span<const std::uint8_t> in, std::size_t expectedSize,
                                   TABSByteBuffer& out, std::size_t& actualSize) {
  bz_stream bz{};
  // Default memory use (small = 0) and no verbosity.
  if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return TABSBlockDecodeResult::Damaged;
  bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
  bz.avail_in = static_cast<unsigned>(in.size());
  const TABSBlockDecodeResult result =
      DecodeLoop(expectedSize, out, actualSize, [&](std::uint8_t* to, std::size_t room, auto& n) {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(room, 1u << 30));
        bz.next_out = reinterpret_cast<char*>(to);
        bz.avail_out = chunk;
        const int rc = BZ2_bzDecompress(&bz);
        n = chunk - bz.avail_out;
        if (rc == BZ_STREAM_END) return 1;
        // BZ_OK with no output and no input left means the stream was cut short before its end
        // marker.
        if (rc == BZ_OK && (n > 0 || bz.avail_in > 0)) return 0;
        return -1;
      });
  BZ2_bzDecompressEnd(&bz);
  return result;
}

TABSBlockDecodeResult PpmBlock(std::span<const std::uint8_t> in, std::size_t expectedSize,
                               TABSByteBuffer& out, std::size_t& actualSize) {
  // The PPM decoder gets the cap directly; an empty optional covers both undecodable and over-cap
  // streams.
  std::optional<std::vector<std::uint8_t>> decoded =
      PpmDecompressBlock(in, expectedSize + kMaxCountedExtra);
  if (!decoded) return TABSBlockDecodeResult::Damaged;
  actualSize = decoded->size();
  // Unlike DecodeLoop, this WrongSize path leaves `out` untouched.
  if (actualSize != expectedSize) return TABSBlockDecodeResult::WrongSize;
  out.assign(decoded->begin(), decoded->end());
  return TABSBlockDecodeResult::Ok;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> CompressBlock(int algorithm, int mode,
                                                       std::span<const std::uint8_t> block) {
  switch (algorithm) {
    case acaZLIB:
      // Mode is the zlib level 0..9, the bzip2 block size 1..9 and the PPM mode 1..9, each clamped
      // into range.
      return CompressBuffer(acaZLIB, std::clamp(mode, 0, 9), block.data(), block.size());
    case acaBZIP:
      return CompressBuffer(acaBZIP, std::clamp(mode, 1, 9), block.data(), block.size());
    case acaPPM:
      return PpmCompressBlock(block, std::clamp(mode, 1, 9));
    default:
      return std::nullopt;
  }
}

TABSBlockDecodeResult DecompressBlock(int algorithm, std::span<const std::uint8_t> compressed,
                                      std::size_t expectedSize, TABSByteBuffer& out,
                                      std::size_t& actualSize) {
  // Reset so that a Damaged result reports 0.
  actualSize = 0;
  switch (algorithm) {
    case acaZLIB:
      return InflateBlock(compressed, expectedSize, out, actualSize);
    case acaBZIP:
      return Bunzip2Block(compressed, expectedSize, out, actualSize);
    case acaPPM:
      return PpmBlock(compressed, expectedSize, out, actualSize);
    default:
      return TABSBlockDecodeResult::Damaged;
  }
}

}  // namespace estampo
