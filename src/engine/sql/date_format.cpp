/*
 * Formats and parses date and time values by a pattern of format words. Tokenize splits a pattern
 * into literal text and words, trying the kWords entries in table order at each position and
 * taking the first that matches. FormatDateTime renders each token from a day number and a
 * millisecond count, and ParseDateTime reads text back token by token into the same pair. Both
 * tokenize the pattern again on every call. Month and weekday names come from strftime, so they
 * follow the program's current LC_TIME locale.
 */
#include "engine/sql/date_format.h"

#include <cctype>
#include <ctime>
#include <vector>

#include "engine/sql/convert_error.h"
#include "engine/sql/date_time.h"

namespace estampo {

namespace {

enum class Word {
  Literal,
  Year4,
  Year2,
  Quarter,
  MonthLong,
  MonthShort,
  Month2,
  Month1,
  MonthRoman,
  DayShort,
  DayLong,
  Day2,
  Day1,
  DayOfYear,
  DayOfWeek,
  Hour12Padded,
  Hour12,
  Hour24Padded,
  Hour24,
  Minute2,
  Minute1,
  Second2,
  Second1,
  AmPm
};

// One piece of a pattern; `text` is filled only for literals.
struct Token {
  Word word;
  std::string text;
};

// Longest first, so that a word never shadows a longer one it begins.
const std::pair<const char*, Word> kWords[] = {{"HH12", Word::Hour12Padded},
                                               {"HH24", Word::Hour24Padded},
                                               {"AMPM", Word::AmPm},
                                               {"YYYY", Word::Year4},
                                               {"YEAR", Word::Year4},
                                               {"MONTH", Word::MonthLong},
                                               {"H12", Word::Hour12},
                                               {"H24", Word::Hour24},
                                               {"MON", Word::MonthShort},
                                               {"DDD", Word::DayShort},
                                               {"DAY", Word::DayLong},
                                               {"YY", Word::Year2},
                                               {"MM", Word::Month2},
                                               {"RM", Word::MonthRoman},
                                               {"DD", Word::Day2},
                                               {"DY", Word::DayOfYear},
                                               {"DW", Word::DayOfWeek},
                                               {"HH", Word::Hour12Padded},
                                               {"NN", Word::Minute2},
                                               {"SS", Word::Second2},
                                               {"Q", Word::Quarter},
                                               {"M", Word::Month1},
                                               {"D", Word::Day1},
                                               {"H", Word::Hour12},
                                               {"N", Word::Minute1},
                                               {"S", Word::Second1}};

std::vector<Token> Tokenize(std::string_view format) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < format.size();) {
    char c = format[i];
    // A quote opens literal text that runs to the same quote character. With no closing quote the
    // rest of the pattern is literal and i ends one past the end.
    if (c == '\'' || c == '"') {
      std::size_t end = format.find(c, i + 1);
      if (end == std::string_view::npos) end = format.size();
      tokens.push_back({Word::Literal, std::string(format.substr(i + 1, end - i - 1))});
      i = end + 1;
      continue;
    }
    bool matched = false;
    // Only the pattern's case is ignored, since the table is upper case; e.g. "hh24:nn" tokenizes
    // as HH24, the literal ':', then NN.
    for (const auto& [text, word] : kWords) {
      std::size_t n = std::char_traits<char>::length(text);
      if (i + n > format.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < n && same; ++k)
        same = std::toupper(static_cast<unsigned char>(format[i + k])) == text[k];
      if (same) {
        tokens.push_back({word, {}});
        i += n;
        matched = true;
        break;
      }
    }
    // A character that starts no word becomes a one-character literal, so separators such as '-',
    // ':' or a space pass through unchanged.
    if (!matched) tokens.push_back({Word::Literal, std::string(1, format[i++])});
  }
  return tokens;
}

// Builds a tm holding only the month (0-11) or the weekday (0 = Sunday) and lets strftime produce
// the long or abbreviated name; every other field stays zero.
std::string Name(int index, bool month, bool longForm) {
  std::tm tm{};
  if (month)
    tm.tm_mon = index;
  else
    tm.tm_wday = index;
  char buffer[64];
  std::strftime(buffer, sizeof buffer, month ? (longForm ? "%B" : "%b") : (longForm ? "%A" : "%a"),
                &tm);
  return buffer;
}

const char* const kRoman[] = {"I",   "II",   "III", "IV", "V",  "VI",
                              "VII", "VIII", "IX",  "X",  "XI", "XII"};

// Left-pads with zeros to at least `width` digits and never cuts: Padded(7, 2) is "07" and
// Padded(123, 2) is "123".
std::string Padded(int value, int width) {
  std::string text = std::to_string(value);
  while (static_cast<int>(text.size()) < width) text.insert(0, "0");
  return text;
}

}  // namespace

