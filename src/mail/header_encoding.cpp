/*
 * Each public builder turns a value into segments that start with a blank, and FoldHeader joins
 * them after "Name:", breaking the line before any segment but the first that would pass 76
 * columns. Text that needs encoding goes through EncodeWords, which cuts the UTF-8 at character
 * boundaries into Q encoded-words; other text is kept, cut at blanks, or quoted. File names use
 * percent-encoding or encoded-words inside quotes.
 */
#include "mail/header_encoding.h"

#include <cassert>
#include <cstring>

namespace estampo {
namespace {

constexpr std::size_t kLineLimit = 76;
constexpr std::size_t kMaxWord = 66;
constexpr std::string_view kWordStart = "=?UTF-8?Q?";
constexpr std::string_view kWordEnd = "?=";
constexpr std::size_t kMaxSection = 50;
constexpr char kHex[] = "0123456789ABCDEF";

void AppendHex(std::string& out, char prefix, unsigned char byte) {
  out += prefix;
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsPlainAscii(std::string_view text) {
  for (char c : text) {
    // Tab and any byte outside 0x20 to 0x7E fail here, whether char is signed or not.
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

bool IsAtext(char c) {
  return IsAlnum(c) || (c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

// Text that cannot stand as it is in a header: non-ASCII or control characters, something a
// reader would take for an encoded-word, or a word too long to fold.
bool NeedsWords(std::string_view text) {
  if (!IsPlainAscii(text) || text.find("=?") != std::string_view::npos) return true;
  std::size_t run = 0;
  for (char c : text) {
    run = c == ' ' ? 0 : run + 1;
    // A run of more than 64 non-blank characters (76 minus 12) counts as too long to fold and
    // forces encoded-words, which can be cut anywhere.
    if (run > kLineLimit - 12) return true;
  }
  return false;
}

// The byte length of the UTF-8 character starting at text[i]; 1 for a stray byte.
std::size_t CharLength(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // Below 0xC0 (ASCII or a stray continuation byte) gives 1, 0xC0 to 0xDF gives 2, 0xE0 to 0xEF
  // gives 3, 0xF0 to 0xF7 gives 4; capped at the bytes left, so a cut-off sequence is never read
  // past the end.
  std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
  return std::min(n, text.size() - i);
}

// Q encoding restricted to the characters allowed in every place an encoded-word may stand.
std::string QEncode(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    // For example "é" (bytes C3 A9) becomes "=C3=A9", "a b" becomes "a_b", and "_" itself becomes
    // "=5F", so a decoded '_' can only mean a blank.
    if (IsAlnum(c) || c == '!' || c == '*' || c == '+' || c == '-' || c == '/') {
      out += c;
    } else if (c == ' ') {
      out += '_';
    } else {
      AppendHex(out, '=', static_cast<unsigned char>(c));
    }
  }
  return out;
}

// Plain ASCII text cut before each blank that follows a non-blank: "a  b" gives "a " and " b",
// so that unfolding gives the text back.
HeaderSegments SplitAtBlanks(std::string_view text) {
  // The first segment starts with the blank after "Name:", so every segment begins at its own fold
  // point.
  HeaderSegments segments{" "};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && text[i] == ' ' && i + 1 < text.size() && text[i + 1] != ' ') {
      segments.emplace_back();
    }
    segments.back() += text[i];
  }
  return segments;
}

HeaderSegments WordSegments(std::string_view text) {
  HeaderSegments segments;
  for (std::string& word : EncodeWords(text)) segments.push_back(" " + word);
  return segments;
}

std::string QuotedString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

HeaderSegments PhraseSegments(std::string_view name) {
  if (name.empty()) return {};
  if (NeedsWords(name)) return WordSegments(name);
  // A double blank or any character outside atext makes it a quoted string instead, as "Dupont,
  // Jean" gives "\"Dupont, Jean\"".
  bool atoms = name.find("  ") == std::string_view::npos;
  for (char c : name) atoms = atoms && (c == ' ' || IsAtext(c));
  if (atoms) return SplitAtBlanks(name);
  return {" " + QuotedString(name)};
}

// RFC 2231 value characters: everything else is written %XX.
bool IsAttributeChar(char c) {
  return IsAlnum(c) || (c != '\0' && std::strchr("!#$&+-.^_`|~", c) != nullptr);
}

}  // namespace

std::string FoldHeader(std::string_view name, const HeaderSegments& segments) {
  std::string out(name);
  out += ':';
  std::size_t column = out.size();
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // Never before the first segment, so it stays on the "Name:" line however long; the break is
    // CRLF alone because the next segment brings its own blank.
    if (i > 0 && column + segments[i].size() > kLineLimit) {
      out += "\r\n";
      column = 0;
    }
    out += segments[i];
    column += segments[i].size();
  }
  return out + "\r\n";
}

std::vector<std::string> EncodeWords(std::string_view utf8) {
  // 66 minus 10 for "=?UTF-8?Q?" and 2 for "?=" leaves 54 encoded characters per word.
  constexpr std::size_t kRoom = kMaxWord - kWordStart.size() - kWordEnd.size();
  std::vector<std::string> words;
  std::string encoded;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = CharLength(utf8, i);
    const std::string piece = QEncode(utf8.substr(i, n));
    // A character's encoding is never split: with 50 characters held, a 6-character "=C3=A9"
    // starts a new word instead.
    if (!encoded.empty() && encoded.size() + piece.size() > kRoom) {
      words.push_back(std::string(kWordStart) + encoded + std::string(kWordEnd));
      encoded.clear();
    }
    encoded += piece;
    i += n;
  }
  if (!encoded.empty()) words.push_back(std::string(kWordStart) + encoded + std::string(kWordEnd));
  for ([[maybe_unused]] const std::string& word : words) assert(word.size() <= kMaxWord);
  return words;
}

HeaderSegments UnstructuredSegments(std::string_view text) {
  if (text.empty()) return {};
  return NeedsWords(text) ? WordSegments(text) : SplitAtBlanks(text);
}

HeaderSegments AddressListSegments(const std::vector<MailAddress>& addresses) {
  HeaderSegments segments;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const MailAddress& a = addresses[i];
    HeaderSegments phrase = PhraseSegments(a.name);
    segments.insert(segments.end(), phrase.begin(), phrase.end());
    // A display name puts the address in angle brackets; the comma goes onto the last segment of
    // every entry but the last.
    segments.push_back(phrase.empty() ? " " + a.address : " <" + a.address + ">");
    if (i + 1 < addresses.size()) segments.back() += ',';
  }
  return segments;
}

