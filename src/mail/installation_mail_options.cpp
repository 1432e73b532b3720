/*
 * Sets certificate verification from [Mail] VerifierCertificat, which defaults to on.
 */
#include "mail/installation_mail_options.h"

namespace estampo {

void ApplyInstallationMailOptions(const TIniFile& installation, SmtpSettings& settings) {
  settings.verifyCertificate = installation.ReadBool("Mail", "VerifierCertificat", true);
}

}  // namespace estampo
