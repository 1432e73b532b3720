// The regional settings the engine's value conversions follow: decimal separator, short date
// form and time form. They start from the running system's locale; a program (or a test) may
// pin them explicitly.
#pragma once

#include <string>

namespace estampo {

struct TABSFormatSettings {
  char DecimalSeparator = '.';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  // Day, month and year fields: "d", "dd", "m", "mm", "yy", "yyyy", joined by "/" which stands
  // for DateSeparator.
  std::string ShortDateFormat = "dd/mm/yyyy";
};

const TABSFormatSettings& FormatSettings();
void SetFormatSettings(const TABSFormatSettings& settings);
// The settings of the process's locale (LC_NUMERIC and LC_TIME of the environment).
TABSFormatSettings SystemABSFormatSettings();

}  // namespace estampo
