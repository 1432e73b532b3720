// Regional settings under which a report shows numbers and dates: decimal and thousands
// separators and the short date format. Built from a locale name ("fr_FR") or from the running
// system; tests pin one explicitly.
//
// Number formats are the pattern form template authors know: "0", "0.00", "#,##0.00",
// "#,##0.00 €" (',' asks for thousands grouping, the count of '0' or '#' after '.' gives the
// decimals, text before and after the pattern is kept). Date formats: d, dd, m, mm (month; M and
// MM too), yy, yyyy, h, hh (HH too), n, nn (minutes), s, ss; m or mm right after an hour field
// means minutes, so both "dd/mm/yyyy" and "hh:mm" read as authors expect. Other characters are
// copied.
#pragma once

#include <QString>

#include "report/report_value.h"

namespace estampo {

class ReportLocale {
 public:
  ReportLocale();  // the running system's regional settings
  explicit ReportLocale(const QString& localeName);

  QChar DecimalSeparator() const { return decimal_; }
  QChar ThousandSeparator() const { return thousands_; }
  // Qt date pattern of the short date, for example "dd/MM/yyyy".
  const QString& ShortDateFormat() const { return shortDate_; }

  QString FormatNumber(double value, const QString& pattern) const;
  QString FormatDate(const QDateTime& value, const QString& pattern) const;

  // What a text object shows for a value when no format is given: integers plainly, other
  // numbers with up to 15 significant digits and the decimal separator, dates in the short date
  // format (with the time when it is not midnight), booleans "True"/"False".
  QString Display(const ReportValue& value) const;

 private:
  void Load(const class QLocale& locale);

  QChar decimal_;
  QChar thousands_;
  QString shortDate_;
};

}  // namespace estampo
