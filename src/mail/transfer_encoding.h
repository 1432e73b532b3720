// The MIME content transfer encodings the composer writes. Both produce 7-bit text with CRLF line
// ends and lines of at most 76 characters, so a message survives any relay unchanged.
#pragma once

#include <string>
#include <string_view>

namespace estampo {

// Base64 of the bytes, in lines of 76 characters each ended by CRLF (nothing for no bytes).
std::string EncodeBase64Lines(std::string_view bytes);

// Quoted-printable of a text whose line breaks are LF, CRLF or CR; each becomes a hard CRLF
// break, long lines get soft breaks, and the result ends with CRLF. Bytes outside printable
// ASCII, "=", blanks before a line end and a "From " or "." opening a line are escaped.
std::string EncodeQuotedPrintable(std::string_view text);

}  // namespace estampo
