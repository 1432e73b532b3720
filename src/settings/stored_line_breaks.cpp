/*
 * Converts between the stored '%' form of multi-line texts and their shown line breaks, one
 * character at a time.
 */
#include "settings/stored_line_breaks.h"

namespace estampo {

std::string ShownLineBreaks(std::string_view stored) {
  std::string shown(stored);
  for (char& c : shown) {
    if (c == '%') c = '\n';
  }
  return shown;
}

std::string StoredLineBreaks(std::string_view shown) {
  std::string stored;
  stored.reserve(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // The CR of a CR LF pair is skipped so that the LF alone becomes the '%': "a\r\nb" gives
    // "a%b", as does "a\rb".
    if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') continue;
    stored += shown[i] == '\r' || shown[i] == '\n' ? '%' : shown[i];
  }
  return stored;
}

}  // namespace estampo
