// The mail form ("Envoi d'un mail"): the print manager opens it modally with the document's
// recipient, subject and attachments; the person edits the addresses, subject, body and
// attachments and sends as many times as they like. The SMTP configuration is read when the form
// is first shown and again after the SMTP configuration or the template choice closes, which
// also puts the recipient and subject handed over back in their fields; the body, copies and
// attachments keep the person's changes. A reading error shows
// "TFicheConfigMail::LectureConfiguration : " and the message. "Envoyer" sends under the wait
// cursor and shows "Le message a été envoyé.", "Echec de la connexion : ..." or
// "Erreur lors de l'envoi : ...". The work is in ReadSmtpConfiguration and SendDraft.
//
// The SMTP configuration and mail template windows are not the form's own: openSmtpConfiguration
// and chooseTemplate open them (the constructor sets them for the windows the program has; a
// test may replace them); while one is unset its button is disabled.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "mail/mail_draft.h"
#include "mail/mail_form_inputs.h"
#include "mail/smtp_configuration.h"
#include "settings/settings_store.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace estampo {

inline constexpr const char* kMailFormCaption = "Envoi d'un mail";

class TFicheSendMail : public QDialog {
  Q_OBJECT

 public:
  TFicheSendMail(QWidget* owner, SettingsStore& store);

  // Handed over before the form is shown.
  void SetInputs(const MailFormInputs& inputs);
  const MailFormInputs& Inputs() const { return inputs_; }
  // The installation file whose [Mail] options apply (Estampo.ini beside the executable).
  void SetInstallationFile(const std::string& path) { installationFile_ = path; }

  // The inputs handed over, one "name=value" per line, for the automation log.
  std::string Details() const;

  // Opens the SMTP configuration window modally over the form.
  std::function<void(QWidget* owner, const MailFormInputs& inputs)> openSmtpConfiguration;
  // Opens the template picker modally over the form; returns the chosen text, "" when the
  // person cancels.
  std::function<std::string(QWidget* owner, const MailFormInputs& inputs)> chooseTemplate;

  // The current fields as a draft, and the configuration last read.
  MailDraft Draft() const;
  const SmtpConfiguration& Configuration() const { return configuration_; }

  // The controls' actions, as their clicks run them.
  void btnAjouterClick();
  void btnSupprimerClick();
  void btnConfigurationSmtpClick();
  void btnChoixModeleClick();
  void btnEnvoyerClick();

  QLineEdit* edtDe;
  QLineEdit* edtA;
  QLineEdit* edtCc;
  QLineEdit* edtCci;
  QLineEdit* edtObjet;
  QPlainTextEdit* mmoCorps;
  QTreeWidget* lvPiecesJointes;
  QPushButton* btnAjouter;
  QPushButton* btnSupprimer;
  QPushButton* btnConfigurationSmtp;
  QPushButton* btnChoixModele;
  QPushButton* btnEnvoyer;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FormActivate();
  void LectureConfiguration();
  void AddAttachmentRow(const std::string& path);

  SettingsStore& store_;
  MailFormInputs inputs_;
  std::string installationFile_;
  SmtpConfiguration configuration_;
  bool activated_ = false;
};

}  // namespace estampo
