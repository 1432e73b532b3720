#include "platform/xml_encoding.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/text_encoding.h"

namespace estampo {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Latin9ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    char32_t cp = b;
    switch (b) {
      case 0xA4:
        cp = 0x20AC;
        break;
      case 0xA6:
        cp = 0x0160;
        break;
      case 0xA8:
        cp = 0x0161;
        break;
      case 0xB4:
        cp = 0x017D;
        break;
      case 0xB8:
        cp = 0x017E;
        break;
      case 0xBC:
        cp = 0x0152;
        break;
      case 0xBD:
        cp = 0x0153;
        break;
      case 0xBE:
        cp = 0x0178;
        break;
      default:
        break;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// Windows-1252 to UTF-8 in bulk: runs of ASCII are copied whole, other bytes through a table.
std::string FastWindows1252ToUtf8(std::string_view bytes) {
  static const auto kTable = [] {
    std::array<std::string, 128> table;
    for (int b = 0x80; b <= 0xFF; ++b) table[b - 0x80] = Windows1252ToUtf8(std::string(1, char(b)));
    return table;
  }();
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  size_t run = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Skip eight ASCII bytes at a time.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    if (i >= bytes.size()) break;
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) continue;
    out.append(bytes.data() + run, i - run);
    out += kTable[b - 0x80];
    run = i + 1;
  }
  out.append(bytes.data() + run, bytes.size() - run);
  return out;
}

}  // namespace

std::string DeclaredXmlEncoding(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (bytes.substr(0, 5) != "<?xml") return "";
  const size_t end = bytes.find("?>");
  const std::string_view declaration = bytes.substr(0, end);
  size_t pos = declaration.find("encoding");
  if (pos == std::string_view::npos) return "";
  pos += 8;
  while (pos < declaration.size() && IsSpace(declaration[pos])) ++pos;
  if (pos >= declaration.size() || declaration[pos] != '=') return "";
  ++pos;
  while (pos < declaration.size() && IsSpace(declaration[pos])) ++pos;
  if (pos >= declaration.size() || (declaration[pos] != '"' && declaration[pos] != '\'')) {
    return "";
  }
  const char quote = declaration[pos++];
  const size_t close = declaration.find(quote, pos);
  if (close == std::string_view::npos) return "";
  return std::string(declaration.substr(pos, close - pos));
}

std::string DecodeXmlText(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFF\xFE") return Utf16ToUtf8(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return Utf16ToUtf8(bytes.substr(2), true);
  if (bytes.substr(0, 4) == std::string_view("<\0?\0", 4)) return Utf16ToUtf8(bytes, false);
  if (bytes.substr(0, 4) == std::string_view("\0<\0?", 4)) return Utf16ToUtf8(bytes, true);
  const std::string encoding = Lower(DeclaredXmlEncoding(bytes));
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (encoding.empty() || encoding == "utf-8" || encoding == "utf8") {
    return IsValidUtf8(bytes) ? std::string(bytes) : FastWindows1252ToUtf8(bytes);
  }
  if (encoding == "iso-8859-1" || encoding == "latin1" || encoding == "iso_8859-1" ||
      encoding == "windows-1252" || encoding == "cp1252" || encoding == "us-ascii" ||
      encoding == "ascii") {
    return FastWindows1252ToUtf8(bytes);
  }
  if (encoding == "iso-8859-15" || encoding == "latin9") return Latin9ToUtf8(bytes);
  throw EXmlEncodingError("Unsupported XML encoding '" + DeclaredXmlEncoding(bytes) + "'");
}

}  // namespace estampo
