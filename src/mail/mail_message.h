// A mail as the user composed it: sender, the three recipient lists, subject, plain-text body and
// the files to attach. Texts are UTF-8. Blind copies receive the mail but never appear in it.
#pragma once

#include <string>
#include <vector>

#include "mail/mail_address.h"

namespace estampo {

struct MailMessage {
  MailAddress from;
  std::vector<MailAddress> to;
  std::vector<MailAddress> cc;
  std::vector<MailAddress> bcc;
  std::string subject;
  std::string body;
  std::vector<std::string> attachments;  // paths on disk; each is shown under its file name
};

// Every recipient of the envelope (To, Cc and Bcc), each address once whatever its letter case,
// in that order.
std::vector<std::string> EnvelopeRecipients(const MailMessage& message);

}  // namespace estampo
