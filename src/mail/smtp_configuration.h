// The SMTP configuration the mail form sends with, read from section "Mail" of the settings for
// an agency and user. The connection (Host, Port, UseTLS) and the identification (Login,
// Password, ExpediteurMail, ExpediteurNom) are read each at its own effective level, as their
// lock flags (BloquerConnexion, BloquerIdentificatio) decide; a group with nothing stored there
// (an absent UseTLS counting as unset) is read at that level's agency, then at the global level.
// The installation file's [Mail] options (certificate checking) complete the server settings.
#pragma once

#include <string>

#include "mail/mail_address.h"
#include "mail/smtp_settings.h"
#include "settings/settings_store.h"

namespace estampo {

inline constexpr const char* kSectionMail = "Mail";

struct SmtpConfiguration {
  SmtpSettings server;
  MailAddress sender;  // ExpediteurMail and ExpediteurNom, as stored

  // The sender field's text: "name <address>".
  std::string SenderText() const;
};

// Opens the settings database at databasePath, reads and closes it (also when a read fails);
// errors of the store are raised. installationFile may name a missing file (no [Mail] options).
SmtpConfiguration ReadSmtpConfiguration(SettingsStore& store, const std::string& databasePath,
                                        const std::string& agence, const std::string& utilisateur,
                                        const std::string& installationFile);

}  // namespace estampo
