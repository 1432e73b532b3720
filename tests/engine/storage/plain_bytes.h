// Engine byte buffers (TABSByteBuffer) as plain vectors, so that tests compare them with the
// values they expect.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace estampo::testing {

inline std::vector<std::uint8_t> PlainBytes(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

}  // namespace estampo::testing
