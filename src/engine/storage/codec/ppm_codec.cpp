/*
 * Frames PPM-coded data behind a fixed 20-byte header and drives the model byte by byte through a
 * range coder. PpmCompress writes the header, including a zlib CRC of the input, then encodes each
 * byte with a model sized from the mode's table entry. PpmDecompress validates the header, builds
 * a model with the same order and memory, and decodes exactly the declared count. It then requires
 * that the whole body was consumed and that the CRC matches.
 */
#include "engine/storage/codec/ppm_codec.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "engine/storage/codec/ppm_model.h"
#include "engine/storage/codec/range_coder.h"

namespace estampo {

namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'E', 'P', 'P', 'M'};
constexpr std::uint8_t kFormatVersion = 1;
// Cap on the header's memory field; with kMb it limits the model a stream can demand to 100 MB.
constexpr int kMaxMemoryMb = 100;
constexpr std::size_t kMb = std::size_t{1} << 20;
// Output reserved up front is bounded by what a small stream can plausibly hold; the vector
// grows past it only as bytes are really decoded.
constexpr std::size_t kInitialReserve = std::size_t{1} << 20;

// Mode m uses kLevels[m - 1] as {order, memory in MB}; mode 5, for example, gives order 7 with 22
// MB.
constexpr PpmLevel kLevels[9] = {{2, 2},  {3, 3},   {4, 7},    {5, 16},  {7, 22},
                                 {8, 25}, {10, 40}, {13, 100}, {16, 100}};

std::uint32_t Checksum(std::span<const std::uint8_t> data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt; feed large inputs in pieces.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  // At the largest accepted size, 2^31 - 1 bytes, this runs twice: first 2^30 bytes, then 2^30 -
  // 1.
  for (std::size_t pos = 0; pos < data.size(); pos += kPiece) {
    const std::size_t n = std::min(kPiece, data.size() - pos);
    crc = crc32(crc, data.data() + pos, static_cast<uInt>(n));
  }
  return static_cast<std::uint32_t>(crc);
}

void PutLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t GetLe(std::span<const std::uint8_t> in, std::size_t pos, int bytes) {
  std::uint64_t value = 0;
  // Reads from the highest byte down, so bytes {0x34, 0x12} at pos give 0x1234.
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | in[pos + i];
  return value;
}

struct Header {
  int order;
  int memory_mb;
  std::uint64_t size;
  std::uint32_t crc;
};

Header ReadHeader(std::span<const std::uint8_t> stream, std::size_t max_size) {
  if (stream.size() < kPpmHeaderSize) throw EPpmError("PPM stream is shorter than its header");
  if (!std::equal(kMagic.begin(), kMagic.end(), stream.begin())) {
    throw EPpmError("PPM stream has a bad signature");
  }
  if (stream[4] != kFormatVersion) throw EPpmError("PPM stream has an unknown format version");
  Header h{};
  h.order = stream[5];
  h.memory_mb = static_cast<int>(GetLe(stream, 6, 2));
  h.size = GetLe(stream, 8, 8);
  h.crc = static_cast<std::uint32_t>(GetLe(stream, 16, 4));
  // Order and memory are checked before any model is built, so a forged header fails as EPpmError
  // rather than as the model's std::invalid_argument.
  if (h.order < 1 || h.order > PpmModel::kMaxOrder) throw EPpmError("PPM stream has a bad order");
  if (h.memory_mb < 1 || h.memory_mb > kMaxMemoryMb ||
      static_cast<std::size_t>(h.memory_mb) * kMb < PpmModel::MinimumMemory(h.order)) {
    throw EPpmError("PPM stream has a bad memory limit");
  }
  // Both the caller's bound and the codec's own limit apply, whichever is smaller.
  if (h.size > std::min(max_size, kPpmMaxDataSize)) {
    throw EPpmError("PPM stream declares more data than allowed");
  }
  return h;
}

}  // namespace

// Out-of-range modes clamp: 0 uses kLevels[0] and 12 uses kLevels[8].
PpmLevel PpmLevelForMode(int mode) { return kLevels[std::clamp(mode, 1, 9) - 1]; }

std::vector<std::uint8_t> PpmCompress(std::span<const std::uint8_t> data, int mode,
                                      PpmStats* stats) {
  if (data.size() > kPpmMaxDataSize) throw std::length_error("PPM input too large");
  const PpmLevel level = PpmLevelForMode(mode);
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  out.push_back(kFormatVersion);
  out.push_back(static_cast<std::uint8_t>(level.order));
  PutLe(out, static_cast<std::uint64_t>(level.memory_mb), 2);
  PutLe(out, data.size(), 8);
  PutLe(out, Checksum(data), 4);
  // An empty input is the header alone, with no range-coded body; the decoder accepts only that.
  if (data.empty()) {
    if (stats != nullptr) *stats = {};
    return out;
  }

  PpmModel model(level.order, static_cast<std::size_t>(level.memory_mb) * kMb);
  RangeEncoder coder(out);
  for (const std::uint8_t byte : data) model.Encode(coder, byte);
  coder.Finish();
  if (stats != nullptr) *stats = {model.restarts(), model.peak_bytes()};
  return out;
}

std::vector<std::uint8_t> PpmDecompress(std::span<const std::uint8_t> stream, std::size_t max_size,
                                        PpmStats* stats) {
  const Header header = ReadHeader(stream, max_size);
  const std::span<const std::uint8_t> body = stream.subspan(kPpmHeaderSize);
  std::vector<std::uint8_t> out;
  if (header.size == 0) {
    if (!body.empty()) throw EPpmError("PPM stream has data after its end");
    if (header.crc != Checksum(out)) throw EPpmError("PPM stream checksum mismatch");
    if (stats != nullptr) *stats = {};
    return out;
  }

  // Reserving at most 1 MB keeps a forged large size from allocating memory before any data
  // decodes.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(header.size, kInitialReserve)));
  PpmModel model(header.order, static_cast<std::size_t>(header.memory_mb) * kMb);
  RangeDecoder coder(body);
  for (std::uint64_t i = 0; i < header.size; ++i) {
    out.push_back(model.Decode(coder));
    // Checked after each byte, so a truncated body fails as soon as the decoder runs out of input.
    if (coder.overrun()) throw EPpmError("PPM stream is truncated");
  }
  // Trailing bytes make the stream invalid: the input must hold exactly one stream.
  if (coder.consumed() != body.size()) throw EPpmError("PPM stream has data after its end");
  if (Checksum(out) != header.crc) throw EPpmError("PPM stream checksum mismatch");
  if (stats != nullptr) *stats = {model.restarts(), model.peak_bytes()};
  return out;
}

}  // namespace estampo
