// The engine's error: a message and a stable numeric native error code per raise site.
//
// The message is the text followed by " - Native error: " and the code. A plain text gets the
// code as "%.5d" (at least five digits, zero-padded); a format with arguments gets "%5d" (space
// padded to five places). When the arguments do not fit the format, the format text is kept as
// it is and " Arguments are invalid!" is appended to it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace estampo {

// One argument of a message format: an integer, a text or a floating-point number.
class FormatArg {
 public:
  FormatArg(int value) : value_(std::int64_t{value}) {}
  FormatArg(unsigned value) : value_(std::int64_t{value}) {}
  FormatArg(long value) : value_(std::int64_t{value}) {}
  FormatArg(long long value) : value_(static_cast<std::int64_t>(value)) {}
  FormatArg(unsigned long value) : value_(static_cast<std::int64_t>(value)) {}
  FormatArg(unsigned long long value) : value_(static_cast<std::int64_t>(value)) {}
  FormatArg(double value) : value_(value) {}
  FormatArg(const char* value) : value_(std::string(value)) {}
  FormatArg(std::string value) : value_(std::move(value)) {}
  FormatArg(std::string_view value) : value_(std::string(value)) {}

  const std::variant<std::int64_t, std::string, double>& Value() const { return value_; }

 private:
  std::variant<std::int64_t, std::string, double> value_;
};

// Formats like the engine's message formats: %d, %u, %x (upper case), %s, %f, %g, %e, %%, with
// optional '-', width and precision. Answers false when a directive is malformed, an argument is
// missing or an argument's kind does not fit its directive.
bool FormatMessage(std::string_view format, std::initializer_list<FormatArg> args,
                   std::string& out);

class EABSException : public std::runtime_error {
 public:
  // A plain message text.
  EABSException(int nativeError, std::string_view text);
  // A message format and its arguments.
  EABSException(int nativeError, std::string_view format, std::initializer_list<FormatArg> args);

  int NativeError() const { return nativeError_; }
  std::string Message() const { return what(); }

 private:
  int nativeError_;
};

}  // namespace estampo
