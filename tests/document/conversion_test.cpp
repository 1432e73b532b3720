// Number, date and boolean texts under pinned regional settings, and reading settings from a
// locale's own description.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/regional_settings.h"
#include "platform/text_conversion.h"

namespace estampo {
namespace {

// Comma decimal separator and day-first dates in dd/mm/yyyy, as the scoped override test below
// confirms. The float, date and boolean cases that pass kFrench depend on both.
const TFormatSettings kFrench = FrenchFormatSettings();
// Point decimal separator, slash date separator and month-first dates. The same text can read
// differently under this and kFrench.
const TFormatSettings kUs{'.', '/', "mm/dd/yyyy"};

// Day 0 is 1899-12-30, so 1900-01-01 is day 2, and earlier dates are negative. The cases run from
// 0001-01-01 up to 9999-12-31, which are the ends of the accepted range.
TEST(DateTime, DayNumbersCountFromTheLastDaysOf1899) {
  struct Case {
    int year, month, day;
    double days;
  };
  for (const Case& c :
       {Case{1899, 12, 30, 0}, Case{1900, 1, 1, 2}, Case{2000, 2, 29, 36585},
        Case{2024, 3, 12, 45363}, Case{1, 1, 1, -693593}, Case{9999, 12, 31, 2958465}}) {
    const auto date = TryEncodeDate(c.year, c.month, c.day);
    ASSERT_TRUE(date) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(date->days, c.days);
    const TCalendarDate back = DecodeDate(*date);
    // Each date is packed into one number, such as 20240312, so a failed round trip shows both
    // dates in a single readable value.
    EXPECT_EQ(back.year * 10000 + back.month * 100 + back.day,
              c.year * 10000 + c.month * 100 + c.day);
  }
  // 2023 is not a leap year.
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29));
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2000 above does.
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1));
  // Year 10000 is refused because the range ends in 9999.
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1));
  // The fraction .75 is the time of day, and the ISO form keeps only the date part.
  EXPECT_EQ(FormatIsoDate(TDateTime{45363.75}), "2024-03-12");
}

TEST(TextConversion, FloatsFollowTheDecimalSeparator) {
  struct Case {
    const char* text;
    const TFormatSettings& settings;
    std::optional<double> expected;
  };
  // Leading zeros do not change the value, so this 73-character text must still read as 1.5 and
  // must not be cut short.
  const std::string kLongNumber = std::string(70, '0') + "1,5";
  // Leading and trailing whitespace and a single sign are accepted, and either the integer part or
  // the fraction may be empty, but not both. The exponent may be e or E. A point under French
  // settings, a space used as a thousands separator, infinities, NaN and overflow are all refused.
  const Case cases[] = {
      {"1234,56", kFrench, 1234.56},
      {" -0,5\n", kFrench, -0.5},
      {"+3", kFrench, 3.0},
      {",5", kFrench, 0.5},
      {"5,", kFrench, 5.0},
      {"1,5E3", kFrench, 1500.0},
      {"2e-2", kFrench, 0.02},
      {"1234.56", kUs, 1234.56},
      {"1234.56", kFrench, {}},
      {"1 234,56", kFrench, {}},
      {"", kFrench, {}},
      {",", kFrench, {}},
      {"12x", kFrench, {}},
      {"1e", kFrench, {}},
      {"inf", kFrench, {}},
      {"nan", kUs, {}},
      {"1e999", kFrench, {}},
      {"--1", kFrench, {}},
      {kLongNumber.c_str(), kFrench, 1.5},  // longer than numbers usually are
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TryStrToFloat(c.text, c.settings), c.expected) << "'" << c.text << "'";
  }
}

