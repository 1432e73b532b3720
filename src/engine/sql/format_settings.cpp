/*
 * Keeps one process-wide set of format settings, built on first use from the environment's locale
 * and replaceable through SetFormatSettings. The decimal separator and date format are read
 * through a temporary locale object, so the process's current locale is not changed.
 */
#include "engine/sql/format_settings.h"

#include <langinfo.h>
#include <locale.h>

namespace estampo {

namespace {

TABSFormatSettings& Current() {
  // The function-local static is filled from the locale on the first call only; SetFormatSettings
  // later overwrites it in place.
  static TABSFormatSettings settings = SystemABSFormatSettings();
  return settings;
}

// "%d/%m/%Y" to "dd/mm/yyyy"; anything not understood keeps the default.
void ApplyDateFormat(const std::string& format, TABSFormatSettings& out) {
  std::string result;
  char separator = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Only the first character outside a directive becomes the separator: "%d.%m.%Y" gives
    // "dd/mm/yyyy" with DateSeparator '.'.
    if (format[i] != '%' || i + 1 >= format.size()) {
      if (separator == 0) separator = format[i];
      continue;
    }
    char f = format[++i];
    if (!result.empty()) result += '/';
    if (f == 'd' || f == 'e')
      result += "dd";
    else if (f == 'm')
      result += "mm";
    else if (f == 'Y')
      result += "yyyy";
    else if (f == 'y')
      result += "yy";
    else
      return;
  }
  // A result shorter than 8 characters, such as "dd/mm", or a format with no separator leaves the
  // defaults.
  if (result.size() < 8 || separator == 0) return;
  out.ShortDateFormat = result;
  out.DateSeparator = separator;
}

}  // namespace

const TABSFormatSettings& FormatSettings() { return Current(); }

void SetFormatSettings(const TABSFormatSettings& settings) { Current() = settings; }

TABSFormatSettings SystemABSFormatSettings() {
  TABSFormatSettings settings;
  locale_t locale = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return settings;
  const char* radix = nl_langinfo_l(RADIXCHAR, locale);
  // Only a one-character radix is taken; any other keeps '.'.
  if (radix && radix[0] && !radix[1]) settings.DecimalSeparator = radix[0];
  if (const char* date = nl_langinfo_l(D_FMT, locale)) ApplyDateFormat(date, settings);
  freelocale(locale);
  return settings;
}

}  // namespace estampo
