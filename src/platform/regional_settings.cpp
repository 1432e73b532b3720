/*
 * Works out the decimal separator and short date format for the process. The installed C library
 * locale is tried first, then a built-in table keyed by language and territory.
 * FormatSettingsFromLocaleInfo turns a strftime date format into the d/m/y notation.
 * CurrentFormatSettings returns the innermost ScopedRegionalSettings, or else the system settings
 * computed on first call.
 */
#include "platform/regional_settings.h"

#include <langinfo.h>
#include <locale.h>
#include <clocale>
#include <cstdlib>

namespace estampo {
namespace {

// The innermost scope's settings. Each scope saves the previous pointer, forming a stack, and null
// means the system settings apply.
const TFormatSettings* gOverride = nullptr;

// Built-in settings by language or language_territory, for locales the machine lacks.
std::optional<TFormatSettings> BuiltInSettings(std::string_view name) {
  // Drops the codeset and modifier: "fr_CA.UTF-8@euro" gives base "fr_CA" and language "fr".
  const auto cut = name.find_first_of(".@");
  const std::string_view base = name.substr(0, cut);
  const std::string_view language = base.substr(0, base.find('_'));
  if (base == "C" || base == "POSIX") return TFormatSettings{};
  if (base == "en_US") return TFormatSettings{'.', '/', "mm/dd/yyyy"};
  if (language == "en") return TFormatSettings{'.', '/', "dd/mm/yyyy"};
  if (language == "fr") {
    if (base == "fr_CA") return TFormatSettings{',', '-', "yyyy-mm-dd"};
    if (base == "fr_CH") return TFormatSettings{'.', '.', "dd.mm.yyyy"};
    return FrenchFormatSettings();
  }
  if (language == "de") return TFormatSettings{',', '.', "dd.mm.yyyy"};
  if (language == "it" || language == "es" || language == "pt") {
    return TFormatSettings{',', '/', "dd/mm/yyyy"};
  }
  return std::nullopt;
}

std::optional<TFormatSettings> InstalledSettings(const char* name) {
  // Loads only the numeric and time categories. A null result means the machine lacks that locale.
  locale_t locale = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, name, static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return std::nullopt;
  TFormatSettings settings =
      FormatSettingsFromLocaleInfo(nl_langinfo_l(RADIXCHAR, locale), nl_langinfo_l(D_FMT, locale));
  // The radix was copied into a char and the format rebuilt into a new string, so nothing points
  // into the freed locale.
  freelocale(locale);
  return settings;
}

// The locale name the environment gives for a category, as setlocale(cat, "") would read it.
std::string EnvironmentLocaleName(const char* categoryVariable) {
  // Uses the same priority as the C library: LC_ALL, then the category variable, then LANG,
  // skipping empty values.
  for (const char* variable : {"LC_ALL", categoryVariable, "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

}  // namespace

TFormatSettings FrenchFormatSettings() { return TFormatSettings{',', '/', "dd/mm/yyyy"}; }

TFormatSettings FormatSettingsFromLocaleInfo(std::string_view radix, std::string_view dateFormat) {
  TFormatSettings settings;
  // A multi-byte radix (some Arabic locales) has no one-byte form: keep the full stop.
  settings.decimalSeparator = radix.size() == 1 ? radix[0] : '.';
  std::string format;
  for (size_t i = 0; i < dateFormat.size(); ++i) {
    // A '%' as the last character is kept literally.
    if (dateFormat[i] != '%' || i + 1 == dateFormat.size()) {
      format += dateFormat[i];
      continue;
    }
    char code = dateFormat[++i];
    // "%-d" and "%Ed" both read as 'd'. A modifier at the very end is taken as the code itself and
    // falls to the default case.
    if ((code == 'E' || code == 'O' || code == '-') && i + 1 < dateFormat.size()) {
      code = dateFormat[++i];  // modifiers and glibc's no-padding flag
    }
    switch (code) {
      case 'd':
        format += "dd";
        break;
      case 'e':
        format += 'd';
        break;
      case 'm':
        format += "mm";
        break;
      case 'y':
        format += "yy";
        break;
      case 'Y':
        format += "yyyy";
        break;
      case 'D':
        format += "mm/dd/yy";
        break;
      case 'F':
        format += "yyyy-mm-dd";
        break;
      case '%':
        format += '%';
        break;
      default:
        break;  // weekday and month names have no short-date form
    }
  }
  // A format lacking day, month or year, such as "%A %d", falls back to "mm/dd/yy".
  if (format.find('d') == std::string::npos || format.find('m') == std::string::npos ||
      format.find('y') == std::string::npos) {
    format = "mm/dd/yy";
  }
  settings.shortDateFormat = format;
  // The separator is the first non-letter: "%d.%m.%Y" becomes "dd.mm.yyyy" with '.'. A format
  // without one keeps the default '/'.
  for (char c : format) {
    if (c != 'd' && c != 'm' && c != 'y') {
      settings.dateSeparator = c;
      break;
    }
  }
  return settings;
}

std::optional<TFormatSettings> FormatSettingsForLocale(const std::string& name) {
  if (auto installed = InstalledSettings(name.c_str())) return installed;
  return BuiltInSettings(name);
}

TFormatSettings SystemFormatSettings() {
  // An empty name makes newlocale read the environment as setlocale(..., "") would.
  if (auto installed = InstalledSettings("")) return *installed;
  TFormatSettings settings;
  // Each category is looked up separately, so LC_NUMERIC and LC_TIME may name different languages.
  // An unknown name leaves the C defaults for that category.
  if (auto numeric = BuiltInSettings(EnvironmentLocaleName("LC_NUMERIC"))) {
    settings.decimalSeparator = numeric->decimalSeparator;
  }
  if (auto time = BuiltInSettings(EnvironmentLocaleName("LC_TIME"))) {
    settings.dateSeparator = time->dateSeparator;
    settings.shortDateFormat = time->shortDateFormat;
  }
  return settings;
}

const TFormatSettings& CurrentFormatSettings() {
  if (gOverride != nullptr) return *gOverride;
  // Computed once. Later changes to the environment are not seen.
  static const TFormatSettings system = SystemFormatSettings();
  return system;
}

// Scopes must end in reverse order of creation, since each destructor restores the pointer its
// constructor saved.
ScopedRegionalSettings::ScopedRegionalSettings(const TFormatSettings& settings)
    : previous_(gOverride), settings_(settings) {
  // Points at the scope's own copy, so the caller's settings object need not outlive the scope.
  gOverride = &settings_;
}

ScopedRegionalSettings::~ScopedRegionalSettings() { gOverride = previous_; }

}  // namespace estampo
