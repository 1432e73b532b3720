/*
 * Converts engine numbers, dates and times to text and back, following TABSFormatSettings for the
 * decimal separator, short date format and date and time separators. Writers format with snprintf
 * and then swap in the regional separators. Readers trim spaces, try the fixed literal forms first
 * and fall back to the regional forms of ReadRegionalDate and ReadRegionalTime. Each reader needs
 * the whole trimmed text consumed and otherwise throws EConvertError through Invalid.
 */
#include "engine/sql/value_text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/sql/convert_error.h"
#include "engine/sql/date_time.h"
#include "engine/sql/format_settings.h"

namespace estampo {

namespace {

// Only spaces are trimmed; a tab is left in place and the numeric readers' character filters then
// refuse the text.
std::string_view Trim(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

// Reads 1 to `maxDigits` digits at `pos`.
bool ReadNumber(std::string_view t, std::size_t& pos, int maxDigits, int& value, int& digits) {
  // Reading stops after maxDigits digits even if more follow. With maxDigits 2 the text "123"
  // yields 12 and leaves pos on "3", where the caller's next separator check fails.
  value = 0;
  digits = 0;
  while (pos < t.size() && digits < maxDigits && t[pos] >= '0' && t[pos] <= '9') {
    value = value * 10 + (t[pos++] - '0');
    ++digits;
  }
  return digits > 0;
}

// A date in the regional short form, with 1 or 2 digits for day and month and 2 or 4 for the
// year; reads from `pos` and leaves it after the date.
bool ReadRegionalDate(std::string_view t, std::size_t& pos, std::int32_t& day) {
  // The order of day, month and year comes from ShortDateFormat: each run of d, m or y letters, in
  // either case, contributes one kind, so "dd/MM/yyyy" gives d, m, y. A format without three such
  // runs makes the regional reading fail.
  const TABSFormatSettings& fs = FormatSettings();
  int values[3] = {0, 0, 0};
  char kinds[3] = {0, 0, 0};
  int field = 0;
  for (std::size_t i = 0; i < fs.ShortDateFormat.size() && field < 3; ++i) {
    char k = static_cast<char>(std::tolower(static_cast<unsigned char>(fs.ShortDateFormat[i])));
    if ((k == 'd' || k == 'm' || k == 'y') &&
        (i == 0 || std::tolower(static_cast<unsigned char>(fs.ShortDateFormat[i - 1])) != k))
      kinds[field++] = k;
  }
  if (field != 3) return false;
  int year = 0, month = 0, d = 0;
  for (int f = 0; f < 3; ++f) {
    if (f > 0) {
      if (pos >= t.size() || t[pos] != fs.DateSeparator) return false;
      ++pos;
    }
    int digits = 0;
    if (!ReadNumber(t, pos, kinds[f] == 'y' ? 4 : 2, values[f], digits)) return false;
    if (kinds[f] == 'y') {
      if (digits != 2 && digits != 4) return false;
      // A two-digit year pivots at 50: 49 reads as 2049 and 50 as 1950. Three digits are refused.
      year = digits == 2 ? values[f] + (values[f] < 50 ? 2000 : 1900) : values[f];
    } else if (kinds[f] == 'm') {
      month = values[f];
    } else {
      d = values[f];
    }
  }
  if (!IsValidDate(year, month, d)) return false;
  day = EncodeDayNumber(year, month, d);
  return true;
}

// h:n[:s] with the regional time separator.
bool ReadRegionalTime(std::string_view t, std::size_t& pos, std::int32_t& ms) {
  char sep = FormatSettings().TimeSeparator;
  int h = 0, n = 0, s = 0, digits = 0;
  if (!ReadNumber(t, pos, 2, h, digits)) return false;
  if (pos >= t.size() || t[pos] != sep) return false;
  ++pos;
  if (!ReadNumber(t, pos, 2, n, digits)) return false;
  if (pos < t.size() && t[pos] == sep) {
    ++pos;
    if (!ReadNumber(t, pos, 2, s, digits)) return false;
  }
  // Seconds are optional, so "9:05" reads as 9 h 5 min 0 s. Each part takes at most two digits and
  // must stay within a day.
  if (h > 23 || n > 59 || s > 59) return false;
  ms = EncodeTimeMs(h, n, s);
  return true;
}

[[noreturn]] void Invalid(std::string_view text, const char* what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

}  // namespace

std::string FloatToText(long double value, int digits) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*Lg", digits, value);
  std::string text = buffer;
  // The exponent is written E followed by its sign only when negative: 1E20, 1E-5.
  auto e = text.find('e');
  if (e != std::string::npos) {
    // snprintf writes a sign and at least two exponent digits ("1e+20", "1e-05"). The sign
    // character is dropped, leading zeros are stripped down to one digit, and "-" is put back only
    // for a negative exponent.
    std::string mantissa = text.substr(0, e), exponent = text.substr(e + 1);
    bool negative = exponent[0] == '-';
    exponent = exponent.substr(1);
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    text = mantissa + "E" + (negative ? "-" : "") + exponent;
  }
  for (char& c : text)
    if (c == '.') c = FormatSettings().DecimalSeparator;
  return text;
}

std::string CurrencyToText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.4f", value);
  std::string text = buffer;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  for (char& c : text)
    if (c == '.') c = FormatSettings().DecimalSeparator;
  return text;
}

std::string DateToText(std::int32_t dayNumber) {
  TDateParts p = DecodeDayNumber(dayNumber);
  const TABSFormatSettings& fs = FormatSettings();
  std::string out;
  const std::string& f = fs.ShortDateFormat;
  // Walks the format in runs of one letter, ignoring case. A doubled d or m prints two digits. A y
  // run of four or more prints four digits, a shorter run prints the last two. Each "/" becomes
  // DateSeparator, one character at a time, and any other run is copied as written.
  for (std::size_t i = 0; i < f.size();) {
    char k = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
    std::size_t run = 1;
    while (i + run < f.size() && std::tolower(static_cast<unsigned char>(f[i + run])) == k) ++run;
    char buffer[16];
    if (k == 'd')
      std::snprintf(buffer, sizeof buffer, run >= 2 ? "%02d" : "%d", p.Day);
    else if (k == 'm')
      std::snprintf(buffer, sizeof buffer, run >= 2 ? "%02d" : "%d", p.Month);
    else if (k == 'y')
      std::snprintf(buffer, sizeof buffer, run >= 4 ? "%04d" : "%02d",
                    run >= 4 ? p.Year : p.Year % 100);
    else if (k == '/')
      std::snprintf(buffer, sizeof buffer, "%c", fs.DateSeparator);
    else
      std::snprintf(buffer, sizeof buffer, "%.*s", static_cast<int>(run), f.c_str() + i);
    out += buffer;
    i += k == '/' ? 1 : run;
  }
  return out;
}

std::string TimeToText(std::int32_t ms) {
  char sep = FormatSettings().TimeSeparator;
  char buffer[32];
  // Hours are ms / 3600000 with no wrap; 3723000 ms prints as 01:02:03 with ":" as separator.
  std::snprintf(buffer, sizeof buffer, "%02d%c%02d%c%02d", ms / 3600000, sep, ms / 60000 % 60, sep,
                ms / 1000 % 60);
  return buffer;
}

std::string DateTimeToText(std::int32_t day, std::int32_t ms) {
  // A date-time at midnight shows its date only.
  return ms == 0 ? DateToText(day) : DateToText(day) + " " + TimeToText(ms);
}

std::int64_t TextToInteger(std::string_view text) {
  std::string t(Trim(text));
  if (t.empty() || t.find_first_not_of("+-0123456789") != std::string::npos)
    Invalid(text, "integer value");
  errno = 0;
  char* end = nullptr;
  // The filter has already refused letters and inner spaces. Misplaced signs such as "12-3" stop
  // strtoll early, leaving *end off the terminator, and ERANGE flags values beyond 64 bits.
  long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno == ERANGE || *end != '\0') Invalid(text, "integer value");
  return v;
}

