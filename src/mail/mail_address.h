// Mail addresses as a person types them. An address list is split at "," and ";" outside quotes
// and angle brackets; each entry is a bare address ("a@b.fr"), an address in angle brackets with
// an optional display name before it ("Jean Dupont <j@b.fr>", "\"Dupont, Jean\" <j@b.fr>",
// "<j@b.fr>"). Blanks around entries and empty entries are ignored. The address itself must be a
// local part and a domain in plain ASCII: dot-separated atoms before the "@", dot-separated
// labels of letters, digits and hyphens (or a bracketed literal) after it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace estampo {

struct MailAddress {
  std::string address;  // "local@domain"
  std::string name;     // display name, UTF-8, may be empty
  bool operator==(const MailAddress&) const = default;
};

// The entries of a typed list, in order. Throws EMailError naming the first entry that cannot be
// parsed and why.
std::vector<MailAddress> ParseAddressList(std::string_view text);

// True when the text is a valid "local@domain" address as described above.
bool IsValidAddress(std::string_view address);

}  // namespace estampo
