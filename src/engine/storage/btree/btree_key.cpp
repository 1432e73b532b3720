/*
 * Orders page-index keys as signed 32-bit little-endian page numbers, so page -1 sorts before page
 * 0, and references as unsigned 16-bit values.
 */
#include "engine/storage/btree/btree_key.h"

#include "engine/base/little_endian.h"

namespace estampo {

int TABSPageKeyRef::CompareShortKeys(const std::uint8_t* a, const std::uint8_t* b) const {
  std::int32_t x = LoadLE<std::int32_t>(a), y = LoadLE<std::int32_t>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

int TABSPageKeyRef::CompareReferences(const std::uint8_t* a, const std::uint8_t* b) const {
  std::uint16_t x = LoadLE<std::uint16_t>(a), y = LoadLE<std::uint16_t>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace estampo
