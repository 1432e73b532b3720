/*
 * Converts between TDateTime values and calendar dates by shifting the calendar's 1970-based day
 * counts by the count of 30 December 1899.
 */
#include "platform/date_time.h"

#include <cmath>
#include <cstdio>

#include "platform/calendar.h"

namespace estampo {
namespace {

// Days from 1970-01-01 to the TDateTime epoch, negative since that epoch is earlier.
const long long kEpochDays = DaysFromCivil(1899, 12, 30);

}  // namespace

std::optional<TDateTime> TryEncodeDate(int year, int month, int day) {
  if (!IsValidCalendarDate(year, month, day)) return std::nullopt;
  // For 1900-01-01 this yields day 2.
  const long long days =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochDays;
  return TDateTime{static_cast<double>(days)};
}

bool IsValidDateTime(TDateTime value) {
  // Day numbers of 0001-01-01 and of 9999-12-31, plus almost one day for its time.
  return std::isfinite(value.days) && value.days >= -693593.0 && value.days < 2958466.0;
}

TCalendarDate DecodeDate(TDateTime value) {
  // Floor, not truncation: -0.25 falls on day -1, 29 December 1899.
  return CivilFromDays(static_cast<long long>(std::floor(value.days)) + kEpochDays);
}

TDateTime DateOf(TDateTime value) { return TDateTime{std::floor(value.days)}; }

std::string FormatIsoDate(TDateTime value) {
  const TCalendarDate date = DecodeDate(value);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

}  // namespace estampo
