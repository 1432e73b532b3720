// Number patterns under French and American regional settings, with answers worked out by hand:
// exact digits for large amounts, money rounded half away from zero on the decimal value as
// written, thousands grouping at its boundaries.
#include <gtest/gtest.h>

#include "report/expression.h"
#include "report/report_locale.h"

namespace estampo::testing {
namespace {

// The French group separator, written as '_' in the expected texts below.
QString French(const char* expected) {
  return QString::fromUtf8(expected).replace('_', QChar(0x00A0));
}

TEST(NumberFormatTest, PrintsEveryDigitAndRoundsAsWritten) {
  const ReportLocale fr(QStringLiteral("fr_FR"));
  const ReportLocale en(QStringLiteral("en_US"));
  const struct {
    double value;
    const char* pattern;
    const char* fr;
    const char* en;
  } cases[] = {
      // Large amounts keep their last digit.
      {4999999999.99, "#,##0.00 €", "4_999_999_999,99 €", "4,999,999,999.99 €"},
      {10000000000, "#,##0.00 €", "10_000_000_000,00 €", "10,000,000,000.00 €"},
      {123456789.1234, "0.0000", "123456789,1234", "123456789.1234"},
      {123456789012.345, "0.00", "123456789012,35", "123456789012.35"},
      {999999999999999, "#,##0", "999_999_999_999_999", "999,999,999,999,999"},
      // Half up on the decimal value, although the double lies just below it.
      {2.675, "0.00", "2,68", "2.68"},
      {1.005, "0.00", "1,01", "1.01"},
      {0.125, "0.##", "0,13", "0.13"},
      {-2.5, "0", "-3", "-3"},
      {-1.005, "0.00", "-1,01", "-1.01"},
      {2.665, "0.00", "2,67", "2.67"},
      {2.6749, "0.00", "2,67", "2.67"},
      {0.5, "0", "1", "1"},
      {0.05, "0", "0", "0"},
      {-0.004, "0.00", "0,00", "0.00"},
      {99.995, "0.00", "100,00", "100.00"},
      // Sums carry the noise of binary fractions; 15 significant digits drop it.
      {0.3 + 2.675, "0.00", "2,98", "2.98"},
      {0.1 + 0.2, "0.################", "0,3", "0.3"},
      // Grouping at its boundaries.
      {999, "#,##0.00", "999,00", "999.00"},
      {1000, "#,##0.00", "1_000,00", "1,000.00"},
      {620.1, "#,##0.00 €", "620,10 €", "620.10 €"},
      {999999, "#,##0", "999_999", "999,999"},
      {1000000, "#,##0", "1_000_000", "1,000,000"},
      {-999.995, "#,##0.00", "-1_000,00", "-1,000.00"},
      {-1234567.5, "#,##0.00", "-1_234_567,50", "-1,234,567.50"},
      {-999, "#,##0", "-999", "-999"},
      {1000000, "0", "1000000", "1000000"},
      // Optional decimals.
      {12.5, "0.##", "12,5", "12.5"},
      {12, "0.##", "12", "12"},
      {0.001, "0.0#", "0,0", "0.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fr.FormatNumber(c.value, c.pattern).toStdString(), French(c.fr).toStdString())
        << c.value << " " << c.pattern;
    EXPECT_EQ(en.FormatNumber(c.value, c.pattern).toStdString(), c.en)
        << c.value << " " << c.pattern;
  }
}

TEST(NumberFormatTest, FormatFloatInExpressionsRoundsTheSameWay) {
  class Context : public ExpressionContext {
   public:
    ReportValue Field(const std::string&, const std::string&) const override { return {}; }
    ReportValue Variable(const std::string&) const override { return {}; }
    const ReportLocale& Locale() const override { return locale_; }

   private:
    ReportLocale locale_{QStringLiteral("fr_FR")};
  };
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"[FormatFloat('0.0000', 123456789.1234)]", "123456789,1234"},
      {"[FormatFloat('#,##0.00 €', 4999999999.99)]", "4_999_999_999,99 €"},
      {"[FormatFloat('0.00', 0.3 + 2.675)]", "2,98"},
      {"[FormatFloat('0.00', 1.005)]", "1,01"},
  };
  for (const auto& c : cases) {
    std::vector<AggregateSlot> aggregates;
    const TextTemplate t = TextTemplate::Parse(c.text, aggregates);
    EXPECT_EQ(t.Evaluate(Context(), aggregates, QString(), QString()).toStdString(),
              French(c.expected).toStdString())
        << c.text;
  }
}

}  // namespace
}  // namespace estampo::testing
