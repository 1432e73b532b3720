// The text of an XML file in UTF-8, decoded from the encoding the file declares. Recognised:
// UTF-16 by its byte-order mark (or by "<?" written in UTF-16 without one), UTF-8 with or
// without a byte-order mark, ISO-8859-1 (also as "latin1"), ISO-8859-15, Windows-1252 and
// US-ASCII. ISO-8859-1 and US-ASCII are read as Windows-1252, their superset in practice:
// Windows programs that declare ISO-8859-1 write the euro sign, the "oe" ligature and curly
// quotes in bytes 0x80-0x9F, which strict ISO-8859-1 would turn into control characters. Text
// declared UTF-8, or undeclared, that is not valid UTF-8 is read as Windows-1252 too. The XML
// declaration is left in the text as it was.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace estampo {

class EXmlEncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The encoding name of the XML declaration at the start of 8-bit text ("" when none).
std::string DeclaredXmlEncoding(std::string_view bytes);

// Throws EXmlEncodingError for a declared encoding outside those above.
std::string DecodeXmlText(std::string_view bytes);

}  // namespace estampo
