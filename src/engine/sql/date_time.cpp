#include "engine/sql/date_time.h"

namespace estampo {

namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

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
      if (pos >= text.size() || (text[pos] >= '0' && text[pos] <= '9')) return false;
      ++pos;
    }
    if (!ReadDigits(text, pos, digits[i], values[i])) return false;
  }
  return pos == text.size();
}

bool ValidTime(int h, int m, int s) { return h < 24 && m < 60 && s < 60; }

}  // namespace

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

std::int32_t EncodeDayNumber(int year, int month, int day) {
  int y = year - 1;
  std::int32_t days = y * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days + day;
}

TDateParts DecodeDayNumber(std::int32_t dayNumber) {
  TDateParts parts;
  std::int32_t n = dayNumber - 1;  // days since 0001-01-01
  int y400 = n / 146097;
  n %= 146097;
  int y100 = n / 36524;
  if (y100 == 4) y100 = 3;
  n -= y100 * 36524;
  int y4 = n / 1461;
  n %= 1461;
  int y1 = n / 365;
  if (y1 == 4) y1 = 3;
  n -= y1 * 365;
  parts.Year = y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1;
  parts.Month = 1;
  while (n >= DaysInMonth(parts.Year, parts.Month)) n -= DaysInMonth(parts.Year, parts.Month++);
  parts.Day = n + 1;
  return parts;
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
