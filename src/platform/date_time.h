// Calendar dates as values. A TDateTime counts days since 30 December 1899 at midnight: the whole
// part is the day (1 January 1900 is day 2), the fraction the time of day (0.5 is noon). Dates
// before the epoch are negative day numbers. Valid years run from 1 to 9999.
#pragma once

#include <compare>
#include <optional>
#include <string>

#include "platform/calendar.h"

namespace estampo {

struct TDateTime {
  double days = 0;
  auto operator<=>(const TDateTime&) const = default;
};

// The date at midnight, or nothing when the year, month or day is out of range.
std::optional<TDateTime> TryEncodeDate(int year, int month, int day);

// True when the value lies between 1 January 1 and 31 December 9999.
bool IsValidDateTime(TDateTime value);

// The calendar day of a valid value (its time of day is ignored; the day is the floor of the
// value).
TCalendarDate DecodeDate(TDateTime value);

// The value without its time of day.
TDateTime DateOf(TDateTime value);

// "yyyy-mm-dd".
std::string FormatIsoDate(TDateTime value);

}  // namespace estampo
