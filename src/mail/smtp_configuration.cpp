/*
 * Assembles the SMTP settings and sender for an agency and user: the connection and identification
 * groups are each resolved by ReadEffectiveGroup inside one settings session, their values are
 * copied into SmtpConfiguration, and the installation file's mail options are applied last.
 */
#include "mail/smtp_configuration.h"

#include <variant>

#include "mail/installation_mail_options.h"
#include "platform/ini_file.h"
#include "settings/settings_group.h"
#include "settings/settings_session.h"

namespace estampo {
namespace {

const std::string& Text(const GroupValues& values, const char* cle) {
  // std::get throws std::bad_variant_access when the stored value is not of the asked type, so the
  // group definitions and these reads must agree on each key's type.
  return std::get<std::string>(values.at(cle));
}

std::int32_t Integer(const GroupValues& values, const char* cle) {
  return std::get<std::int32_t>(values.at(cle));
}

}  // namespace

std::string SmtpConfiguration::SenderText() const {
  return sender.name + " <" + sender.address + ">";
}

SmtpConfiguration ReadSmtpConfiguration(SettingsStore& store, const std::string& databasePath,
                                        const std::string& agence, const std::string& utilisateur,
                                        const std::string& installationFile) {
  SmtpConfiguration read;
  {
    const SettingsSession session(store, databasePath);
    const GroupValues connection =
        ReadEffectiveGroup(store, SmtpConnectionGroup(), agence, utilisateur).values;
    const GroupValues identification =
        ReadEffectiveGroup(store, SmtpIdentificationGroup(), agence, utilisateur).values;
    read.server.host = Text(connection, "Host");
    read.server.port = Integer(connection, "Port");
    read.server.tls = TlsModeFromSetting(Integer(connection, "UseTLS"));
    read.server.login = Text(identification, "Login");
    read.server.password = Text(identification, "Password");
    read.sender.address = Text(identification, "ExpediteurMail");
    read.sender.name = Text(identification, "ExpediteurNom");
  }
  ApplyInstallationMailOptions(TIniFile(installationFile), read.server);
  return read;
}

}  // namespace estampo
