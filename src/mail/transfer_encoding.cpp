#include "mail/transfer_encoding.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

namespace estampo {
namespace {

constexpr std::size_t kLineLimit = 76;
constexpr char kHex[] = "0123456789ABCDEF";

std::string Escaped(unsigned char byte) {
  return std::string{'=', kHex[byte >> 4], kHex[byte & 0x0F]};
}

// One line of text (no line break inside) in quoted-printable, soft-broken to the line limit.
void AppendQuotedLine(std::string& out, std::string_view line) {
  std::size_t column = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    const bool last = i + 1 == line.size();
    const bool blank = byte == ' ' || byte == '\t';
    // A line opening with "." or "From " is mangled by some relays and mailbox files.
    const bool guarded = i == 0 && (byte == '.' || line.substr(0, 5) == "From ");
    const bool plain = !guarded && ((byte >= 33 && byte <= 126 && byte != '=') || (blank && !last));
    const std::string token = plain ? std::string(1, static_cast<char>(byte)) : Escaped(byte);
    // Keep one column for the "=" of a soft break, unless this token ends the line.
    const std::size_t room = last ? kLineLimit : kLineLimit - 1;
    if (column + token.size() > room) {
      out += "=\r\n";
      column = 0;
    }
    out += token;
    column += token.size();
    assert(column <= kLineLimit);
  }
  out += "\r\n";
}

}  // namespace

std::string EncodeBase64Lines(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes.size() * 4 / 3 + bytes.size() / 57 * 2 + 8);
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group <<= 8;
      if (k < n) group |= static_cast<unsigned char>(bytes[i + k]);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    column += 4;
    if (column == kLineLimit) {
      out += "\r\n";
      column = 0;
    }
  }
  if (column != 0) out += "\r\n";
  return out;
}

std::string EncodeQuotedPrintable(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      // The last line; a text ending with a line break has nothing after it.
      if (start < text.size() || text.empty()) AppendQuotedLine(out, text.substr(start));
      break;
    }
    AppendQuotedLine(out, text.substr(start, end - start));
    start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return out;
}

}  // namespace estampo
