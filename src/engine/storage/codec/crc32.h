// The engine's CRC-32: reflected polynomial 0xEDB88320 with its 256-entry table, initial
// register 0 and no final inversion. Used for encrypted pages, the password control block and
// compressed blocks. "abc" gives 0xCA6598D0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace estampo {

std::uint32_t ABSCrc32(const void* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace estampo
