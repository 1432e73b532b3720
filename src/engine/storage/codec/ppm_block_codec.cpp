/*
 * Wraps the PPM codec so callers get an empty answer instead of an exception. Oversize input,
 * damaged streams and memory shortage all become std::nullopt. Only the listed exception types are
 * turned into that answer.
 */
#include "engine/storage/codec/ppm_block_codec.h"

#include <new>
#include <stdexcept>

#include "engine/storage/codec/ppm_codec.h"

namespace estampo {

std::optional<std::vector<std::uint8_t>> PpmCompressBlock(std::span<const std::uint8_t> block,
                                                          int mode) {
  try {
    return PpmCompress(block, mode);
  } catch (const std::length_error&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> PpmDecompressBlock(std::span<const std::uint8_t> stream,
                                                            std::size_t maxSize) {
  try {
    return PpmDecompress(stream, maxSize);
  } catch (const EPpmError&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace estampo
