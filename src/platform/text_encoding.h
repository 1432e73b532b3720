// Text encodings at the program's boundaries. Inside the program all text is UTF-8; files and
// stored 8-bit text come as Windows-1252, ISO-8859-1 or UTF-16, and are converted here.
// Conversions never fail: a character the target cannot hold becomes '?'.
#pragma once

#include <string>
#include <string_view>

namespace estampo {

// Windows-1252 bytes to UTF-8. The five bytes the code page leaves undefined map to U+FFFD.
std::string Windows1252ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1252 bytes; a character without a Windows-1252 form becomes '?'.
std::string Utf8ToWindows1252(std::string_view utf8);

// ISO-8859-1 bytes to UTF-8 (every byte is its own code point).
std::string Latin1ToUtf8(std::string_view bytes);

// UTF-16 bytes (little- or big-endian, no byte-order mark) to UTF-8; a lone surrogate becomes
// U+FFFD and a trailing odd byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);

// UTF-8 to UTF-16LE bytes.
std::string Utf8ToUtf16Le(std::string_view utf8);

bool IsValidUtf8(std::string_view bytes);

// The text of a file whose encoding is not declared: UTF-16 when it starts with a byte-order
// mark, UTF-8 (its byte-order mark dropped) when the bytes are valid UTF-8, else Windows-1252.
std::string DecodeUndeclaredText(std::string_view bytes);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace estampo
