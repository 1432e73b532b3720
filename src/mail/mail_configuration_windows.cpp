/*
 * Fills the mail form's two callbacks so that each button builds its window on the spot, gives it
 * the form's current agency, database and user, and runs it modally; the picker's result goes back
 * to the form.
 */
#include "mail/mail_configuration_windows.h"

#include "mail/fiche_config_smtp.h"
#include "mail/fiche_mail_modeles.h"
#include "platform/qt/qt_dialogs.h"

namespace estampo {

void ConnectConfigurationWindows(TFicheSendMail& form, SettingsStore& store,
                                 const std::string& installationFile) {
  // store is captured by reference and must outlive the form; installationFile is copied into the
  // closure.
  form.openSmtpConfiguration = [&store, installationFile](QWidget* owner,
                                                          const MailFormInputs& in) {
    TFicheConfigSmtp window(owner, store);
    window.SetInputs(in.agence, in.databasePath, in.utilisateur);
    window.SetInstallationFile(installationFile);
    RunModal(window, window.Details());
  };
  form.chooseTemplate = [&store](QWidget* owner, const MailFormInputs& in) {
    TFicheMailModeles picker(owner, store);
    picker.SetInputs(in.agence, in.databasePath, in.utilisateur);
    RunModal(picker, picker.Details());
    return picker.Result();
  };
}

}  // namespace estampo
