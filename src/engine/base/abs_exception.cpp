/*
 * Implements the engine's printf-like message formatting and builds the exception's message text.
 * FormatMessage walks the format once, copying literal text and handing each directive to
 * ParseDirective and then to the integer, text or float formatter chosen by its type letter, with
 * Pad applying the width last. Arguments are taken strictly in order, and any mismatch abandons
 * the whole result so that the caller can fall back to the raw format. The two constructors differ
 * only in whether the text is formatted and how the native code is printed.
 */
#include "engine/base/abs_exception.h"

#include <cstdio>
#include <vector>

namespace estampo {
namespace {

struct Directive {
  bool leftAlign = false;
  int width = -1;
  int precision = -1;
  char type = 0;
};

// Parses the directive after a '%' at format[i]; i is left past it.
bool ParseDirective(std::string_view format, std::size_t& i, Directive& d) {
  // Answers false when no digit is present or when the running value passes 4096.
  auto readNumber = [&](int& number) {
    if (i >= format.size() || format[i] < '0' || format[i] > '9') return false;
    number = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      number = number * 10 + (format[i] - '0');
      if (number > 4096) return false;
      ++i;
    }
    return true;
  };
  if (i < format.size() && format[i] == '-') {
    d.leftAlign = true;
    ++i;
  }
  // Width is optional, so a missing number here is no error; a precision after '.' must have
  // digits, so "%.s" fails.
  readNumber(d.width);
  if (i < format.size() && format[i] == '.') {
    ++i;
    if (!readNumber(d.precision)) return false;
  }
  if (i >= format.size()) return false;
  d.type = format[i++];
  return true;
}

std::string Pad(std::string text, const Directive& d) {
  if (d.width < 0 || static_cast<int>(text.size()) >= d.width) return text;
  const std::string fill(static_cast<std::size_t>(d.width) - text.size(), ' ');
  return d.leftAlign ? text + fill : fill + text;
}

std::string FormatInteger(std::int64_t value, const Directive& d) {
  // 'u' and 'x' never print a sign: -1 gives 18446744073709551615 with %u, while %x keeps only the
  // low 32 bits and gives FFFFFFFF.
  const bool negative = value < 0 && d.type != 'u' && d.type != 'x';
  std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  if (d.type == 'x' && value < 0) magnitude = static_cast<std::uint32_t>(value);
  char digits[32];
  std::snprintf(digits, sizeof digits, d.type == 'x' ? "%llX" : "%llu",
                static_cast<unsigned long long>(magnitude));
  std::string text = digits;
  // For integers, precision is a minimum digit count, filled with zeros before the sign goes on:
  // -42 with %.4d gives -0042.
  if (d.precision > static_cast<int>(text.size())) {
    text.insert(0, static_cast<std::size_t>(d.precision) - text.size(), '0');
  }
  if (negative) text.insert(0, 1, '-');
  return text;
}

std::string FormatFloat(double value, const Directive& d) {
  const char spec[] = {'%', '.', '*', d.type, '\0'};
  // Without a precision, %g uses 15 significant digits and %f or %e use 2 decimals, so 3.14159
  // with %f gives 3.14.
  const int precision = d.precision >= 0 ? d.precision : (d.type == 'g' ? 15 : 2);
  char text[512];
  std::snprintf(text, sizeof text, spec, precision, value);
  return text;
}

}  // namespace

bool FormatMessage(std::string_view format, std::initializer_list<FormatArg> args,
                   std::string& out) {
  // The pointers give indexed access to the initializer list by the running argument counter next.
  const std::vector<const FormatArg*> list = [&] {
    std::vector<const FormatArg*> pointers;
    for (const FormatArg& arg : args) pointers.push_back(&arg);
    return pointers;
  }();
  std::size_t next = 0;
  std::string result;
  for (std::size_t i = 0; i < format.size();) {
    if (format[i] != '%') {
      result += format[i++];
      continue;
    }
    ++i;
    if (i < format.size() && format[i] == '%') {
      result += '%';
      ++i;
      continue;
    }
    Directive d;
    // Too few arguments fails, but extra arguments are never checked after the loop, so they are
    // ignored.
    if (!ParseDirective(format, i, d) || next >= list.size()) return false;
    const auto& value = list[next++]->Value();
    switch (d.type) {
      case 'd':
      case 'u':
      case 'x':
        if (!std::holds_alternative<std::int64_t>(value)) return false;
        result += Pad(FormatInteger(std::get<std::int64_t>(value), d), d);
        break;
      case 's': {
        if (!std::holds_alternative<std::string>(value)) return false;
        std::string text = std::get<std::string>(value);
        // For %s, precision truncates before width pads: "abcdef" with %-5.3s gives "abc  ".
        if (d.precision >= 0 && static_cast<int>(text.size()) > d.precision) {
          text.resize(static_cast<std::size_t>(d.precision));
        }
        result += Pad(std::move(text), d);
        break;
      }
      case 'f':
      case 'g':
      case 'e':
        if (!std::holds_alternative<double>(value)) return false;
        result += Pad(FormatFloat(std::get<double>(value), d), d);
        break;
      default:
        return false;
    }
  }
  // The out string is written only on success, so a failed call leaves the caller's string as it
  // was.
  out = std::move(result);
  return true;
}

namespace {

std::string PlainMessage(int nativeError, std::string_view text) {
  char code[32];
  std::snprintf(code, sizeof code, "%.5d", nativeError);
  return std::string(text) + " - Native error: " + code;
}

std::string FormattedMessage(int nativeError, std::string_view format,
                             std::initializer_list<FormatArg> args) {
  std::string text;
  // A format that cannot be filled is kept verbatim, so the message still shows what was meant.
  if (!FormatMessage(format, args, text)) text = std::string(format) + " Arguments are invalid!";
  char code[32];
  std::snprintf(code, sizeof code, "%5d", nativeError);
  return text + " - Native error: " + code;
}

}  // namespace

EABSException::EABSException(int nativeError, std::string_view text)
    : std::runtime_error(PlainMessage(nativeError, text)), nativeError_(nativeError) {}

EABSException::EABSException(int nativeError, std::string_view format,
                             std::initializer_list<FormatArg> args)
    : std::runtime_error(FormattedMessage(nativeError, format, args)), nativeError_(nativeError) {}

}  // namespace estampo
