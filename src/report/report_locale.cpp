/*
 * Turns a Qt locale into the report's regional settings and uses them to format values. Load runs
 * in both constructors before any formatting, because every other method reads the decimal
 * separator, thousands separator and short date format it stores. FormatNumber splits its pattern
 * into prefix, digit run and suffix. It then rounds with RoundToDecimals, trims optional zeros,
 * groups the digits and joins the parts again. FormatDate reads its pattern as runs of equal
 * characters. Display chooses a default form from the value's kind.
 */
#include "report/report_locale.h"

#include <QLocale>
#include <cmath>

#include "report/decimal_text.h"

namespace estampo {

ReportLocale::ReportLocale() { Load(QLocale::system()); }

ReportLocale::ReportLocale(const QString& localeName) { Load(QLocale(localeName)); }

void ReportLocale::Load(const QLocale& locale) {
  // Only the first character of Qt's decimal point string is kept; an empty one falls back to '.'.
  decimal_ = locale.decimalPoint().isEmpty() ? QChar('.') : locale.decimalPoint().at(0);
  thousands_ = locale.groupSeparator().isEmpty() ? QChar(' ') : locale.groupSeparator().at(0);
  // The narrow no-break space some locales group with has no 8-bit form in CSV files; the
  // ordinary no-break space reads the same.
  if (thousands_ == QChar(0x202F)) thousands_ = QChar(0x00A0);
  shortDate_ = locale.dateFormat(QLocale::ShortFormat);
  // Two-digit years lose the century on documents that live for years.
  if (!shortDate_.contains(QStringLiteral("yyyy"))) {
    // Widens a two-digit year field, so "dd/MM/yy" becomes "dd/MM/yyyy".
    shortDate_.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
  }
}

QString ReportLocale::FormatNumber(double value, const QString& pattern) const {
  // Split the pattern into prefix, the digit pattern and suffix.
  int begin = -1, end = -1;
  // The digit run starts at the first '0' or '#'. A ',' or '.' counts only after that, and the
  // first other character ends the run. For "#,##0.00 €" this gives begin 0 and end 8, with " €"
  // kept as the suffix.
  for (int i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern[i];
    const bool digitChar = c == '0' || c == '#';
    const bool sepChar = (c == ',' || c == '.') && begin >= 0;
    if (digitChar || sepChar) {
      if (begin < 0) begin = i;
      end = i + 1;
    } else if (begin >= 0) {
      break;
    }
  }
  if (begin < 0) return pattern;  // no digits asked for: the pattern is plain text
  const QString digits = pattern.mid(begin, end - begin);
  const int point = digits.indexOf('.');
  // Grouping is on only when a ',' comes before the point, so a ',' among the decimals asks for
  // nothing.
  const bool grouping = digits.left(point < 0 ? digits.size() : point).contains(',');
  int decimals = 0, optionalDecimals = 0;
  if (point >= 0) {
    for (int i = point + 1; i < digits.size(); ++i) {
      if (digits[i] == '0') ++decimals;
      if (digits[i] == '#') ++optionalDecimals;
    }
  }
  // NaN and infinities are shown as zero.
  if (!std::isfinite(value)) value = 0.0;
  // The value is rounded to required plus optional decimals, and trailing zeros are then dropped
  // down to the required count. With "0.0#", a fraction "50" becomes "5".
  const DecimalText rounded = RoundToDecimals(value, decimals + optionalDecimals);
  QString intPart = QString::fromStdString(rounded.integer);
  QString fracPart = QString::fromStdString(rounded.fraction);
  while (fracPart.size() > decimals && fracPart.endsWith('0')) fracPart.chop(1);
  if (grouping) {
    // Separators are inserted from the right every three digits, and i > 0 keeps one from landing
    // in front: "1234567" becomes "1 234 567".
    for (int i = intPart.size() - 3; i > 0; i -= 3) intPart.insert(i, thousands_);
  }
  QString out = intPart;
  if (!fracPart.isEmpty()) out += decimal_ + fracPart;
  // The sign is added after grouping, so it never gets a separator after it.
  if (rounded.negative) out.prepend('-');
  return pattern.left(begin) + out + pattern.mid(end);
}

QString ReportLocale::FormatDate(const QDateTime& value, const QString& pattern) const {
  // An invalid date time prints as empty text rather than zeros.
  if (!value.isValid()) return QString();
  const QDate d = value.date();
  const QTime t = value.time();
  QString out;
  bool afterHour = false;
  auto two = [](int n) { return QString::number(n).rightJustified(2, '0'); };
  int i = 0;
  while (i < pattern.size()) {
    const QChar c = pattern[i];
    int run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    const QChar lc = c.toLower();
    if (lc == 'y') {
      out += run >= 4 ? QString::number(d.year()).rightJustified(4, '0') : two(d.year() % 100);
      afterHour = false;
    } else if (lc == 'd') {
      out += run >= 2 ? two(d.day()) : QString::number(d.day());
      afterHour = false;
    } else if (c == 'M' || c == 'm') {
      // Lowercase 'm' means minutes only right after an hour field. Literal characters leave
      // afterHour unchanged, so the ':' in "hh:mm" does not reset it, while a date field does.
      const int n = (c == 'm' && afterHour) ? t.minute() : d.month();
      out += run >= 2 ? two(n) : QString::number(n);
      afterHour = false;
    } else if (lc == 'h') {
      out += run >= 2 ? two(t.hour()) : QString::number(t.hour());
      afterHour = true;
    } else if (lc == 'n') {
      out += run >= 2 ? two(t.minute()) : QString::number(t.minute());
    } else if (lc == 's') {
      out += run >= 2 ? two(t.second()) : QString::number(t.second());
    } else {
      // Any other character run is copied as it stands.
      out += QString(run, c);
    }
    i += run;
  }
  return out;
}

QString ReportLocale::Display(const ReportValue& value) const {
  switch (value.GetKind()) {
    case ReportValue::Kind::Float: {
      QString text = QString::number(value.AsFloat(), 'g', 15);
      // Exponent forms are replaced by two fixed decimals: 1e20 shows all its digits plus ".00",
      // and 1e-7 shows "0.00".
      if (text.contains('e')) text = QString::number(value.AsFloat(), 'f', 2);
      text.replace('.', decimal_);
      return text;
    }
    case ReportValue::Kind::DateTime: {
      const QDateTime dt = value.AsDateTime();
      QString text = dt.date().toString(shortDate_);
      // Midnight and an invalid time both leave the time out.
      if (dt.time().isValid() && dt.time() != QTime(0, 0)) {
        text += ' ' + dt.time().toString(QStringLiteral("HH:mm:ss"));
      }
      return text;
    }
    default:
      return value.AsText();
  }
}

}  // namespace estampo