long double TextToFloat(std::string_view text) {
  std::string t(Trim(text));
  if (t.empty() || t.find_first_not_of("+-.0123456789eE") != std::string::npos)
    Invalid(text, "floating point value");
  // "." is the decimal separator whatever the process locale, which strtold would follow.
  std::string_view digits(t);
  // from_chars accepts no leading "+", so one is dropped; "+-1" keeps its "+" and is refused.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
  long double v = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (error != std::errc() || end != digits.data() + digits.size())
    Invalid(text, "floating point value");
  return v;
}

std::int32_t TextToDate(std::string_view text) {
  std::string_view t = Trim(text);
  // A full date-time literal is accepted here too, and its time part is dropped.
  if (auto both = ParseDateTimeLiteral(t)) return both->first;
  if (auto day = ParseDateLiteral(t)) return *day;
  std::size_t pos = 0;
  std::int32_t day = 0;
  if (ReadRegionalDate(t, pos, day) && pos == t.size()) return day;
  Invalid(text, "date");
}

std::int32_t TextToTime(std::string_view text) {
  std::string_view t = Trim(text);
  if (auto ms = ParseTimeLiteral(t)) return *ms;
  std::size_t pos = 0;
  std::int32_t ms = 0;
  if (ReadRegionalTime(t, pos, ms) && pos == t.size()) return ms;
  Invalid(text, "time");
}

std::pair<std::int32_t, std::int32_t> TextToDateTime(std::string_view text) {
  std::string_view t = Trim(text);
  if (auto both = ParseDateTimeLiteral(t)) return *both;
  if (auto day = ParseDateLiteral(t)) return {*day, 0};
  std::size_t pos = 0;
  std::int32_t day = 0, ms = 0;
  if (ReadRegionalDate(t, pos, day)) {
    if (pos == t.size()) return {day, 0};
    // Date and time must be separated by exactly one space.
    if (t[pos] == ' ') {
      ++pos;
      if (ReadRegionalTime(t, pos, ms) && pos == t.size()) return {day, ms};
    }
  }
  Invalid(text, "date and time");
}

}  // namespace estampo
