// Conversions between values and their text under given regional settings, with the rules of the
// program's data files: blanks around a number, date or boolean are ignored; a number takes the
// settings' decimal separator only (no grouping, an optional exponent); an integer is decimal and
// fits 32 bits; a date follows the day, month and year order of the short date format, with
// the date separator between one- or two-digit days and months and a year of one to four digits
// (a two-digit year is 2000-2049 below 50, else 1950-1999); a boolean is a number (0 false,
// anything else true) or True or False in any letter case. The Try functions return nothing for
// text that does not convert.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/regional_settings.h"

namespace estampo {

std::optional<double> TryStrToFloat(std::string_view text, const TFormatSettings& settings);
std::optional<std::int32_t> TryStrToInt(std::string_view text);
std::optional<TDateTime> TryStrToDate(std::string_view text, const TFormatSettings& settings);
std::optional<bool> TryStrToBool(std::string_view text, const TFormatSettings& settings);

// Up to 15 significant digits, no trailing zeros, the settings' decimal separator
// ("1234,5", "0,1", "1E20").
std::string FloatToStr(double value, const TFormatSettings& settings);

// The date in the short date format, followed by " hh:mm:ss" when it has a time of day.
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);

// "True" or "False".
std::string BoolToStr(bool value);

}  // namespace estampo