std::string FormatDateTime(std::string_view format, std::int32_t dayNumber, std::int32_t ms) {
  TDateParts d = DecodeDayNumber(dayNumber);
  // Example: ms 47100000 gives hour 13, minute 5 and second 0, so hour12 is 1; "HH12:NN AMPM"
  // renders "01:05 PM" and HH24 renders "13".
  int hour = ms / 3600000, minute = ms / 60000 % 60, second = ms / 1000 % 60;
  int hour12 = hour % 12;
  std::string out;
  for (const Token& t : Tokenize(format)) {
    switch (t.word) {
      case Word::Literal:
        out += t.text;
        break;
      case Word::Year4:
        out += Padded(d.Year, 4);
        break;
      case Word::Year2:
        out += Padded(d.Year % 100, 2);
        break;
      case Word::Quarter:
        // Months 1-3 give quarter 1, months 4-6 quarter 2, and so on: month 11 gives (10 / 3) + 1
        // = 4.
        out += std::to_string((d.Month - 1) / 3 + 1);
        break;
      case Word::MonthLong:
        out += Name(d.Month - 1, true, true);
        break;
      case Word::MonthShort:
        out += Name(d.Month - 1, true, false);
        break;
      case Word::Month2:
        out += Padded(d.Month, 2);
        break;
      case Word::Month1:
        out += std::to_string(d.Month);
        break;
      case Word::MonthRoman:
        out += kRoman[d.Month - 1];
        break;
      case Word::DayShort:
        // DayOfWeek counts 1 = Sunday while Name expects 0 = Sunday, hence the minus one.
        out += Name(DayOfWeek(dayNumber) - 1, false, false);
        break;
      case Word::DayLong:
        out += Name(DayOfWeek(dayNumber) - 1, false, true);
        break;
      case Word::Day2:
        out += Padded(d.Day, 2);
        break;
      case Word::Day1:
        out += std::to_string(d.Day);
        break;
      case Word::DayOfYear:
        // Days since 1 January of the same year, counting that day as 1.
        out += std::to_string(dayNumber - EncodeDayNumber(d.Year, 1, 1) + 1);
        break;
      case Word::DayOfWeek:
        out += std::to_string(DayOfWeek(dayNumber));
        break;
      case Word::Hour12Padded:
        out += Padded(hour12, 2);
        break;
      case Word::Hour12:
        out += std::to_string(hour12);
        break;
      case Word::Hour24Padded:
        out += Padded(hour, 2);
        break;
      case Word::Hour24:
        out += std::to_string(hour);
        break;
      case Word::Minute2:
        out += Padded(minute, 2);
        break;
      case Word::Minute1:
        out += std::to_string(minute);
        break;
      case Word::Second2:
        out += Padded(second, 2);
        break;
      case Word::Second1:
        out += std::to_string(second);
        break;
      case Word::AmPm:
        out += hour >= 12 ? "PM" : "AM";
        break;
    }
  }
  return out;
}

std::pair<std::int32_t, std::int32_t> ParseDateTime(std::string_view format,
                                                    std::string_view text) {
  // Fields the pattern does not mention keep these values, so a time-only pattern returns this
  // fixed day and a date-only pattern returns midnight.
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
  bool pm = false, hasAmPm = false, twelveHour = false;
  std::size_t pos = 0;
  auto fail = [&] {
    throw EConvertError("'" + std::string(text) + "' does not match the date format '" +
                        std::string(format) + "'");
  };
  // Reads at least one and at most maxDigits digits at pos, so M and MM both accept one or two
  // digits. When two number words sit side by side in a pattern, the first takes as many digits as
  // it may.
  auto number = [&](int maxDigits) {
    int value = 0, digits = 0;
    while (pos < text.size() && digits < maxDigits &&
           std::isdigit(static_cast<unsigned char>(text[pos]))) {
      value = value * 10 + (text[pos++] - '0');
      ++digits;
    }
    if (digits == 0) fail();
    return value;
  };
  for (const Token& t : Tokenize(format)) {
    switch (t.word) {
      case Word::Literal:
        // Literal text must appear exactly, and case matters.
        if (text.substr(pos, t.text.size()) != t.text) fail();
        pos += t.text.size();
        break;
      case Word::Year4:
        year = number(4);
        break;
      case Word::Year2:
        // Two-digit years are placed in the 2000s: 07 reads as 2007.
        year = 2000 + number(2);
        break;
      case Word::Month2:
      case Word::Month1:
        month = number(2);
        break;
      case Word::Day2:
      case Word::Day1:
        day = number(2);
        break;
      case Word::Hour12Padded:
      case Word::Hour12:
        hour = number(2);
        twelveHour = true;
        break;
      case Word::Hour24Padded:
      case Word::Hour24:
        hour = number(2);
        break;
      case Word::Minute2:
      case Word::Minute1:
        minute = number(2);
        break;
      case Word::Second2:
      case Word::Second1:
        second = number(2);
        break;
      case Word::AmPm: {
        // The next two characters are compared after upper-casing, so am, Pm and PM are all
        // accepted.
        std::string word(text.substr(pos, 2));
        for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (word != "AM" && word != "PM")
          throw EConvertError("AM/PM word expected, but '" + std::string(text.substr(pos)) +
                              "' found");
        pm = word == "PM";
        hasAmPm = true;
        pos += 2;
        break;
      }
      default:
        fail();  // names, quarters and day numbers cannot be read back
    }
  }
  // Text left over after the last token does not fit, so even a trailing space fails.
  if (pos != text.size()) fail();
  // Example: pattern "HH:NN AMPM" with text "07:30 pm" reads hour 7, and PM turns it into 19;
  // without a 12-hour word the AM/PM mark leaves the hour as read.
  if (twelveHour && hasAmPm && pm) hour = hour % 12 + 12;
  // Ranges are checked only after the whole text is read, so "25:00" under HH24 fails here rather
  // than in number.
  if (!IsValidDate(year, month, day) || hour > 23 || minute > 59 || second > 59) fail();
  return {EncodeDayNumber(year, month, day), EncodeTimeMs(hour, minute, second)};
}

}  // namespace estampo
