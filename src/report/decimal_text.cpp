/*
 * Rounds a double to a fixed number of decimals using decimal digit strings only. ShortestDigits
 * takes the shortest round-trip text. RoundAt cuts it to 15 significant digits, then again after
 * the decimals asked for. RoundToDecimals then reads the integer and fraction digits from what is
 * left.
 */
#include "report/decimal_text.h"

#include <cassert>
#include <charconv>
#include <cmath>

namespace estampo {

namespace {

constexpr int kSignificantDigits = 15;

// |value| as digits d1 d2 ... with value = 0.d1d2... * 10^point.
struct Digits {
  std::string digits;
  int point = 0;
};

Digits ShortestDigits(double magnitude) {
  Digits out;
  if (magnitude == 0) return out;
  // Shortest round-trip text in scientific form: "2.675e+00".
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  assert(error == std::errc());
  const char* p = buffer;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') out.digits += *p;
  }
  int exponent = 0;
  if (p < end) {
    const char* from = p + 1;
    if (from < end && *from == '+') ++from;
    std::from_chars(from, end, exponent);
  }
  // Scientific form has one digit before the point, so 2.675e+00 gives digits 2675 and point 1
  // (0.2675 × 10^1), and 4e-03 gives point -2.
  out.point = exponent + 1;
  return out;
}

// Keeps the first keep digits, rounding half up on the next one.
void RoundAt(Digits& d, int keep) {
  if (keep >= static_cast<int>(d.digits.size())) return;
  if (keep < 0) {
    d.digits.clear();
    return;
  }
  const bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (!up) return;
  int i = keep - 1;
  while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
  if (i >= 0) {
    ++d.digits[i];
  } else {
    // Every kept digit was a 9: 996 kept to 2 becomes 100 and point grows by one, so the value
    // stays the same.
    d.digits.insert(d.digits.begin(), '1');
    ++d.point;
  }
}

}  // namespace

DecimalText RoundToDecimals(double value, int decimals) {
  assert(std::isfinite(value) && decimals >= 0);
  Digits d = ShortestDigits(std::fabs(value));
  RoundAt(d, kSignificantDigits);
  RoundAt(d, d.point + decimals);
  auto digitAt = [&](int index) {
    return index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[index] : '0';
  };
  DecimalText out;
  for (int i = 0; i < d.point; ++i) out.integer += digitAt(i);
  if (out.integer.empty()) out.integer = "0";
  // Digits outside the kept string read as zero: 0.006 with 2 decimals rounds to digits 1 with
  // point -1, giving integer 0 and fraction 01.
  for (int i = 0; i < decimals; ++i) out.fraction += digitAt(d.point + i);
  out.negative = value < 0 && d.digits.find_first_not_of('0') != std::string::npos;
  return out;
}

}  // namespace estampo
