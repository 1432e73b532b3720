/*
 * Accumulates newline-separated name=value lines in text_. Each method returns the builder so
 * calls chain, and the list and flag forms reduce to the single-value Add.
 */
#include "platform/window_details.h"

namespace estampo {

WindowDetails& WindowDetails::Add(const std::string& name, const std::string& value) {
  // A newline goes only between entries, never before the first.
  if (!text_.empty()) text_ += '\n';
  text_ += name + '=' + value;
  return *this;
}

WindowDetails& WindowDetails::Add(const std::string& name, const std::vector<std::string>& values) {
  std::string joined;
  for (const std::string& v : values) joined += (joined.empty() ? "" : ";") + v;
  return Add(name, joined);
}

WindowDetails& WindowDetails::AddFlag(const std::string& name, bool value) {
  return Add(name, std::string(value ? "1" : "0"));
}

}  // namespace estampo
