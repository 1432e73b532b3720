// The mail as the bytes an SMTP server receives: RFC 5322 headers (Date, From, To, Cc, Subject,
// Message-ID, MIME-Version) and a MIME body. Without attachments the body is one text/plain
// UTF-8 part in quoted-printable; with attachments it is multipart/mixed, the text first, then
// each file in base64 under its own name and the content type of its extension. Bcc is never
// written. Every line is 7-bit and ends with CRLF.
#pragma once

#include <ctime>
#include <string>

#include "mail/mail_message.h"

namespace estampo {

// Values fixed by a caller that needs the same bytes each time; left empty they are made anew.
struct ComposeOptions {
  std::time_t date = -1;  // -1: the current time
  std::string messageId;  // with its angle brackets
  std::string boundary;
};

// Throws EMailError when an attachment cannot be read.
std::string ComposeMessage(const MailMessage& message, const ComposeOptions& options = {});

// The local time in RFC 5322 form: "Tue, 14 May 2024 09:03:07 +0200".
std::string MailDate(std::time_t when);

}  // namespace estampo
