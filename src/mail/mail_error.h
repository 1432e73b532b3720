// The error raised by the mail core for a message that cannot be built: an address that cannot be
// parsed, an attachment that cannot be read. Its text is French and is meant to be shown after the
// caller's own prefix.
#pragma once

#include <stdexcept>
#include <string>

namespace estampo {

class EMailError : public std::runtime_error {
 public:
  explicit EMailError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace estampo
