/*
 * Compresses and decompresses whole buffers for acaNone, zlib and bzip2, and names the algorithm
 * codes. Compression sizes its output from each codec's worst case and trims it to what was
 * written. Decompression grows its output in steps capped at the expected size plus one byte, so a
 * stream decoding to any other length ends as "size mismatch". Failures come back as an empty
 * optional, with a message in `error` when decompressing. A codec's out-of-memory is thrown as
 * std::bad_alloc instead. acaPPM falls to the unsupported branch in both entry points.
 */
#include "engine/storage/codec/compression.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

namespace estampo {

namespace {

// A codec that runs out of memory says nothing about the data: the shortage is raised as such,
// never reported as a damaged stream.
void RaiseIfOutOfMemory(bool outOfMemory) {
  // Callers can then tell a memory shortage from a damaged stream.
  if (outOfMemory) throw std::bad_alloc();
}

}  // namespace

std::string_view CompressionAlgorithmName(int algorithm) {
  switch (algorithm) {
    case acaNone:
      return "acaNone";
    case acaZLIB:
      return "acaZLIB";
    case acaBZIP:
      return "acaBZIP";
    case acaPPM:
      return "acaPPM";
    default:
      return "unknown";
  }
}

std::optional<std::vector<std::uint8_t>> CompressBuffer(int algorithm, int level,
                                                        const std::uint8_t* data,
                                                        std::size_t size) {
  // Half the unsigned range keeps the bzip2 bound (size + 1% + 600) and the unsigned casts from
  // overflowing.
  if (size > std::numeric_limits<unsigned>::max() / 2) return std::nullopt;
  switch (algorithm) {
    case acaNone:
      return std::vector<std::uint8_t>(data, data + size);
    case acaZLIB: {
      // compress2 replaces length with the bytes actually written, and the resize below trims to
      // it.
      uLongf length = compressBound(static_cast<uLong>(size));
      std::vector<std::uint8_t> out(length);
      const int result =
          compress2(out.data(), &length, data, static_cast<uLong>(size), std::clamp(level, 0, 9));
      RaiseIfOutOfMemory(result == Z_MEM_ERROR);
      if (result != Z_OK) return std::nullopt;
      out.resize(length);
      return out;
    }
    case acaBZIP: {
      // For example, 100000 input bytes get 101600 bytes of room.
      unsigned length = static_cast<unsigned>(size + size / 100 + 600);
      std::vector<std::uint8_t> out(length);
      const int result =
          BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                   const_cast<char*>(reinterpret_cast<const char*>(data)),
                                   static_cast<unsigned>(size), std::clamp(level, 1, 9), 0, 0);
      RaiseIfOutOfMemory(result == BZ_MEM_ERROR);
      if (result != BZ_OK) return std::nullopt;
      out.resize(length);
      return out;
    }
    default:
      return std::nullopt;
  }
}

namespace {

// The output grows with what the stream really produces, so that a damaged size read from disk
// cannot make it allocate more than the data decompresses to. It may grow one byte past the
// expected size, which is how a stream that decompresses to more is told apart.
class GrowingOutput {
 public:
  // Example: 1000 input bytes expecting 1000000 start at 69000 bytes, then double to 138000 and
  // beyond, capped at 1000001.
  GrowingOutput(std::size_t inputSize, std::size_t expected)
      : limit_(expected + 1), out_(std::min(limit_, inputSize * 4 + 65536)) {}
  // Room after the bytes produced so far; false when the limit is reached.
  bool MakeRoom(std::size_t produced) {
    if (produced < out_.size()) return true;
    // At the cap the decode loop stops with the codec still reporting OK, which later becomes
    // "size mismatch".
    if (out_.size() >= limit_) return false;
    out_.resize(std::min(limit_, out_.size() * 2));
    return true;
  }
  std::uint8_t* At(std::size_t produced) { return out_.data() + produced; }
  std::size_t RoomAfter(std::size_t produced) const { return out_.size() - produced; }
  // Trims to the bytes produced and hands the buffer over without copying.
  std::vector<std::uint8_t> Take(std::size_t produced) {
    out_.resize(produced);
    return std::move(out_);
  }