// Every decimal text, short or long, reads as the correctly rounded value: the nearest double,
// as from_chars reads the same digits with a point. Digit counts around the 15 of an exact
// quick reading, fractions of every length, signs, zeros and the largest 15-digit numbers.
TEST(TextConversion, DecimalTextsReadAsTheNearestDouble) {
  // A fixed seed makes the 20000 texts the same on every run, so a failure can be reproduced.
  std::mt19937_64 random(20261214);
  // 9007199254740993 is 2^53+1, which lies exactly halfway between two doubles. The values 0,1,
  // 0,3, 2,675 and 1,005 have no exact binary value. "-0" must keep its sign.
  std::vector<std::string> texts = {"999999999999999",
                                    "99999999999999,9",
                                    ",999999999999999",
                                    "9999999999999999",
                                    "9007199254740993",
                                    "0,1",
                                    "-0",
                                    "-0,000000000000000",
                                    "0,3",
                                    "2,675",
                                    "1,005"};
  for (int i = 0; i < 20000; ++i) {
    // From 1 to 18 digits, so counts on both sides of 15 are covered.
    const int digits = 1 + static_cast<int>(random() % 18);
    // About one text in three is negative. Of the rest, about one in five has an explicit plus
    // sign.
    std::string text = random() % 3 == 0 ? "-" : (random() % 5 == 0 ? "+" : "");
    // The point ranges from 0 to digits. 0 gives a text like ",123", and digits never matches d in
    // the loop, so that case gives an integer with no comma.
    const int point = static_cast<int>(random() % (digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += ',';
      text += static_cast<char>('0' + random() % 10);
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    // std::from_chars does not accept a leading plus, so it is stripped here for the reference
    // reading only.
    std::string plain = text.front() == '+' ? text.substr(1) : text;
    // from_chars always uses a point, whatever the locale.
    std::replace(plain.begin(), plain.end(), ',', '.');
    double nearest = 0;
    const auto read = std::from_chars(plain.data(), plain.data() + plain.size(), nearest);
    ASSERT_EQ(read.ec, std::errc()) << plain;
    const auto value = TryStrToFloat(text, kFrench);
    ASSERT_TRUE(value) << "'" << text << "'";
    // Bit patterns are compared so that -0 and +0 count as different and the match must be exact.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*value), std::bit_cast<std::uint64_t>(nearest))
        << "'" << text << "' read " << *value << ", nearest " << nearest;
  }
}

TEST(TextConversion, IntegersAreDecimalAndFit32Bits) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> expected;
  };
  // 2147483648 is one past INT32_MAX. Only plain decimal digits are accepted: no comma, no hex
  // prefix and no exponent.
  for (const Case& c :
       {Case{"42", 42}, Case{" -7 ", -7}, Case{"+8", 8}, Case{"2147483647", 2147483647},
        Case{"-2147483648", INT32_MIN}, Case{"2147483648", {}}, Case{"3,5", {}}, Case{"", {}},
        Case{"+-1", {}}, Case{"0x10", {}}, Case{"1e3", {}}}) {
    EXPECT_EQ(TryStrToInt(c.text), c.expected) << "'" << c.text << "'";
  }
}

TEST(TextConversion, DatesFollowTheShortDateOrder) {
  struct Case {
    const char* text;
    const TFormatSettings& settings;
    const char* expected;  // yyyy-mm-dd, or null when the text is refused
  };
  const TFormatSettings german{',', '.', "dd.mm.yyyy"};
  // One-digit day and month are accepted, and two-digit years map 99 to 1999 and 24 to 2024. The
  // separator must match the settings. Impossible dates, other orders, a missing year, a trailing
  // time and a three-digit day are refused.
  const Case cases[] = {
      {"12/03/2024", kFrench, "2024-03-12"},
      {"1/3/2024", kFrench, "2024-03-01"},
      {" 31/12/99 ", kFrench, "1999-12-31"},
      {"29/02/24", kFrench, "2024-02-29"},
      {"03/12/2024", kUs, "2024-03-12"},
      {"12.03.2024", german, "2024-03-12"},
      {"12/03/2024", german, nullptr},
      {"30/02/2024", kFrench, nullptr},
      {"12/13/2024", kFrench, nullptr},
      {"2024-03-12", kFrench, nullptr},
      {"12/03", kFrench, nullptr},
      {"12/03/2024 10:00", kFrench, nullptr},
      {"", kFrench, nullptr},
      {"123/03/2024", kFrench, nullptr},
  };
  for (const Case& c : cases) {
    const auto date = TryStrToDate(c.text, c.settings);
    if (c.expected == nullptr) {
      EXPECT_FALSE(date) << "'" << c.text << "'";
    } else {
      ASSERT_TRUE(date) << "'" << c.text << "'";
      EXPECT_EQ(FormatIsoDate(*date), c.expected) << "'" << c.text << "'";
    }
  }
}

