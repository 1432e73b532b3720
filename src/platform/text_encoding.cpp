/*
 * Converts text between UTF-8 and Windows-1252, ISO-8859-1 and UTF-16. DecodeUtf8At is the shared
 * validating decoder behind Utf8ToWindows1252, Utf8ToUtf16Le and IsValidUtf8. AppendUtf8 is the
 * shared encoder behind the conversions into UTF-8. Malformed input never stops a conversion: the
 * offending byte is skipped and written as '?' or U+FFFD, and decoding resumes at the next byte.
 * DecodeUndeclaredText chooses a decoder from a byte-order mark, then from whether the bytes are
 * valid UTF-8.
 */
#include "platform/text_encoding.h"

#include <array>

namespace estampo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code points of bytes 0x80 to 0x9F in Windows-1252; 0 marks the undefined ones.
constexpr std::array<char32_t, 32> kHigh1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Decodes one UTF-8 sequence at pos; returns false (and leaves pos) when it is malformed.
bool DecodeUtf8At(std::string_view s, size_t& pos, char32_t& cp) {
  // The caller guarantees pos < s.size().
  const auto b0 = static_cast<unsigned char>(s[pos]);
  size_t len = 0;
  // The lead byte's high bits give the sequence length and its low bits the first payload bits. A
  // stray continuation byte (10xxxxxx) and bytes from 0xF8 up fall to the final branch.
  if (b0 < 0x80) {
    cp = b0;
    len = 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    cp = b0 & 0x1F;
    len = 2;
  } else if ((b0 & 0xF0) == 0xE0) {
    cp = b0 & 0x0F;
    len = 3;
  } else if ((b0 & 0xF8) == 0xF0) {
    cp = b0 & 0x07;
    len = 4;
  } else {
    return false;
  }
  // A sequence cut off by the end of the text is malformed.
  if (pos + len > s.size()) return false;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return false;
    // Each continuation byte adds six payload bits.
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // This rejects overlong forms, such as C0 80 decoding to 0, which is below kMin[2] = 0x80. It
  // also rejects surrogates and values past U+10FFFF.
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  pos += len;
  return true;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  // One to four bytes are used, by the thresholds 0x80, 0x800 and 0x10000.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Only bytes 0x80 to 0x9F go through the table; every other byte is its own code point.
    if (b >= 0x80 && b < 0xA0) {
      const char32_t cp = kHigh1252[b - 0x80];
      AppendUtf8(out, cp ? cp : kReplacement);
    } else {
      AppendUtf8(out, b);
    }
  }
  return out;
}

std::string Utf8ToWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = 0;
    if (!DecodeUtf8At(utf8, pos, cp)) {
      out += '?';
      // Only one byte is skipped, so a valid sequence right after a bad byte is still decoded.
      ++pos;
      continue;
    }
    // These code points have a one-byte form equal to their value.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    char mapped = '?';
    // The table's zero entries never match, because code point 0 was handled as ASCII above.
    for (size_t i = 0; i < kHigh1252.size(); ++i) {
      if (kHigh1252[i] == cp) mapped = static_cast<char>(0x80 + i);
    }
    out += mapped;
  }
  return out;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  // The condition i + 1 < size drops a trailing odd byte.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t u = unit(i);
    // The i + 3 check makes sure a second unit exists before it is read as a low surrogate.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const char16_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
  return out;
}

std::string Utf8ToUtf16Le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  auto put = [&out](char16_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = 0;
    if (!DecodeUtf8At(utf8, pos, cp)) {
      cp = kReplacement;
      ++pos;
    }
    // Code points from 0x10000 up are split into a high and a low surrogate, each written low byte
    // first.
    if (cp >= 0x10000) {
      put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  size_t pos = 0;
  char32_t cp = 0;
  while (pos < bytes.size()) {
    if (!DecodeUtf8At(bytes, pos, cp)) return false;
  }
  return true;
}

std::string DecodeUndeclaredText(std::string_view bytes) {
  // The UTF-16 marks are tested first. The UTF-8 mark is removed before the validity test, so the
  // Windows-1252 fallback does not decode it either.
  if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(bytes.substr(2), true);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return Windows1252ToUtf8(bytes);
}

}  // namespace estampo