HeaderSegments FileNameParameter(std::string_view attribute, std::string_view name) {
  const std::string attr(attribute);
  if (IsPlainAscii(name)) return {" " + attr + "=" + QuotedString(name)};
  std::string encoded;
  for (char c : name) {
    if (IsAttributeChar(c)) {
      encoded += c;
    } else {
      AppendHex(encoded, '%', static_cast<unsigned char>(c));
    }
  }
  const std::string whole = " " + attr + "*=UTF-8''" + encoded;
  // The extra 1 keeps room for the ";" that follows when another parameter comes after it.
  if (whole.size() + 1 <= kLineLimit) return {whole};
  // Numbered sections, never cutting a %XX triplet.
  HeaderSegments segments;
  std::size_t start = 0;
  while (start < encoded.size()) {
    std::size_t end = std::min(encoded.size(), start + kMaxSection);
    if (end < encoded.size()) {
      // Pulls the cut back before a %XX triplet: if encoded[49] is '%' the section ends at 49, if
      // encoded[48] is '%' at 48, so every section starts on a whole character code.
      if (encoded[end - 1] == '%')
        end -= 1;
      else if (encoded[end - 2] == '%')
        end -= 2;
    }
    const std::size_t index = segments.size();
    std::string segment = " " + attr + "*" + std::to_string(index) + "*=";
    // Only section 0 carries the charset prefix, and every section but the last ends with ";".
    if (index == 0) segment += "UTF-8''";
    segment += encoded.substr(start, end - start);
    if (end < encoded.size()) segment += ';';
    segments.push_back(segment);
    start = end;
  }
  return segments;
}

HeaderSegments EncodedWordParameter(std::string_view attribute, std::string_view name) {
  if (IsPlainAscii(name)) return {" " + std::string(attribute) + "=" + QuotedString(name)};
  HeaderSegments segments = WordSegments(name);
  // The first word loses its own leading blank to follow `attr="`, and the closing quote goes
  // after the last word, so the quoted value spans all the folded words.
  segments.front() = " " + std::string(attribute) + "=\"" + segments.front().substr(1);
  segments.back() += '"';
  return segments;
}

}  // namespace estampo
