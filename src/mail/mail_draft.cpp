/*
 * Turns the form's typed draft into a message and sends it, reporting an unreadable address field
 * as a sending failure rather than an exception.
 */
#include "mail/mail_draft.h"

#include "mail/mail_error.h"

namespace estampo {

MailMessage BuildMessage(const MailAddress& sender, const MailDraft& draft) {
  MailMessage message;
  message.from = sender;
  message.to = ParseAddressList(draft.to);
  message.cc = ParseAddressList(draft.cc);
  message.bcc = ParseAddressList(draft.bcc);
  message.subject = draft.subject;
  message.body = draft.body;
  for (const std::string& path : draft.attachments) {
    if (!path.empty()) message.attachments.push_back(path);
  }
  return message;
}

SmtpResult SendDraft(const SmtpConfiguration& configuration, const MailDraft& draft) {
  MailMessage message;
  // An EMailError from parsing becomes a kSending result here, so a bad address reaches the caller
  // in the same form as a failure of the exchange itself.
  try {
    message = BuildMessage(configuration.sender, draft);
  } catch (const EMailError& error) {
    return SmtpResult{SmtpStage::kSending, error.what()};
  }
  return SendMail(configuration.server, message);
}

}  // namespace estampo
