// The layout shared by both kinds of internal file: a chain of pages of one type linked through
// NextPageNo, whose first page's data area starts with a 10-byte header
//   0 u8 offset of the file bytes (10)   1 i32 stored size   5 i32 uncompressed size
//   9 u8 compression algorithm
// after which the file bytes run on, continuing at data offset 0 of each later page. With D the
// data-area size, byte p lies in chain page (p + 10) / D at data offset (p + 10) % D.
#pragma once

#include <cstdint>

namespace estampo {

inline constexpr int kInternalFileHeaderSize = 10;

struct InternalFilePosition {
  std::int64_t chainIndex;
  int dataOffset;
};

inline InternalFilePosition MapInternalFilePosition(std::int64_t position, int dataSize) {
  const std::int64_t at = position + kInternalFileHeaderSize;
  return {at / dataSize, static_cast<int>(at % dataSize)};
}

inline std::int64_t InternalFilePageCount(std::int64_t size, int dataSize) {
  return (size + kInternalFileHeaderSize + dataSize - 1) / dataSize;
}

}  // namespace estampo
