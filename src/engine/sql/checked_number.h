// Conversions of computed numbers to integer types that refuse values out of range (raising
// EConvertError) instead of overflowing.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/sql/convert_error.h"

namespace estampo {

template <typename Int>
Int CheckedInteger(long double value) {
  if (!std::isfinite(value) || value < static_cast<long double>(std::numeric_limits<Int>::min()) ||
      value >= -static_cast<long double>(std::numeric_limits<Int>::min()))
    throw EConvertError("Value out of range");
  return static_cast<Int>(value);
}

inline std::int64_t CheckedProduct(std::int64_t a, std::int64_t b) {
  std::int64_t result;
  if (__builtin_mul_overflow(a, b, &result)) throw EConvertError("Value out of range");
  return result;
}

inline std::int64_t CheckedSum(std::int64_t a, std::int64_t b) {
  std::int64_t result;
  if (__builtin_add_overflow(a, b, &result)) throw EConvertError("Value out of range");
  return result;
}

}  // namespace estampo
