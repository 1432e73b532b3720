// The proleptic Gregorian calendar, once for the whole program: leap years, month lengths, the
// valid range of years 1 to 9999, and day counts relative to 1 January 1970 in both directions.
// Callers keep their own epoch (the regional TDateTime, the engine's day numbers) on top.
#pragma once

namespace estampo {

inline constexpr int kMinCalendarYear = 1;
inline constexpr int kMaxCalendarYear = 9999;

struct TCalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

bool IsLeapYear(int year);
// Days in `month` (1..12) of `year`.
int DaysInMonth(int year, int month);
// True for a real day of a year between 1 and 9999.
bool IsValidCalendarDate(int year, int month, int day);

// Days since 1970-01-01 of a date (negative before it), and back.
long long DaysFromCivil(long long year, unsigned month, unsigned day);
TCalendarDate CivilFromDays(long long days);

}  // namespace estampo
