/*
 * Lists the envelope recipients of a message, keeping the first spelling of each address and
 * dropping later ones that differ only in letter case.
 */
#include "mail/mail_message.h"

#include <algorithm>
#include <cctype>

namespace estampo {
namespace {

bool SameAddress(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::vector<std::string> EnvelopeRecipients(const MailMessage& message) {
  std::vector<std::string> recipients;
  for (const auto* list : {&message.to, &message.cc, &message.bcc}) {
    for (const MailAddress& a : *list) {
      const bool seen =
          std::any_of(recipients.begin(), recipients.end(),
                      [&](const std::string& r) { return SameAddress(r, a.address); });
      if (!seen) recipients.push_back(a.address);
    }
  }
  return recipients;
}

}  // namespace estampo
