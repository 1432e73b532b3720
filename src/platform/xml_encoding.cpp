/*
 * Turns the raw bytes of an XML file into UTF-8. DecodeXmlText checks, in order, for a UTF-16
 * byte-order mark, for "<?" spelled in 16-bit units, and then for the encoding named in the XML
 * declaration, which DeclaredXmlEncoding extracts. UTF-8 and names with no declaration are kept as
 * they are when valid and otherwise go to the Windows-1252 path. The single-byte names go to
 * FastWindows1252ToUtf8 or Latin9ToUtf8, and any other name throws EXmlEncodingError.
 */
#include "platform/xml_encoding.h"

#include <array>
#include <bit>
#include <cassert>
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

// Eight byte values are remapped to other code points; every other byte is its own code point.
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

// The index of the first byte above ASCII at or after `from`, or the size: eight bytes at a time.
size_t NextNonAscii(std::string_view bytes, size_t from) {
  // A set high bit anywhere in the masked word means a non-ASCII byte among the eight.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  for (; from + 8 <= bytes.size(); from += 8) {
    std::uint64_t word;
    // memcpy loads the eight bytes without an unaligned read.
    std::memcpy(&word, bytes.data() + from, 8);
    if ((word & kHighBits) != 0) return from + std::countr_zero(word & kHighBits) / 8;
  }
  while (from < bytes.size() && static_cast<unsigned char>(bytes[from]) < 0x80) ++from;
  return from;
}

// Windows-1252 to UTF-8 in bulk: runs of ASCII are copied whole, other bytes through a table.
std::string FastWindows1252ToUtf8(std::string_view bytes) {
  struct Encoded {
    unsigned char size;
    char bytes[3];
  };
  // The table is built once, on first use, from Windows1252ToUtf8, so both functions give the same
  // bytes. Each entry holds at most three bytes.
  static const auto kTable = [] {
    std::array<Encoded, 128> table{};
    for (int b = 0x80; b <= 0xFF; ++b) {
      const std::string utf8 = Windows1252ToUtf8(std::string(1, char(b)));
      assert(utf8.size() <= 3);
      table[b - 0x80].size = static_cast<unsigned char>(utf8.size());
      std::memcpy(table[b - 0x80].bytes, utf8.data(), utf8.size());
    }
    return table;
  }();
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  size_t run = 0;
  // Each step copies the ASCII run [run, i) and then the table entry for byte i. For "ab\xE9c",
  // "ab" is copied, then 0xE9's two-byte form, then the loop ends and the trailing "c" is appended
  // below.
  for (size_t i = NextNonAscii(bytes, 0); i < bytes.size(); i = NextNonAscii(bytes, run)) {
    out.append(bytes.data() + run, i - run);
    const Encoded& encoded = kTable[static_cast<unsigned char>(bytes[i]) - 0x80];
    out.append(encoded.bytes, encoded.size);
    run = i + 1;
  }
  out.append(bytes.data() + run, bytes.size() - run);
  return out;
}

}  // namespace

std::string DeclaredXmlEncoding(std::string_view bytes) {
  // The UTF-8 byte-order mark is skipped here, so callers may pass the bytes with it.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (bytes.substr(0, 5) != "<?xml") return "";
  // Without "?>", find gives npos and the whole text is searched.
  const size_t end = bytes.find("?>");
  const std::string_view declaration = bytes.substr(0, end);
  // The first occurrence of "encoding" in the declaration is used.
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
  // The name is returned as written, not lowercased. It is empty when absent or malformed.
  return std::string(declaration.substr(pos, close - pos));
}

std::string DecodeXmlText(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFF\xFE") return Utf16ToUtf8(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return Utf16ToUtf8(bytes.substr(2), true);
  // Without a byte-order mark, UTF-16 is recognised by "<?" spelled in 16-bit units.
  if (bytes.substr(0, 4) == std::string_view("<\0?\0", 4)) return Utf16ToUtf8(bytes, false);
  if (bytes.substr(0, 4) == std::string_view("\0<\0?", 4)) return Utf16ToUtf8(bytes, true);
  // The declaration is read before the UTF-8 mark is removed; DeclaredXmlEncoding skips that mark
  // itself.
  const std::string encoding = Lower(DeclaredXmlEncoding(bytes));
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (encoding.empty() || encoding == "utf-8" || encoding == "utf8") {
    // Bytes that are not valid UTF-8, even under a UTF-8 declaration, are decoded as Windows-1252.
    return IsValidUtf8(bytes) ? std::string(bytes) : FastWindows1252ToUtf8(bytes);
  }
  // The ISO-8859-1 and ASCII names are decoded as Windows-1252 too.
  if (encoding == "iso-8859-1" || encoding == "latin1" || encoding == "iso_8859-1" ||
      encoding == "windows-1252" || encoding == "cp1252" || encoding == "us-ascii" ||
      encoding == "ascii") {
    return FastWindows1252ToUtf8(bytes);
  }
  if (encoding == "iso-8859-15" || encoding == "latin9") return Latin9ToUtf8(bytes);
  // The message quotes the declared name as written, not its lowercased form.
  throw EXmlEncodingError("Unsupported XML encoding '" + DeclaredXmlEncoding(bytes) + "'");
}

}  // namespace estampo
