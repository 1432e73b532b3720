/*
 * Converts between calendar dates and the engine's day numbers by shifting the counts of
 * DaysFromCivil and CivilFromDays by kDayZero. It also reads the fixed-width date, time and
 * date-time literals. The three literal parsers share ReadFields, which checks digit counts and
 * separators, and then check ranges before encoding.
 */
#include "engine/sql/date_time.h"

#include <cassert>

#include "platform/calendar.h"

namespace estampo {

namespace {

// Day number 1 is 0001-01-01.
const long long kDayZero = DaysFromCivil(1, 1, 1) - 1;

// Reads `digits` decimal digits at `pos` into `value`.
bool ReadDigits(std::string_view text, std::size_t& pos, int digits, int& value) {
  if (pos + digits > text.size()) return false;
  value = 0;
  for (int i = 0; i < digits; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += digits;
  return true;
}

// Reads fields of the given digit counts, each pair separated by one non-digit character, and
// requires the text to end after the last.
template <int N>
bool ReadFields(std::string_view text, const int (&digits)[N], int (&values)[N]) {
  std::size_t pos = 0;
  for (int i = 0; i < N; ++i) {
    if (i > 0) {
      // The separator may be any single non-digit, such as 'T' or a space between date and time. A
      // digit there fails, so a field with an extra digit is rejected rather than split.
      if (pos >= text.size() || (text[pos] >= '0' && text[pos] <= '9')) return false;
      ++pos;
    }
    if (!ReadDigits(text, pos, digits[i], values[i])) return false;
  }
  return pos == text.size();
}

// Digits are never negative, so only upper bounds are checked; 23:59:59 is the largest time
// accepted.
bool ValidTime(int h, int m, int s) { return h < 24 && m < 60 && s < 60; }

}  // namespace

bool IsValidDate(int year, int month, int day) { return IsValidCalendarDate(year, month, day); }

std::int32_t EncodeDayNumber(int year, int month, int day) {
  // Callers must check IsValidDate first; the literal parsers do so before encoding.
  assert(IsValidDate(year, month, day));
  return static_cast<std::int32_t>(
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kDayZero);
}

TDateParts DecodeDayNumber(std::int32_t dayNumber) {
  const TCalendarDate date = CivilFromDays(dayNumber + kDayZero);
  return {date.year, date.month, date.day};
}

int DayOfWeek(std::int32_t dayNumber) {
  // 0001-01-01 (day 1) was a Monday.
  return (dayNumber % 7) + 1;
}

std::optional<std::int32_t> ParseDateLiteral(std::string_view text) {
  int v[3];
  if (!ReadFields(text, {4, 2, 2}, v) || !IsValidDate(v[0], v[1], v[2])) return std::nullopt;
  return EncodeDayNumber(v[0], v[1], v[2]);
}

std::optional<std::int32_t> ParseTimeLiteral(std::string_view text) {
  int v[3];
  if (!ReadFields(text, {2, 2, 2}, v) || !ValidTime(v[0], v[1], v[2])) return std::nullopt;
  return EncodeTimeMs(v[0], v[1], v[2]);
}

std::optional<std::pair<std::int32_t, std::int32_t>> ParseDateTimeLiteral(std::string_view text) {
  int v[6];
  if (!ReadFields(text, {4, 2, 2, 2, 2, 2}, v) || !IsValidDate(v[0], v[1], v[2]) ||
      !ValidTime(v[3], v[4], v[5]))
    return std::nullopt;
  return std::make_pair(EncodeDayNumber(v[0], v[1], v[2]), EncodeTimeMs(v[3], v[4], v[5]));
}

}  // namespace estampo
