// Sends a mail through an SMTP server with libcurl: one connection that greets the server,
// secures it as the TLS mode asks, logs in when a login is set, hands the envelope (the sender
// and every recipient, blind copies included) and uploads the composed message.
//
// The outcome tells at which stage a failure happened: reaching the server (connection, TLS,
// login) or sending (sender, recipients, message). A failure before the server was asked for
// anything (no server configured) counts as a connection failure; a message that cannot be built
// (no recipient, a bad sender address, an unreadable attachment) as a sending failure.
#pragma once

#include <string>

#include "mail/mail_message.h"
#include "mail/smtp_settings.h"

namespace estampo {

enum class SmtpStage { kNone, kConnection, kSending };

struct SmtpResult {
  SmtpStage failedAt = SmtpStage::kNone;
  std::string detail;  // French explanation, with the server's reply or curl's text when known

  bool Sent() const { return failedAt == SmtpStage::kNone; }
  // What the user is shown: "Le message a été envoyé.", "Echec de la connexion : ..." or
  // "Erreur lors de l'envoi : ...".
  std::string UserMessage() const;
};

// Blocks until the mail is sent or has failed; the time-outs of the settings bound every wait.
SmtpResult SendMail(const SmtpSettings& settings, const MailMessage& message);

// Reaches the server as a sending would (greeting, TLS as the mode asks, login when one is set),
// asks it for a NOOP and leaves. On success the detail holds the server's greeting and its last
// reply; a failure is a connection failure explained as for a sending.
SmtpResult CheckSmtpConnection(const SmtpSettings& settings);

}  // namespace estampo
