#include "engine/storage/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace estampo {

// zlib computes the same reflected CRC with the register inverted on entry and exit, so the
// engine's register is passed and taken back inverted.
std::uint32_t ABSCrc32(const void* data, std::size_t size, std::uint32_t crc) {
  const auto* bytes = static_cast<const Bytef*>(data);
  uLong value = ~crc & 0xFFFFFFFFu;
  while (size > 0) {
    const std::size_t chunk = std::min<std::size_t>(size, std::numeric_limits<uInt>::max());
    value = crc32(value, bytes, static_cast<uInt>(chunk));
    bytes += chunk;
    size -= chunk;
  }
  return static_cast<std::uint32_t>(~value & 0xFFFFFFFFu);
}

}  // namespace estampo
