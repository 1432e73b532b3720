/*
 * Builds the two kinds of EABSException message: a plain text, or a printf-like format filled from
 * typed arguments by a small formatter of its own, each followed by the native code. FormatArgs
 * walks the format once and takes one argument per conversion, in order. It reports a mismatch
 * instead of raising, so a bad format still yields a message.
 */
#include "engine/storage/abs_exception.h"

#include <cstdio>

namespace estampo {

namespace {

// The buffer holds any int under both patterns used here; e.g. 162 gives "00162" under "%.5d" and
// "  162" under "%5d".
std::string FormatCode(const char* pattern, int code) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, pattern, code);
  return buffer;
}

// Reads an unsigned decimal number at `pos`; -1 when there is none.
int ReadNumber(std::string_view format, std::size_t& pos) {
  int value = -1;
  while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9') {
    value = (value < 0 ? 0 : value * 10) + (format[pos] - '0');
    // A number above 1000 makes the result -1 and leaves `pos` on a digit. The caller then meets
    // that digit where it wants d or s, so the whole format is invalid.
    if (value > 1000) return -1;
    ++pos;
  }
  return value;
}

// Answers false, leaving `out` partly written, on a lone trailing %, an unknown conversion, a
// missing or wrongly typed argument, or arguments left over. E.g. "%5.3d|%.2s" with {7, "abcd"}
// gives "  007|ab": precision is the minimum digit count for %d and the maximum length for %s, and
// width pads on the left.
bool FormatArgs(std::string_view format, std::initializer_list<EABSException::Arg> args,
                std::string& out) {
  out.clear();
  auto next = args.begin();
  for (std::size_t pos = 0; pos < format.size(); ++pos) {
    char c = format[pos];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++pos >= format.size()) return false;
    if (format[pos] == '%') {
      out += '%';
      continue;
    }
    int width = ReadNumber(format, pos);
    // A '.' with no digits after it leaves precision at -1, so it acts as if absent.
    int precision = -1;
    if (pos < format.size() && format[pos] == '.') {
      ++pos;
      precision = ReadNumber(format, pos);
    }
    if (pos >= format.size() || next == args.end()) return false;
    const EABSException::Arg& arg = *next++;
    std::string piece;
    if (format[pos] == 'd') {
      const auto* number = std::get_if<std::int64_t>(&arg);
      if (!number) return false;
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.*lld", precision < 0 ? 1 : precision,
                    static_cast<long long>(*number));
      piece = buffer;
    } else if (format[pos] == 's') {
      const auto* text = std::get_if<std::string>(&arg);
      if (!text) return false;
      piece = precision < 0 ? *text : text->substr(0, precision);
    } else {
      return false;
    }
    if (width > 0 && piece.size() < static_cast<std::size_t>(width))
      out.append(width - piece.size(), ' ');
    out += piece;
  }
  return next == args.end();
}

std::string PlainMessage(int nativeError, std::string_view text) {
  return std::string(text) + " - Native error: " + FormatCode("%.5d", nativeError);
}

std::string FormattedMessage(int nativeError, std::string_view format,
                             std::initializer_list<EABSException::Arg> args) {
  std::string message;
  if (!FormatArgs(format, args, message)) message = std::string(format) + " Arguments are invalid!";
  return message + " - Native error: " + FormatCode("%5d", nativeError);
}

}  // namespace

EABSException::EABSException(int nativeError, std::string_view text)
    : std::runtime_error(PlainMessage(nativeError, text)), FNativeError(nativeError) {}

EABSException::EABSException(int nativeError, std::string_view format,
                             std::initializer_list<Arg> args)
    : std::runtime_error(FormattedMessage(nativeError, format, args)), FNativeError(nativeError) {}

}  // namespace estampo
