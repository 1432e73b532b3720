// A double as the decimal number a person wrote, rounded to a number of decimals.
//
// The value is taken from its shortest round-trip decimal text (2.675, stored as 2.67499...,
// reads "2.675"), cut to 15 significant digits so that the noise of sums and products
// (0.1 + 0.2) goes, and then rounded half away from zero on those decimal digits: 2.675 gives
// 2.68, 1.005 gives 1.01, -2.5 gives -3. The digits are exact however large the value: no
// binary arithmetic touches them after the conversion.
#pragma once

#include <string>

namespace estampo {

struct DecimalText {
  bool negative = false;  // false when every digit shown is zero
  std::string integer;    // at least one digit, no leading zeros but "0"
  std::string fraction;   // exactly the number of decimals asked for
};

// value must be finite; decimals >= 0.
DecimalText RoundToDecimals(double value, int decimals);

}  // namespace estampo
