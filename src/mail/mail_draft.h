// The mail as the form holds it when "Envoyer" is pressed: the recipient, copy and blind copy
// fields as typed, the subject, the body and the attachment rows. Sending builds the message
// from the configured sender and the draft (empty attachment rows are left out, an empty copy
// field adds nobody) and hands it to the SMTP sender. An address field that cannot be read fails
// the sending, with the sender's message naming the bad entry.
#pragma once

#include <string>
#include <vector>

#include "mail/mail_message.h"
#include "mail/smtp_configuration.h"
#include "mail/smtp_sender.h"

namespace estampo {

struct MailDraft {
  std::string to;
  std::string cc;
  std::string bcc;
  std::string subject;
  std::string body;
  std::vector<std::string> attachments;
};

// Throws EMailError for an address field that cannot be read.
MailMessage BuildMessage(const MailAddress& sender, const MailDraft& draft);

// Blocks until the mail is sent or has failed (within the configuration's time-outs).
SmtpResult SendDraft(const SmtpConfiguration& configuration, const MailDraft& draft);

}  // namespace estampo
