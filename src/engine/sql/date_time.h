// Calendar arithmetic of the engine's date and time values: a date is a day number counted from
// 1 January of year 1 (day 1) in the proleptic Gregorian calendar, a time the milliseconds
// since midnight. Also the fixed-form literals YYYY-MM-DD, HH:MM:SS and YYYY-MM-DD HH:MM:SS.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace estampo {

struct TDateParts {
  int Year = 1, Month = 1, Day = 1;
};

bool IsValidDate(int year, int month, int day);
// The day number of a valid date.
std::int32_t EncodeDayNumber(int year, int month, int day);
TDateParts DecodeDayNumber(std::int32_t dayNumber);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(std::int32_t dayNumber);

inline std::int32_t EncodeTimeMs(int hour, int minute, int second, int ms = 0) {
  return ((hour * 60 + minute) * 60 + second) * 1000 + ms;
}

// "YYYY-MM-DD" with exactly those digit counts and any one separator character between fields.
std::optional<std::int32_t> ParseDateLiteral(std::string_view text);
// "HH:MM:SS" likewise.
std::optional<std::int32_t> ParseTimeLiteral(std::string_view text);
// "YYYY-MM-DD HH:MM:SS" likewise: {day number, milliseconds}.
std::optional<std::pair<std::int32_t, std::int32_t>> ParseDateTimeLiteral(std::string_view text);

}  // namespace estampo
