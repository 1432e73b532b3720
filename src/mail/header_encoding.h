// Header fields in 7-bit form that mail readers show right. Text with characters outside
// printable ASCII becomes RFC 2047 encoded-words ("=?UTF-8?Q?...?="); file names in parameters
// take the RFC 2231 form (filename*=UTF-8''...), or RFC 2047 words inside the quotes for the
// readers that only know that. Header lines are folded at blanks so that a line holding an
// encoded-word stays within 76 characters; each field ends with CRLF.
//
// A field value is built from segments, each starting with the blank where the line may fold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mail/mail_address.h"

namespace estampo {

using HeaderSegments = std::vector<std::string>;

// "Name:" followed by the segments, a line break put before a segment that would pass the limit.
std::string FoldHeader(std::string_view name, const HeaderSegments& segments);

// The UTF-8 text as Q encoded-words of at most 66 characters, never splitting a character.
std::vector<std::string> EncodeWords(std::string_view utf8);

// Free text (a subject): as it stands when it is plain printable ASCII, else encoded-words.
HeaderSegments UnstructuredSegments(std::string_view text);

// A list of addresses separated by commas, display names quoted or encoded as needed.
HeaderSegments AddressListSegments(const std::vector<MailAddress>& addresses);

// A file name parameter of a MIME part header: `attribute="name"` for a plain ASCII name, else
// the RFC 2231 form (split into numbered sections when long). The segments end without ";".
HeaderSegments FileNameParameter(std::string_view attribute, std::string_view name);

// A file name parameter written with RFC 2047 words inside the quotes when not plain ASCII.
HeaderSegments EncodedWordParameter(std::string_view attribute, std::string_view name);

}  // namespace estampo