 private:
  std::size_t limit_;
  std::vector<std::uint8_t> out_;
};

std::optional<std::vector<std::uint8_t>> Inflate(const std::uint8_t* data, std::size_t size,
                                                 std::size_t expected, std::string& error) {
  z_stream z{};
  const int init = inflateInit(&z);
  RaiseIfOutOfMemory(init == Z_MEM_ERROR);
  if (init != Z_OK) {
    error = "zlib initialisation failed";
    return std::nullopt;
  }
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  GrowingOutput out(size, expected);
  std::size_t produced = 0;
  int result = Z_OK;
  while (result == Z_OK && out.MakeRoom(produced)) {
    // avail_out is a 32-bit uInt, so each call gets at most 2^30 bytes of room.
    const std::size_t room = std::min<std::size_t>(out.RoomAfter(produced), 1u << 30);
    z.next_out = out.At(produced);
    z.avail_out = static_cast<uInt>(room);
    result = inflate(&z, Z_NO_FLUSH);
    produced += room - z.avail_out;
  }
  inflateEnd(&z);
  RaiseIfOutOfMemory(result == Z_MEM_ERROR);
  // A Z_OK result here means the output hit expected + 1 bytes before the stream ended.
  if (result != Z_STREAM_END || produced != expected) {
    error = result == Z_STREAM_END || result == Z_OK ? "size mismatch" : zError(result);
    return std::nullopt;
  }
  return out.Take(produced);
}

std::optional<std::vector<std::uint8_t>> Bunzip(const std::uint8_t* data, std::size_t size,
                                                std::size_t expected, std::string& error) {
  bz_stream b{};
  const int init = BZ2_bzDecompressInit(&b, 0, 0);
  RaiseIfOutOfMemory(init == BZ_MEM_ERROR);
  if (init != BZ_OK) {
    error = "bzip2 initialisation failed";
    return std::nullopt;
  }
  b.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
  b.avail_in = static_cast<unsigned>(size);
  GrowingOutput out(size, expected);
  std::size_t produced = 0;
  int result = BZ_OK;
  // Runs until bzip2 reports an end or error, or the output reaches its cap.
  while (result == BZ_OK && out.MakeRoom(produced)) {
    const std::size_t room = std::min<std::size_t>(out.RoomAfter(produced), 1u << 30);
    b.next_out = reinterpret_cast<char*>(out.At(produced));
    b.avail_out = static_cast<unsigned>(room);
    result = BZ2_bzDecompress(&b);
    produced += room - b.avail_out;
    // All input read, room left, and still no end: the stream is cut short.
    if (result == BZ_OK && b.avail_in == 0 && b.avail_out > 0) result = BZ_UNEXPECTED_EOF;
  }
  BZ2_bzDecompressEnd(&b);
  RaiseIfOutOfMemory(result == BZ_MEM_ERROR);
  // A BZ_OK result here means the output reached its cap before the stream ended.
  if (result != BZ_STREAM_END || produced != expected) {
    error = result == BZ_STREAM_END || result == BZ_OK ? "size mismatch"
                                                       : "bzip2 error " + std::to_string(result);
    return std::nullopt;
  }
  return out.Take(produced);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> DecompressBuffer(int algorithm, const std::uint8_t* data,
                                                          std::size_t size,
                                                          std::size_t decompressedSize,
                                                          std::string& error) {
  switch (algorithm) {
    case acaNone:
      // Stored data must already have the expected length.
      if (size != decompressedSize) {
        error = "stored size differs";
        return std::nullopt;
      }
      return std::vector<std::uint8_t>(data, data + size);
    case acaZLIB:
      return Inflate(data, size, decompressedSize, error);
    case acaBZIP:
      return Bunzip(data, size, decompressedSize, error);
    default:
      // Includes acaPPM, which this function does not decode.
      error = "unsupported algorithm " + std::string(CompressionAlgorithmName(algorithm));
      return std::nullopt;
  }
}

}  // namespace estampo
