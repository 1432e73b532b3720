// The mail form's two ways into the configuration: "Configuration SMTP" opens the SMTP
// configuration window and "Choix du modèle" the template picker, each modal over the form, for
// the form's agency, user and settings database.
#pragma once

#include <string>

#include "mail/fiche_send_mail.h"

namespace estampo {

// Sets the form's openSmtpConfiguration and chooseTemplate; installationFile is the one whose
// [Mail] options the connection test applies.
void ConnectConfigurationWindows(TFicheSendMail& form, SettingsStore& store,
                                 const std::string& installationFile);

}  // namespace estampo
