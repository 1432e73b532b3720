// Integer values of integer fields in a memory record buffer, the range each integer type holds,
// and the text of a stored value as messages show it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/base/field_type_enums.h"

namespace estampo {

inline bool IsIntegerBaseType(int t) { return t >= bftSignedInt8 && t <= bftUnsignedInt32; }
inline bool IsAutoincType(int t) { return t >= aftAutoInc && t <= aftAutoIncCardinal; }

struct IntegerRange {
  std::int64_t min;
  std::int64_t max;
};
// bftSignedInt64 and any other type answer the whole 64-bit range.
IntegerRange IntegerRangeOf(TABSBaseFieldType type);

std::int64_t ReadIntegerValue(TABSBaseFieldType type, const std::uint8_t* bytes);
// The value must lie in the type's range.
void WriteIntegerValue(TABSBaseFieldType type, std::int64_t value, std::uint8_t* bytes);

// Numbers in decimal, texts as they are (8-bit up to their terminator, wide ones as UTF-8 of
// their Latin-1 part), other types as hexadecimal bytes.
std::string ValueText(TABSBaseFieldType type, std::span<const std::uint8_t> bytes);

}  // namespace estampo
