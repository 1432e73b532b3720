// Where the free-space map pages sit. PFS pages (one bit per page) lie at multiples of P = data
// size x 8; EAM pages (two bits per extent) at multiples of E = data size x 4 x pages per extent,
// or one page later when that position is also a PFS page. These system pages are never handed
// out, freed or encrypted.
#pragma once

#include <cstdint>

namespace estampo {

struct FreeSpaceLayout {
  std::int64_t pfsPagesAddressed = 0;  // P
  std::int64_t eamPagesAddressed = 0;  // E

  FreeSpaceLayout() = default;
  FreeSpaceLayout(int pageDataSize, int pageCountInExtent)
      : pfsPagesAddressed(std::int64_t{pageDataSize} * 8),
        eamPagesAddressed(std::int64_t{pageDataSize} * 4 * pageCountInExtent) {}

  bool IsSystemPage(std::int64_t pageNo) const {
    const std::int64_t p = pfsPagesAddressed;
    const std::int64_t e = eamPagesAddressed;
    if (pageNo < 0 || p <= 0 || e <= 0) return false;
    if (pageNo % p == 0 || pageNo % e == 0) return true;
    return pageNo >= 1 && (pageNo - 1) % p == 0 && (pageNo - 1) % e == 0;
  }
};

}  // namespace estampo
