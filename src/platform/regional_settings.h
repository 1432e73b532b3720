// The regional settings that number and date texts follow: decimal separator and short date
// format. The program takes them from the system locale of the user (LC_ALL, LC_NUMERIC, LC_TIME,
// LANG); tests and tools pin a locale with ScopedRegionalSettings instead of relying on the
// machine's. A short date format is written with d, dd, m, mm, yy and yyyy; any other character
// stands for itself ("dd/mm/yyyy" on a French system).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace estampo {

struct TFormatSettings {
  char decimalSeparator = '.';
  char dateSeparator = '/';
  std::string shortDateFormat = "mm/dd/yy";
};

// Comma and day/month/year with a four-digit year.
TFormatSettings FrenchFormatSettings();

// Settings from a locale's radix character and strftime date format ("%d/%m/%Y").
TFormatSettings FormatSettingsFromLocaleInfo(std::string_view radix, std::string_view dateFormat);

// Settings of a named locale ("fr_FR.UTF-8", "de_DE", "C"): the installed locale when there is
// one, otherwise the built-in settings of its language and territory; nothing for a name that is
// neither.
std::optional<TFormatSettings> FormatSettingsForLocale(const std::string& name);

// Settings of the user's locale environment; the C locale's when it names nothing known.
TFormatSettings SystemFormatSettings();

// The settings in force: the system's, read once, unless a ScopedRegionalSettings overrides them.
const TFormatSettings& CurrentFormatSettings();

// Puts other settings in force for its lifetime (nested scopes restore in order).
class ScopedRegionalSettings {
 public:
  explicit ScopedRegionalSettings(const TFormatSettings& settings);
  ~ScopedRegionalSettings();
  ScopedRegionalSettings(const ScopedRegionalSettings&) = delete;
  ScopedRegionalSettings& operator=(const ScopedRegionalSettings&) = delete;

 private:
  const TFormatSettings* previous_;
  TFormatSettings settings_;
};

}  // namespace estampo
