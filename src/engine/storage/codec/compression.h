// Whole-buffer compression of stored blocks: zlib (RFC 1950 format) and bzip2. The PPM codec
// comes with table storage; until then asking for it fails like any other compression failure.
// A codec that runs out of memory raises std::bad_alloc: a shortage is never taken for damage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace estampo {

enum TABSCompressionAlgorithm : std::uint8_t { acaNone = 0, acaZLIB = 1, acaBZIP = 2, acaPPM = 3 };

std::string_view CompressionAlgorithmName(int algorithm);

// The compressed bytes, or nothing when the algorithm is unknown or the compressor fails.
// acaNone returns the bytes as they are. `level` is the compressor's level (clamped to its
// range).
std::optional<std::vector<std::uint8_t>> CompressBuffer(int algorithm, int level,
                                                        const std::uint8_t* data, std::size_t size);

// The `decompressedSize` bytes of a compressed block, or nothing (with the reason in `error`)
// when the block is damaged or does not decompress to exactly that size. The size may come from
// a damaged file: memory is taken as the data decompresses, never for the size alone.
std::optional<std::vector<std::uint8_t>> DecompressBuffer(int algorithm, const std::uint8_t* data,
                                                          std::size_t size,
                                                          std::size_t decompressedSize,
                                                          std::string& error);

}  // namespace estampo
