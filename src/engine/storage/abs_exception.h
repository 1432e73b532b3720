// The engine's error: a message and a numeric native error code that is stable per raise site
// (10xxx internal and dataset, 20xxx semantic and locking, 30xxx parse and evaluation).
// The message is the text followed by " - Native error: " and the code, written "%.5d" for a
// plain text and "%5d" for a formatted one; a format whose arguments do not fit is kept as
// written with " Arguments are invalid!" appended.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace estampo {

class EABSException : public std::runtime_error {
 public:
  // One argument of a formatted message: an integer for %d, a text for %s.
  using Arg = std::variant<std::int64_t, std::string>;

  // A plain message text.
  EABSException(int nativeError, std::string_view text);
  // A message format (%s, %d with optional width and precision, %%) and its arguments.
  EABSException(int nativeError, std::string_view format, std::initializer_list<Arg> args);

  int NativeError() const noexcept { return FNativeError; }

 private:
  int FNativeError;
};

}  // namespace estampo
