// Conversions between engine values and their texts: numbers in the general float form with
// the regional decimal separator, dates and times in the regional forms, and the reading of
// those texts back (the fixed forms first for dates and times, "." as decimal separator for
// floats). A text that cannot be read raises EConvertError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace estampo {

std::string FloatToText(long double value, int digits);
std::string CurrencyToText(double value);
std::string DateToText(std::int32_t dayNumber);
std::string TimeToText(std::int32_t milliseconds);
std::string DateTimeToText(std::int32_t dayNumber, std::int32_t milliseconds);

std::int64_t TextToInteger(std::string_view text);
long double TextToFloat(std::string_view text);
std::int32_t TextToDate(std::string_view text);
std::int32_t TextToTime(std::string_view text);
std::pair<std::int32_t, std::int32_t> TextToDateTime(std::string_view text);

// The day number of 30 December 1899, day 0 of the platform's date-time numbers.
inline constexpr std::int32_t kDateTimeEpochDay = 693594;

}  // namespace estampo
