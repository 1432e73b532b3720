// Compressed blob blocks over the PPM codec: whole-block compression at a mode of 1..9 and
// decompression bounded by a size, with the codec's errors turned into an empty answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace estampo {

// Nothing when the block cannot be compressed.
std::optional<std::vector<std::uint8_t>> PpmCompressBlock(std::span<const std::uint8_t> block,
                                                          int mode);

// Nothing when the stream is damaged or declares more than `maxSize` bytes.
std::optional<std::vector<std::uint8_t>> PpmDecompressBlock(std::span<const std::uint8_t> stream,
                                                            std::size_t maxSize);

}  // namespace estampo
