// The PPM codec is not part of this library yet: until it is, acaPPM blocks can be neither
// written nor read, and both directions report the failure their callers raise for it.
#include "engine/storage/ppm_block_codec.h"

namespace estampo {

std::optional<std::vector<std::uint8_t>> PpmCompressBlock(std::span<const std::uint8_t>, int) {
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> PpmDecompressBlock(std::span<const std::uint8_t>,
                                                            std::size_t) {
  return std::nullopt;
}

}  // namespace estampo
