/*
 * Parses and formats numbers, integers, dates and booleans under TFormatSettings without the C
 * locale. Each parser trims blanks, checks the text's shape character by character against the
 * settings' separators, and only then converts. A short decimal is converted exactly by
 * ExactDecimal; anything else goes to std::from_chars after its separator is rewritten to '.'.
 * TryStrToBool falls back on TryStrToFloat. The date parser reads the field order from the short
 * date format through DateFieldOrder, while DateTimeToStr walks that format's letter runs itself.
 */
#include "platform/text_conversion.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace estampo {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only space, tab, CR and LF count as blanks. An all-blank text trims to empty, which every parser
// below rejects.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads a run of digits at pos; returns how many there were.
size_t SkipDigits(std::string_view text, size_t& pos) {
  const size_t start = pos;
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
  return pos - start;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters are folded, so the result does not depend on the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The order of day, month and year in a short date format, as the letters 'd', 'm', 'y'.
std::string DateFieldOrder(std::string_view format) {
  std::string order;
  for (char c : format) {
    // Each letter counts only at its first occurrence and only in lower case, so "dd.mm.yyyy"
    // gives "dmy".
    if ((c == 'd' || c == 'm' || c == 'y') && order.find(c) == std::string::npos) order += c;
  }
  // A format lacking any of the three letters falls back to month, day, year.
  return order.size() == 3 ? order : "mdy";
}

// Decimal numbers of at most this many digits, without exponent, read without from_chars: their
// digits make an integer below 2^53 and their fraction at most 15 places, so both the integer
// and the power of ten are exact doubles, and their quotient, rounded once, is the correctly
// rounded value from_chars gives.
constexpr size_t kExactDigits = 15;

// text: an optional sign, then digits with at most one separator, kExactDigits digits at most.
double ExactDecimal(std::string_view text, char separator) {
  static constexpr double kPowersOfTen[kExactDigits + 1] = {
      1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // The caller has already found at least one digit, so front() is valid.
  const bool negative = text.front() == '-';
  if (negative || text.front() == '+') text.remove_prefix(1);
  std::uint64_t mantissa = 0;
  size_t places = 0;
  bool fraction = false;
  for (char c : text) {
    if (c == separator) {
      fraction = true;
      continue;
    }
    assert(IsDigit(c));
    // Digits on both sides of the separator join one integer, and places counts those after it:
    // "-12,5" with ',' gives mantissa 125, places 1 and value -12.5.
    mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
    places += fraction ? 1 : 0;
  }
  assert(places <= kExactDigits);
  const double value = static_cast<double>(mantissa) / kPowersOfTen[places];
  return negative ? -value : value;
}

}  // namespace

std::optional<double> TryStrToFloat(std::string_view text, const TFormatSettings& settings) {
  text = Trim(text);
  // Check the shape first, then hand a '.'-form to from_chars, which ignores the C locale.
  size_t pos = 0;
  // The shape is an optional sign, digits, an optional separator with more digits, and an optional
  // exponent.
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  size_t digits = SkipDigits(text, pos);
  // Digits on both sides count together, so ".5" and "5." pass but a lone separator does not.
  if (pos < text.size() && text[pos] == settings.decimalSeparator) {
    ++pos;
    digits += SkipDigits(text, pos);
  }
  if (digits == 0) return std::nullopt;
  const size_t mantissaEnd = pos;
  // An exponent needs at least one digit, so "1e" and "1e+" are rejected.
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    if (SkipDigits(text, pos) == 0) return std::nullopt;
  }
  // Anything left over, such as "1,5x" or a second separator, rejects the text.
  if (pos != text.size()) return std::nullopt;
  // The exact path only handles text without an exponent; mantissaEnd equals the size only then.
  if (mantissaEnd == text.size() && digits <= kExactDigits) {
    return ExactDecimal(text, settings.decimalSeparator);
  }
  // Numbers as documents write them fit the local buffer: no allocation for them.
  char local[64];
  std::string large;
  char* plain = local;
  // The heap is used only for text longer than the 64-byte local buffer.
  if (text.size() > sizeof local) {
    large.resize(text.size());
    plain = large.data();
  }
  size_t length = 0;
  // from_chars rejects a leading '+', so it is skipped. The separator becomes '.', the only one
  // from_chars accepts.
  for (size_t i = text.front() == '+' ? 1 : 0; i < text.size(); ++i) {
    plain[length++] = text[i] == settings.decimalSeparator ? '.' : text[i];
  }
  double value = 0;
  const auto [end, error] = std::from_chars(plain, plain + length, value);
  // An out-of-range value such as "1e400" fails here, and isfinite keeps any non-finite result
  // out.
  if (error != std::errc() || end != plain + length || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::int32_t> TryStrToInt(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Once the '+' is stripped, from_chars would accept "+-5" as -5, so a second sign is refused
    // here.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value outside 32 bits makes from_chars report an error, so it is rejected rather than
  // wrapped.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<TDateTime> TryStrToDate(std::string_view text, const TFormatSettings& settings) {
  text = Trim(text);
  int parts[3] = {0, 0, 0};
  size_t widths[3] = {0, 0, 0};
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != settings.dateSeparator) return std::nullopt;
      ++pos;
    }
    const size_t start = pos;
    widths[i] = SkipDigits(text, pos);
    // Each field needs one to four digits.
    if (widths[i] == 0 || widths[i] > 4) return std::nullopt;
    // The result is not checked: at most four digits always fit an int.
    std::from_chars(text.data() + start, text.data() + pos, parts[i]);
  }
  if (pos != text.size()) return std::nullopt;
  int year = 0, month = 0, day = 0;
  const std::string order = DateFieldOrder(settings.shortDateFormat);
  for (int i = 0; i < 3; ++i) {
    if (order[i] == 'y') {
      year = parts[i];
      // A one- or two-digit year is widened: "07" and "7" give 2007, "49" gives 2049, "50" gives
      // 1950. Three or four digits stay as written, so "0007" is year 7.
      if (widths[i] <= 2) year += year < 50 ? 2000 : 1900;
    } else if (widths[i] > 2) {
      return std::nullopt;
    } else if (order[i] == 'm') {
      month = parts[i];
    } else {
      day = parts[i];
    }
  }
  // The month and day are not range-checked here; they go to TryEncodeDate as read.
  return TryEncodeDate(year, month, day);
}