TEST(TextConversion, BooleansAreNumbersOrTrueAndFalse) {
  struct Case {
    const char* text;
    std::optional<bool> expected;
  };
  // True and false match in any letter case. Numbers are read with the settings' decimal
  // separator: zero is false and any other value is true. Other words and single letters are
  // refused.
  for (const Case& c : {Case{"True", true}, Case{"FALSE", false}, Case{" true ", true},
                        Case{"0", false}, Case{"-1", true}, Case{"0,0", false}, Case{"0,5", true},
                        Case{"oui", {}}, Case{"", {}}, Case{"T", {}}}) {
    EXPECT_EQ(TryStrToBool(c.text, kFrench), c.expected) << "'" << c.text << "'";
  }
}

TEST(TextConversion, ValuesPrintUnderTheSettings) {
  // The fraction appears only when needed, and 0.1 prints as its short form.
  EXPECT_EQ(FloatToStr(1234.5, kFrench), "1234,5");
  EXPECT_EQ(FloatToStr(0.1, kFrench), "0,1");
  EXPECT_EQ(FloatToStr(-3, kFrench), "-3");
  // Large and small magnitudes switch to E notation, with no plus sign or padding in the exponent.
  EXPECT_EQ(FloatToStr(1e20, kUs), "1E20");
  EXPECT_EQ(FloatToStr(1.5e-5, kUs), "1.5E-5");
  // A value at midnight prints only the date.
  EXPECT_EQ(DateTimeToStr(*TryEncodeDate(2024, 3, 1), kFrench), "01/03/2024");
  // Half a day adds the time 12:00:00.
  EXPECT_EQ(DateTimeToStr(TDateTime{TryEncodeDate(2024, 3, 1)->days + 0.5}, kUs),
            "03/01/2024 12:00:00");
  // Default-constructed settings print month-first with a two-digit year.
  EXPECT_EQ(DateTimeToStr(*TryEncodeDate(2024, 3, 1), TFormatSettings{}), "03/01/24");
}

TEST(RegionalSettings, LocaleDescriptionsGiveSeparatorAndDateOrder) {
  struct Case {
    const char* radix;
    const char* dateFormat;
    char decimal;
    char dateSeparator;
    const char* shortDate;
  };
  // The radix is a string, and only a one-byte radix is used; otherwise '.' is kept. %e gives a
  // day without padding, %F and %D expand to their full forms, and a format with no day, month or
  // year falls back to mm/dd/yy.
  for (const Case& c :
       {Case{",", "%d/%m/%Y", ',', '/', "dd/mm/yyyy"}, Case{".", "%m/%d/%y", '.', '/', "mm/dd/yy"},
        Case{",", "%d.%m.%Y", ',', '.', "dd.mm.yyyy"}, Case{".", "%F", '.', '-', "yyyy-mm-dd"},
        Case{".", "%D", '.', '/', "mm/dd/yy"}, Case{"\xD9\xAB", "%e/%m/%Y", '.', '/', "d/mm/yyyy"},
        Case{".", "%A %B", '.', '/', "mm/dd/yy"}}) {
    const TFormatSettings settings = FormatSettingsFromLocaleInfo(c.radix, c.dateFormat);
    EXPECT_EQ(settings.decimalSeparator, c.decimal) << c.dateFormat;
    EXPECT_EQ(settings.dateSeparator, c.dateSeparator) << c.dateFormat;
    EXPECT_EQ(settings.shortDateFormat, c.shortDate) << c.dateFormat;
  }
}

TEST(RegionalSettings, NamedLocalesAndScopedOverrides) {
  const auto french = FormatSettingsForLocale("fr_FR.UTF-8");
  ASSERT_TRUE(french);
  EXPECT_EQ(french->decimalSeparator, ',');
  EXPECT_EQ(french->shortDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(FormatSettingsForLocale("C")->decimalSeparator, '.');
  // An unknown locale name gives no settings rather than a default.
  EXPECT_FALSE(FormatSettingsForLocale("xx_YY"));

  // Saved so that the test can check the settings after both scopes have ended.
  const TFormatSettings before = CurrentFormatSettings();
  {
    ScopedRegionalSettings outer(kFrench);
    EXPECT_EQ(CurrentFormatSettings().decimalSeparator, ',');
    {
      // Overrides nest. Leaving the inner scope restores the outer French settings, not the ones
      // in force before the test.
      ScopedRegionalSettings inner(kUs);
      EXPECT_EQ(CurrentFormatSettings().shortDateFormat, "mm/dd/yyyy");
    }
    EXPECT_EQ(CurrentFormatSettings().shortDateFormat, "dd/mm/yyyy");
  }
  EXPECT_EQ(CurrentFormatSettings().shortDateFormat, before.shortDateFormat);
}

}  // namespace
}  // namespace estampo
