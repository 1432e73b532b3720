// The mail choices an installation makes in its installation file (Estampo.ini), section
// [Mail]: VerifierCertificat=0 turns off the verification of the mail server's certificate,
// which is on when the key is absent or holds any other integer.
#pragma once

#include "mail/smtp_settings.h"
#include "platform/ini_file.h"

namespace estampo {

void ApplyInstallationMailOptions(const TIniFile& installation, SmtpSettings& settings);

}  // namespace estampo
