// What the sender needs to reach the mail server, as read from the "Mail" settings (Host, Port,
// UseTLS, Login, Password) plus the installation's choices on certificates and time-outs.
#pragma once

#include <string>

namespace estampo {

// The stored UseTLS values.
enum class TlsMode {
  kNone = 0,                 // plain connection
  kImplicit = 1,             // TLS from the first byte (smtps)
  kStartTlsRequired = 2,     // plain connection upgraded by STARTTLS, or no mail
  kStartTlsWhenOffered = 3,  // upgraded when the server offers STARTTLS
};

// A stored value outside 0 to 3 (-1 when none was chosen) means a plain connection.
TlsMode TlsModeFromSetting(int useTls);

struct SmtpSettings {
  std::string host;
  int port = 0;  // 0: the usual port of the mode (465 for implicit TLS, else 25)
  TlsMode tls = TlsMode::kNone;
  std::string login;  // no authentication when empty
  std::string password;
  // Server certificates are checked against the system's authorities (or caFile when set)
  // unless the installation turns this off.
  bool verifyCertificate = true;
  std::string caFile;
  // Limits that keep a silent server from holding the program: reaching the server up to a
  // working session (TLS and login included), then each wait for a reply or for the transfer to
  // move on.
  int connectTimeoutSeconds = 30;
  int responseTimeoutSeconds = 60;
};

}  // namespace estampo