std::optional<bool> TryStrToBool(std::string_view text, const TFormatSettings& settings) {
  const std::string_view word = Trim(text);
  if (EqualsNoCase(word, "true")) return true;
  if (EqualsNoCase(word, "false")) return false;
  // Any number is accepted: "0,0" is false and "2" or "-1" is true.
  if (const auto number = TryStrToFloat(word, settings)) return *number != 0;
  return std::nullopt;
}

std::string FloatToStr(double value, const TFormatSettings& settings) {
  // Non-finite values get fixed words instead of printf's lower-case forms.
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  char text[64];
  // %.15G gives at most 15 significant digits, drops trailing zeros, and switches to an upper-case
  // exponent when the exponent is below -4 or at least 15.
  std::snprintf(text, sizeof text, "%.15G", value);
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '.') {
      out += settings.decimalSeparator;
    } else if (*c == '+' && c > text && c[-1] == 'E') {
      continue;  // "1E20", not "1E+20"
    } else {
      out += *c;
    }
  }
  // Drop the exponent's leading zeros ("1E-05" becomes "1E-5").
  const auto e = out.find('E');
  if (e != std::string::npos) {
    // This skips the exponent's sign, then removes zeros while at least one digit follows, so
    // "1E-05" becomes "1E-5" and "1E0" keeps its 0.
    size_t first = e + 1 + (out[e + 1] == '-' ? 1 : 0);
    while (first + 1 < out.size() && out[first] == '0') out.erase(first, 1);
  }
  return out;
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  const TCalendarDate date = DecodeDate(value);
  std::string out;
  const std::string& format = settings.shortDateFormat;
  for (size_t i = 0; i < format.size();) {
    const char c = format[i];
    // The format is walked in runs of one repeated character: "dd.mm.yyyy" gives "dd", ".", "mm",
    // ".", "yyyy".
    size_t run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    char part[16];
    if (c == 'd' || c == 'm') {
      // A single letter gives no padding ("3"); two or more give two digits ("03").
      std::snprintf(part, sizeof part, run >= 2 ? "%02d" : "%d", c == 'd' ? date.day : date.month);
      out += part;
    } else if (c == 'y') {
      // Three or more 'y' give four digits; fewer give the last two digits, so 2007 prints "07".
      std::snprintf(part, sizeof part, run >= 3 ? "%04d" : "%02d",
                    run >= 3 ? date.year : date.year % 100);
      out += part;
    } else {
      // Any other character, such as the separator, is copied as many times as it appears.
      out.append(run, c);
    }
    i += run;
  }
  const double fraction = value.days - std::floor(value.days);
  // The fraction of a day becomes whole seconds: 0.5 gives 43200, printed " 12:00:00".
  const long seconds = std::lround(fraction * 86400.0);
  // Midnight adds no time. A fraction that rounds up to 86400 adds no time either, and the date is
  // not carried forward.
  if (seconds > 0 && seconds < 86400) {
    char time[16];
    std::snprintf(time, sizeof time, " %02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    out += time;
  }
  return out;
}

std::string BoolToStr(bool value) { return value ? "True" : "False"; }

}  // namespace estampo
