// PPM compression of blob blocks. The compression mode 1..9 (clamped) picks the model order and
// memory limit from a fixed table. A stream is a 20-byte header followed by range-coded bytes:
//   0  magic "EPPM"          4  format version (1)        5  model order
//   6  memory limit in MB (u16)                           8  uncompressed size (u64)
//   16 CRC-32 (zlib polynomial) of the uncompressed bytes
// all little-endian. Decompression checks every header field, refuses a declared size above the
// caller's bound, and reports a truncated, damaged or forged stream with EPpmError; it never reads
// past the input, its output grows only with bytes really decoded, and its model never takes
// more than the stream's memory limit (at most 100 MB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace estampo {

// Damaged, truncated or forged compressed stream.
class EPpmError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PpmLevel {
  int order;
  int memory_mb;
};

// Model order and memory of a compression mode; modes below 1 count as 1, above 9 as 9.
PpmLevel PpmLevelForMode(int mode);

// What the model did while coding, for callers that watch memory use.
struct PpmStats {
  std::uint64_t restarts = 0;        // times the model was emptied on reaching its memory limit
  std::size_t peak_model_bytes = 0;  // largest model size reached
};

inline constexpr std::size_t kPpmHeaderSize = 20;
// Largest input either direction accepts (blob blocks have 32-bit sizes).
inline constexpr std::size_t kPpmMaxDataSize = 0x7FFFFFFF;

// Compresses `data` (at most kPpmMaxDataSize bytes, else std::length_error).
std::vector<std::uint8_t> PpmCompress(std::span<const std::uint8_t> data, int mode,
                                      PpmStats* stats = nullptr);

// Restores the bytes of a stream whose declared size is at most `max_size`; throws EPpmError
// otherwise or when the stream is not exactly one intact stream.
std::vector<std::uint8_t> PpmDecompress(std::span<const std::uint8_t> stream, std::size_t max_size,
                                        PpmStats* stats = nullptr);

}  // namespace estampo
