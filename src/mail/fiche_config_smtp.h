// The SMTP configuration window ("Configuration du SMTP"): the connection (server, port, TLS mode)
// and the identification (login, password, sender address and name) of section "Mail" at the
// level the job names, each group with its lock box and take-over button, plus an overall lock
// box and take-over. The hub and the mail form create it, hand it Agence, the settings database
// file and Utilisateur, and show it modally.
//
// Each group is displayed and saved by the level and lock policy (settings_group.h): a group an
// upper level locks is shown disabled and "Valider" writes nothing of it. Lock boxes ask before
// deleting the rows their lock makes unused; the overall box follows the two group boxes (checked
// when both are) and drives them. Box states reach the settings only through "Valider", which
// saves and closes; "Annuler" closes without saving.
//
// "Valider" checks the port first: a port that is not an integer is reported and nothing is
// written, the window staying open, so that no half of a group is stored. "Tester la connexion"
// reaches the server with the values shown and says what it answered.
//
// Errors are shown as "TFicheConfigSmtp::FormActivate : ", "TFicheConfigSMTP::LectureConnexion : ",
// "TFicheConfigSMTP::LectureIdentification : " or "TFicheConfigSmtp::Valider : " followed by the
// message.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "mail/smtp_settings.h"
#include "settings/settings_group.h"
#include "settings/settings_store.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace estampo {

inline constexpr const char* kConfigSmtpCaption = "Configuration du SMTP";

class TFicheConfigSmtp : public QDialog {
  Q_OBJECT

 public:
  TFicheConfigSmtp(QWidget* owner, SettingsStore& store);

  // Handed over before the window is shown.
  void SetInputs(const std::string& agence, const std::string& database,
                 const std::string& utilisateur);
  // The installation file whose [Mail] options the connection test applies.
  void SetInstallationFile(const std::string& path) { installationFile_ = path; }
  std::string Details() const;

  SettingsLevel Level() const { return {agence_, utilisateur_}; }
  bool ConnexionLocked() const { return connexionLocked_; }
  bool IdentificationLocked() const { return identificationLocked_; }

  // The controls' actions.
  void btnValiderClick();
  void btnTesterConnexionClick();
  void btnReprendreConfigClick();
  void btnReprendreConnexionClick();
  void btnReprendreIdentificationClick();
  // The settings the connection test uses: the values shown, the installation's options.
  SmtpSettings ShownServer() const;

  QCheckBox* cbBloquerConfig;
  QPushButton* btnReprendreConfig;
  QCheckBox* cbBloquerConnexion;
  QPushButton* btnReprendreConnexion;
  QLineEdit* edtHote;
  QLineEdit* edtPort;
  QComboBox* cmbTls;
  QCheckBox* cbBloquerIdentification;
  QPushButton* btnReprendreIdentification;
  QLineEdit* edtLogin;
  QLineEdit* edtMotDePasse;
  QLineEdit* edtExpediteurMail;
  QLineEdit* edtExpediteurNom;
  QPushButton* btnTesterConnexion;
  QPushButton* btnValider;
  QPushButton* btnFermer;

 protected:
  bool event(QEvent* e) override;

 private:
  void FormActivate();
  // Display a group as `level` shows it; the database is open around them.
  void LectureConnexion(const SettingsLevel& level);
  void LectureIdentification(const SettingsLevel& level);
  std::vector<QWidget*> ConnexionControls() const;
  std::vector<QWidget*> IdentificationControls() const;
  // A group box's actions: checked asks and deletes, unchecked clears the overall box.
  void GroupBoxToggled(QCheckBox* box, bool checked);
  void ConfigBoxToggled(bool checked);
  void Save(std::int32_t port);

  SettingsStore& store_;
  std::string agence_;
  std::string database_;
  std::string utilisateur_;
  std::string installationFile_;
  bool connexionLocked_ = false;
  bool identificationLocked_ = false;
  bool activated_ = false;
};

}  // namespace estampo
