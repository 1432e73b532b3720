// Compression of one block of a compressed blob stream. acaZLIB writes a zlib stream at level =
// mode; acaBZIP a bzip2 stream with block size = mode (x 100 KB) and work factor 0; acaPPM the
// PPM codec's own stream with its order and memory chosen by mode. Decompression never writes
// or reads outside its buffers and tells a stream that cannot be decoded from one that decodes
// to a size other than the expected one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/storage/codec/compression.h"
#include "engine/storage/stream/memory_allocator.h"

namespace estampo {

// The compressed bytes, or nothing when the algorithm is not a block compressor or fails.
std::optional<std::vector<std::uint8_t>> CompressBlock(int algorithm, int mode,
                                                       std::span<const std::uint8_t> block);

enum class TABSBlockDecodeResult { Ok, Damaged, WrongSize };

// Decodes `compressed` into `out`, expecting `expectedSize` bytes. WrongSize leaves the size the
// stream decodes to in `actualSize` (counted up to a bound, past which the block is Damaged).
TABSBlockDecodeResult DecompressBlock(int algorithm, std::span<const std::uint8_t> compressed,
                                      std::size_t expectedSize, TABSByteBuffer& out,
                                      std::size_t& actualSize);

}  // namespace estampo
