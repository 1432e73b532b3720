// Builds the "name=value" lines by which a window describes the inputs it was handed, for the
// automation log. Lists are joined with ';', booleans written 0 or 1.
#pragma once

#include <string>
#include <vector>

namespace estampo {

class WindowDetails {
 public:
  WindowDetails& Add(const std::string& name, const std::string& value);
  WindowDetails& Add(const std::string& name, const std::vector<std::string>& values);
  WindowDetails& AddFlag(const std::string& name, bool value);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace estampo
