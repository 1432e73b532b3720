/*
 * Reads and writes little-endian integers of the integer base types, gives the range of values
 * each type holds, and renders a stored value as text. ValueText relies on IntegerWidth and
 * ReadIntegerValue, and all three switches treat any type they do not list as a 64-bit signed
 * integer.
 */
#include "engine/storage/record/field_values.h"

#include <cstdio>
#include <limits>

#include "engine/base/little_endian.h"

namespace estampo {

namespace {

// The bytes ValueText needs before it reads an integer; other types answer 8, matching the 64-bit
// default read.
std::size_t IntegerWidth(TABSBaseFieldType type) {
  switch (type) {
    case bftSignedInt8:
    case bftUnsignedInt8:
      return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
      return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
      return 4;
    default:
      return 8;
  }
}

}  // namespace

IntegerRange IntegerRangeOf(TABSBaseFieldType type) {
  switch (type) {
    case bftSignedInt8:
      return {INT8_MIN, INT8_MAX};
    case bftSignedInt16:
      return {INT16_MIN, INT16_MAX};
    case bftSignedInt32:
      return {INT32_MIN, INT32_MAX};
    case bftUnsignedInt8:
      return {0, UINT8_MAX};
    case bftUnsignedInt16:
      return {0, UINT16_MAX};
    case bftUnsignedInt32:
      return {0, UINT32_MAX};
    default:
      return {INT64_MIN, INT64_MAX};
  }
}

// Sign extension comes from the loaded type: bytes FF FF FF FF read as 4294967295 for
// bftUnsignedInt32 and as -1 for bftSignedInt32.
std::int64_t ReadIntegerValue(TABSBaseFieldType type, const std::uint8_t* bytes) {
  switch (type) {
    case bftSignedInt8:
      return LoadLE<std::int8_t>(bytes);
    case bftSignedInt16:
      return LoadLE<std::int16_t>(bytes);
    case bftSignedInt32:
      return LoadLE<std::int32_t>(bytes);
    case bftUnsignedInt8:
      return LoadLE<std::uint8_t>(bytes);
    case bftUnsignedInt16:
      return LoadLE<std::uint16_t>(bytes);
    case bftUnsignedInt32:
      return LoadLE<std::uint32_t>(bytes);
    default:
      return LoadLE<std::int64_t>(bytes);
  }
}

// Only the type's width is written, and the narrowing cast keeps only the value's low bytes, so
// the caller must keep the value within the type's range.
void WriteIntegerValue(TABSBaseFieldType type, std::int64_t value, std::uint8_t* bytes) {
  switch (type) {
    case bftSignedInt8:
      StoreLE(bytes, static_cast<std::int8_t>(value));
      break;
    case bftSignedInt16:
      StoreLE(bytes, static_cast<std::int16_t>(value));
      break;
    case bftSignedInt32:
      StoreLE(bytes, static_cast<std::int32_t>(value));
      break;
    case bftUnsignedInt8:
      StoreLE(bytes, static_cast<std::uint8_t>(value));
      break;
    case bftUnsignedInt16:
      StoreLE(bytes, static_cast<std::uint16_t>(value));
      break;
    case bftUnsignedInt32:
      StoreLE(bytes, static_cast<std::uint32_t>(value));
      break;
    default:
      StoreLE(bytes, value);
      break;
  }
}

std::string ValueText(TABSBaseFieldType type, std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  if (IsIntegerBaseType(type) && size >= IntegerWidth(type)) {
    return std::to_string(ReadIntegerValue(type, bytes.data()));
  }
  char number[64];
  if (type == bftDouble && size >= 8) {
    std::snprintf(number, sizeof number, "%g", LoadLE<double>(bytes.data()));
    return number;
  }
  if (type == bftSingle && size >= 4) {
    std::snprintf(number, sizeof number, "%g", static_cast<double>(LoadLE<float>(bytes.data())));
    return number;
  }
  // An 8-bit text stops at its first zero byte or at the buffer's end, so an unterminated text is
  // taken whole.
  if (type == bftChar || type == bftVarchar) {
    std::string text;
    for (std::uint8_t c : bytes) {
      if (c == 0) break;
      text += static_cast<char>(c);
    }
    return text;
  }
  if (type == bftWideChar || type == bftWideVarchar) {
    std::string text;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      // Each character is two little-endian bytes; the i + 1 < size bound ignores a trailing odd
      // byte.
      const auto c = static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8);
      if (c == 0) break;
      if (c < 0x80) {
        text += static_cast<char>(c);
      } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | c >> 6);
        text += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        text += '?';
      }
    }
    return text;
  }
  // Any other type, or a numeric buffer shorter than its type's width, shows as uppercase hex
  // pairs: bytes 0A FF give "0AFF".
  std::string hex;
  for (std::uint8_t b : bytes) {
    std::snprintf(number, sizeof number, "%02X", b);
    hex += number;
  }
  return hex;
}

}  // namespace estampo
