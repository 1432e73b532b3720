/*
 * Parses and checks mail addresses. ParseAddressList splits the text on commas or semicolons
 * outside quotes and angle brackets, ParseEntry separates an optional display name from an address
 * in "<...>", and AddressFault checks the address itself. The first bad entry throws EMailError
 * naming the entry and the reason, so a list yields all its addresses or none. IsValidAddress runs
 * the same check without throwing.
 */
#include "mail/mail_address.h"

#include <cstring>

#include "mail/mail_error.h"

namespace estampo {
namespace {

constexpr std::size_t kMaxLocalPart = 64;
constexpr std::size_t kMaxAddress = 254;

std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool IsAtext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

bool IsDotAtom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.') {
      // i is never 0 here because a leading dot was already rejected, so text[i - 1] exists and
      // ".." fails.
      if (text[i - 1] == '.') return false;
    } else if (!IsAtext(text[i])) {
      return false;
    }
  }
  return true;
}

bool IsDomainLabel(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
    return false;
  }
  for (char c : label) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool IsDomain(std::string_view domain) {
  // A bracketed literal only has its characters checked: hex digits, dots, colons and I, P, v, V.
  if (domain.size() > 2 && domain.front() == '[' && domain.back() == ']') {
    for (char c : domain.substr(1, domain.size() - 2)) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                      c == '.' || c == ':' || c == 'I' || c == 'P' || c == 'v' || c == 'V';
      if (!ok) return false;
    }
    return true;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = domain.find('.', start);
    // With no dot left, dot is npos and substr takes the rest; an empty label, as in "a..b" or
    // with a leading or trailing dot, fails.
    if (!IsDomainLabel(domain.substr(start, dot - start))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// The reason an address is not valid, or nullptr when it is.
const char* AddressFault(std::string_view address) {
  if (address.empty()) return "l'adresse est vide";
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return "il manque le « @ »";
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  if (local.size() > kMaxLocalPart || !IsDotAtom(local))
    return "la partie avant le « @ » est invalide";
  if (!IsDomain(domain)) return "le nom de domaine est invalide";
  // Length is checked last, so a long address with a bad part reports that part instead.
  if (address.size() > kMaxAddress) return "l'adresse est trop longue";
  return nullptr;
}

[[noreturn]] void Fail(std::string_view entry, std::string_view reason) {
  throw EMailError("adresse invalide « " + std::string(entry) + " » : " + std::string(reason));
}

// The display name before "<": quotes removed, backslash escapes inside quotes resolved.
std::string DisplayName(std::string_view text) {
  std::string name;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted && c == '\\' && i + 1 < text.size()) {
      // Inside quotes a backslash keeps the next character literally, so "\"A\\\"B\"" gives the
      // name A"B.
      name += text[++i];
    } else {
      name += c;
    }
  }
  return std::string(Trim(name));
}

MailAddress ParseEntry(std::string_view entry) {
  // Find "<" outside quotes.
  bool quoted = false;
  std::size_t open = std::string_view::npos;
  for (std::size_t i = 0; i < entry.size() && open == std::string_view::npos; ++i) {
    if (entry[i] == '\\' && quoted) {
      // Skips the escaped character, so an escaped quote does not end the quoted text.
      ++i;
    } else if (entry[i] == '"') {
      quoted = !quoted;
    } else if (entry[i] == '<' && !quoted) {
      open = i;
    }
  }
  MailAddress result;
  if (open == std::string_view::npos) {
    // Without "<" the whole entry, already trimmed by the caller, is the address and there is no
    // display name.
    result.address = std::string(entry);
  } else {
    const std::size_t close = entry.find('>', open);
    if (close == std::string_view::npos) Fail(entry, "il manque le « > »");
    // Anything but blanks after ">" is rejected.
    if (!Trim(entry.substr(close + 1)).empty()) Fail(entry, "texte inattendu après « > »");
    result.address = std::string(Trim(entry.substr(open + 1, close - open - 1)));
    result.name = DisplayName(entry.substr(0, open));
  }
  if (const char* fault = AddressFault(result.address)) Fail(entry, fault);
  return result;
}

}  // namespace

bool IsValidAddress(std::string_view address) { return AddressFault(address) == nullptr; }

std::vector<MailAddress> ParseAddressList(std::string_view text) {
  std::vector<MailAddress> list;
  bool quoted = false;
  bool angled = false;
  std::size_t start = 0;
  auto take = [&](std::size_t end) {
    const std::string_view entry = Trim(text.substr(start, end - start));
    if (!entry.empty()) list.push_back(ParseEntry(entry));
    start = end + 1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '<') {
      angled = true;
    } else if (c == '>') {
      angled = false;
    } else if ((c == ',' || c == ';') && !angled) {
      take(i);
    }
  }
  // A quote still open at the end throws before the last entry is parsed.
  if (quoted) Fail(Trim(text.substr(start)), "guillemet non fermé");
  take(text.size());
  return list;
}

}  // namespace estampo
