// EConvertError: a text or value that cannot be converted to the requested type, raised with the
// run-time library's wording ("'abc' is not a valid integer value").
#pragma once

#include <stdexcept>
#include <string>

namespace estampo {

class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace estampo
