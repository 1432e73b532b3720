/*
 * Builds and drives the SMTP configuration dialog. At first activation it reads both groups at the
 * job's level; the take-over buttons reread them from the upper level. The lock boxes ask and then
 * delete through the lock policy. Valider checks the port, saves the unlocked groups and closes,
 * and the test button probes the server with the values shown. Each read sets connexionLocked_ and
 * identificationLocked_, and these decide what Save writes. Every settings access goes through
 * WithOpenSettings with the database file from SetInputs, so SetInputs must come before the window
 * is shown.
 */
#include "mail/fiche_config_smtp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <charconv>
#include <exception>

#include "job/installation_file.h"
#include "mail/installation_mail_options.h"
#include "mail/smtp_sender.h"
#include "platform/dialogs.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/text_conversion.h"
#include "platform/window_details.h"
#include "settings/settings_lock.h"
#include "settings/settings_session.h"

namespace estampo {
namespace {

constexpr const char* kMessageTitle = "Estampo";
// The item index is the stored UseTLS value. LectureConnexion selects item tls, and Save stores
// currentIndex, so this order must match the setting's numbering.
constexpr const char* kTlsItems[] = {"0 - No TLS Support", "1 - Use Implicit TLS",
                                     "2 - Use Require TLS", "3 - Use Explicit TLS"};

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Sets the Qt object name and hands the control back, so creation and naming fit in one
// expression.
template <typename Control>
Control* Named(Control* control, const char* name) {
  control->setObjectName(name);
  return control;
}

void ShowError(const std::string& prefix, const std::exception& e) {
  AppDialogs().Error(kMessageTitle, prefix + " : " + e.what());
}

// Blocks the box's signals so a change made by code does not run the toggled actions, which would
// ask questions and delete rows.
void SetSilently(QCheckBox* box, bool checked) {
  const QSignalBlocker quiet(box);
  box->setChecked(checked);
}

// An int32 needs at most 11 characters ("-2147483648"), so the 16-character buffer always holds
// the result.
std::string Decimal(std::int32_t value) {
  char text[16];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// values.at throws std::out_of_range for a missing key, and std::get throws
// std::bad_variant_access for a value of another type. The Lecture methods catch both as
// std::exception.
const std::string& Text(const GroupValues& values, const char* cle) {
  return std::get<std::string>(values.at(cle));
}

std::int32_t Integer(const GroupValues& values, const char* cle) {
  return std::get<std::int32_t>(values.at(cle));
}

// The window disabled under the wait cursor while the server is asked.
class Waiting {
 public:
  // The destructor restores the cursor and re-enables the window even when the wrapped call
  // throws.
  explicit Waiting(QWidget* window) : window_(window) {
    window_->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~Waiting() {
    QApplication::restoreOverrideCursor();
    window_->setEnabled(true);
  }

 private:
  QWidget* window_;
};

}  // namespace

// The installation file defaults to the one beside the executable; SetInstallationFile can replace
// it before a test.
TFicheConfigSmtp::TFicheConfigSmtp(QWidget* owner, SettingsStore& store)
    : QDialog(owner), store_(store), installationFile_(ExecutableFolder() + kInstallationFileName) {
  setObjectName("FicheConfigSmtp");
  setWindowTitle(kConfigSmtpCaption);
  cbBloquerConfig = Named(new QCheckBox("Bloquer la configuration", this), "cbBloquerConfig");
  btnReprendreConfig =
      Named(new QPushButton("Reprendre la configuration", this), "btnReprendreConfig");
  cbBloquerConnexion = Named(new QCheckBox("Bloquer la connexion", this), "cbBloquerConnexion");
  btnReprendreConnexion =
      Named(new QPushButton("Reprendre la configuration", this), "btnReprendreConnexion");
  edtHote = Named(new QLineEdit(this), "edtHote");
  edtPort = Named(new QLineEdit(this), "edtPort");
  cmbTls = Named(new QComboBox(this), "cmbTls");
  for (const char* item : kTlsItems) cmbTls->addItem(item);
  // With index -1 no TLS item is selected until a group is read.
  cmbTls->setCurrentIndex(-1);
  cbBloquerIdentification =
      Named(new QCheckBox("Bloquer l'identification", this), "cbBloquerIdentification");
  btnReprendreIdentification =
      Named(new QPushButton("Reprendre l'identification", this), "btnReprendreIdentification");
  edtLogin = Named(new QLineEdit(this), "edtLogin");
  edtMotDePasse = Named(new QLineEdit(this), "edtMotDePasse");
  edtMotDePasse->setEchoMode(QLineEdit::Password);
  edtExpediteurMail = Named(new QLineEdit(this), "edtExpediteurMail");
  edtExpediteurNom = Named(new QLineEdit(this), "edtExpediteurNom");
  btnTesterConnexion = Named(new QPushButton("Tester la connexion", this), "btnTesterConnexion");
  btnValider = Named(new QPushButton("Valider", this), "btnValider");
  btnValider->setDefault(true);
  btnFermer = Named(new QPushButton("Annuler", this), "btnFermer");
  // The lock boxes and take-over buttons start hidden; FormActivate shows them according to Agence
  // and Utilisateur.
  for (QWidget* hidden : std::initializer_list<QWidget*>{
           cbBloquerConfig, btnReprendreConfig, cbBloquerConnexion, btnReprendreConnexion,
           cbBloquerIdentification, btnReprendreIdentification}) {
    hidden->hide();
  }

  auto* connexionBoxes = new QHBoxLayout;
  connexionBoxes->addWidget(cbBloquerConnexion);
  connexionBoxes->addWidget(btnReprendreConnexion);
  auto* connexion = new QFormLayout;
  connexion->addRow(connexionBoxes);
  connexion->addRow("Hôte :", edtHote);
  connexion->addRow("Port :", edtPort);
  connexion->addRow("TLS :", cmbTls);
  connexion->addRow(btnTesterConnexion);
  auto* identificationBoxes = new QHBoxLayout;
  identificationBoxes->addWidget(cbBloquerIdentification);
  identificationBoxes->addWidget(btnReprendreIdentification);
  auto* identification = new QFormLayout;
  identification->addRow(identificationBoxes);
  identification->addRow("Login : ", edtLogin);
  identification->addRow("Mot de passe :", edtMotDePasse);
  identification->addRow("Expéditeur mail : ", edtExpediteurMail);
  identification->addRow("Expéditeur Nom :", edtExpediteurNom);
  auto* connexionGroup = new QGroupBox("Connexion", this);
  connexionGroup->setLayout(connexion);
  auto* identificationGroup = new QGroupBox("Identification", this);
  identificationGroup->setLayout(identification);
  auto* top = new QHBoxLayout;
  top->addWidget(cbBloquerConfig);
  top->addWidget(btnReprendreConfig);
  top->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnValider);
  buttons->addWidget(btnFermer);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(connexionGroup);
  layout->addWidget(identificationGroup);
  layout->addLayout(buttons);
  setMinimumWidth(460);

  // toggled also fires on setChecked from code, which is why code that only mirrors a state uses
  // SetSilently.
  connect(cbBloquerConfig, &QCheckBox::toggled, this, [this](bool on) { ConfigBoxToggled(on); });
  connect(cbBloquerConnexion, &QCheckBox::toggled, this,
          [this](bool on) { GroupBoxToggled(cbBloquerConnexion, on); });
  connect(cbBloquerIdentification, &QCheckBox::toggled, this,
          [this](bool on) { GroupBoxToggled(cbBloquerIdentification, on); });
  connect(btnReprendreConfig, &QPushButton::clicked, this, [this] { btnReprendreConfigClick(); });
  connect(btnReprendreConnexion, &QPushButton::clicked, this,
          [this] { btnReprendreConnexionClick(); });
  connect(btnReprendreIdentification, &QPushButton::clicked, this,
          [this] { btnReprendreIdentificationClick(); });
  connect(btnTesterConnexion, &QPushButton::clicked, this, [this] { btnTesterConnexionClick(); });
  connect(btnValider, &QPushButton::clicked, this, [this] { btnValiderClick(); });
  // Annuler rejects without touching the settings.
  connect(btnFermer, &QPushButton::clicked, this, &QDialog::reject);
}

void TFicheConfigSmtp::SetInputs(const std::string& agence, const std::string& database,
                                 const std::string& utilisateur) {
  agence_ = agence;
  database_ = database;
  utilisateur_ = utilisateur;
}

std::string TFicheConfigSmtp::Details() const {
  WindowDetails d;
  d.Add("agence", agence_).Add("database", database_).Add("utilisateur", utilisateur_);
  return d.Text();
}

// The base event runs first. FormActivate runs once, on the first Show or WindowActivate, guarded
// by activated_, which it sets itself.
bool TFicheConfigSmtp::event(QEvent* e) {
  const bool result = QDialog::event(e);
  if ((e->type() == QEvent::WindowActivate || e->type() == QEvent::Show) && !activated_) {
    FormActivate();
  }
  return result;
}

void TFicheConfigSmtp::FormActivate() {
  activated_ = true;
  // Example: with agence "A1" and utilisateur "", the buttons and the lock boxes are all visible.
  // With utilisateur "U", the buttons are visible and the lock boxes hidden. With both empty, the
  // buttons are hidden and the boxes visible.
  const bool takeOver = !agence_.empty() || !utilisateur_.empty();
  for (QWidget* button : {btnReprendreConfig, btnReprendreConnexion, btnReprendreIdentification}) {
    button->setVisible(takeOver);
  }
  for (QWidget* box : {cbBloquerConfig, cbBloquerConnexion, cbBloquerIdentification}) {
    box->setVisible(utilisateur_.empty());
  }
  try {
    // Both groups are read within one opening of the database.
    WithOpenSettings(store_, database_, [this] {
      LectureConnexion(Level());
      LectureIdentification(Level());
    });
  } catch (const std::exception& e) {
    ShowError("TFicheConfigSmtp::FormActivate", e);
  }
}

void TFicheConfigSmtp::LectureConnexion(const SettingsLevel& level) {
  // Fields, box and lock flag are reset before the read, so a failed or not-shown read leaves an
  // empty group rather than the previous values.
  edtHote->clear();
  edtPort->clear();
  cmbTls->setCurrentIndex(-1);
  SetSilently(cbBloquerConnexion, false);
  connexionLocked_ = false;
  try {
    const GroupDisplay shown = DisplayGroup(store_, SmtpConnectionGroup(), level);
    connexionLocked_ = shown.locked;
    // The group's controls, its lock box and take-over button included, are disabled when the read
    // reports the group locked.
    for (QWidget* control : ConnexionControls()) control->setEnabled(!shown.locked);
    // A group not shown keeps its cleared fields, with the enabled state just set.
    if (!shown.shown) return;
    edtHote->setText(Q(Text(shown.values, "Host")));
    edtPort->setText(Q(Decimal(Integer(shown.values, "Port"))));
    const std::int32_t tls = Integer(shown.values, "UseTLS");
    // A stored value out of range selects nothing. For example, 2 selects "2 - Use Require TLS",
    // while 7 or -1 leave the combo empty.
    cmbTls->setCurrentIndex(tls >= 0 && tls < cmbTls->count() ? tls : -1);
    SetSilently(cbBloquerConnexion, shown.lockChecked);
  } catch (const std::exception& e) {
    ShowError("TFicheConfigSMTP::LectureConnexion", e);
  }
}

void TFicheConfigSmtp::LectureIdentification(const SettingsLevel& level) {
  for (QLineEdit* edit : {edtLogin, edtMotDePasse, edtExpediteurMail, edtExpediteurNom}) {
    edit->clear();
  }
  SetSilently(cbBloquerIdentification, false);
  identificationLocked_ = false;
  try {
    // Same steps as the connection group: reset, read, enable by lock, then fill only when shown.
    const GroupDisplay shown = DisplayGroup(store_, SmtpIdentificationGroup(), level);
    identificationLocked_ = shown.locked;
    for (QWidget* control : IdentificationControls()) control->setEnabled(!shown.locked);
    if (!shown.shown) return;
    edtLogin->setText(Q(Text(shown.values, "Login")));
    edtMotDePasse->setText(Q(Text(shown.values, "Password")));
    edtExpediteurMail->setText(Q(Text(shown.values, "ExpediteurMail")));
    edtExpediteurNom->setText(Q(Text(shown.values, "ExpediteurNom")));
    SetSilently(cbBloquerIdentification, shown.lockChecked);
  } catch (const std::exception& e) {
    ShowError("TFicheConfigSMTP::LectureIdentification", e);
  }
}

std::vector<QWidget*> TFicheConfigSmtp::ConnexionControls() const {
  return {btnReprendreConnexion, cbBloquerConnexion, edtHote, edtPort, cmbTls};
}

std::vector<QWidget*> TFicheConfigSmtp::IdentificationControls() const {
  return {btnReprendreIdentification, cbBloquerIdentification, edtLogin, edtMotDePasse,
          edtExpediteurMail,          edtExpediteurNom};
}

void TFicheConfigSmtp::btnReprendreConfigClick() {
  // With no upper level, an empty SettingsLevel is read. Both groups are reloaded from that level
  // in one database opening, and nothing is stored until Valider.
  const SettingsLevel upper = UpperLevel(Level()).value_or(SettingsLevel{});
  try {
    WithOpenSettings(store_, database_, [&] {
      LectureConnexion(upper);
      LectureIdentification(upper);
    });
  } catch (const std::exception& e) {
    ShowError("TFicheConfigSmtp::btnReprendreConfigClick", e);
  }
}

// Reloads only the connection group from the upper level, leaving the identification fields as
// they are.
void TFicheConfigSmtp::btnReprendreConnexionClick() {
  try {
    WithOpenSettings(store_, database_,
                     [&] { LectureConnexion(UpperLevel(Level()).value_or(SettingsLevel{})); });
  } catch (const std::exception& e) {
    ShowError("TFicheConfigSMTP::LectureConnexion", e);
  }
}

void TFicheConfigSmtp::btnReprendreIdentificationClick() {
  try {
    WithOpenSettings(store_, database_,
                     [&] { LectureIdentification(UpperLevel(Level()).value_or(SettingsLevel{})); });
  } catch (const std::exception& e) {
    ShowError("TFicheConfigSMTP::LectureIdentification", e);
  }
}

// Unchecking a group box only clears the overall box, silently. Checking asks, deletes the rows of
// that group for Agence, and checks the overall box once both group boxes are checked.
void TFicheConfigSmtp::GroupBoxToggled(QCheckBox* box, bool checked) {
  const bool connexion = box == cbBloquerConnexion;
  if (!checked) {
    SetSilently(cbBloquerConfig, false);
    return;
  }
  const char* title = connexion ? kTitleLockConnection : kTitleLockIdentification;
  if (AppDialogs().Question(title, kMsgLockWarning) != DialogAnswer::Yes) {
    box->setChecked(false);  // runs the unchecked action
    return;
  }
  try {
    const SettingsGroup group = connexion ? SmtpConnectionGroup() : SmtpIdentificationGroup();
    DeleteForLock(store_, database_, LockDeletion(group, agence_));
  } catch (const std::exception& e) {
    // The lock action has no name of its own: the error is shown as it comes.
    AppDialogs().Error(kMessageTitle, e.what());
  }
  // Example: checking the connection box while the identification box is already checked marks the
  // overall box checked, without running its own action.
  const QCheckBox* other = connexion ? cbBloquerIdentification : cbBloquerConnexion;
  if (other->isChecked()) SetSilently(cbBloquerConfig, true);
}

// Unchecking the overall box unchecks both group boxes with their signals, and each then clears
// the overall box again silently. Checking asks once, deletes for both groups through
// SmtpLockDeletion, then checks both group boxes silently so they ask nothing more.
void TFicheConfigSmtp::ConfigBoxToggled(bool checked) {
  if (!checked) {
    cbBloquerConnexion->setChecked(false);
    cbBloquerIdentification->setChecked(false);
    return;
  }
  if (AppDialogs().Question(kTitleLockConfiguration, kMsgLockWarning) != DialogAnswer::Yes) {
    cbBloquerConfig->setChecked(false);  // runs the unchecked action
    return;
  }
  try {
    DeleteForLock(store_, database_, SmtpLockDeletion(agence_));
  } catch (const std::exception& e) {
    AppDialogs().Error(kMessageTitle, e.what());
  }
  SetSilently(cbBloquerConnexion, true);
  SetSilently(cbBloquerIdentification, true);
}

void TFicheConfigSmtp::btnValiderClick() {
  // A locked connection group keeps port 0, which Save never writes since it skips that group.
  std::int32_t port = 0;
  if (!connexionLocked_) {
    const std::string text = S(edtPort->text());
    const std::optional<std::int32_t> read = TryStrToInt(text);
    if (!read) {
      // Checked before anything is written: the window stays open with every field as typed.
      AppDialogs().Error(kMessageTitle,
                         "TFicheConfigSmtp::Valider : '" + text + "' is not a valid integer value");
      return;
    }
    port = *read;
  }
  try {
    WithOpenSettings(store_, database_, [&] { Save(port); });
  } catch (const std::exception& e) {
    ShowError("TFicheConfigSmtp::Valider", e);
  }
  accept();
}

// Each unlocked group is written whole at this window's level, together with its lock box state. A
// locked group is left as stored.
void TFicheConfigSmtp::Save(std::int32_t port) {
  if (!connexionLocked_) {
    GroupDisplay connexion{{}, false, cbBloquerConnexion->isChecked()};
    connexion.values["Host"] = S(edtHote->text());
    connexion.values["Port"] = port;
    // currentIndex is -1 when no item is selected, and -1 is then stored.
    connexion.values["UseTLS"] = static_cast<std::int32_t>(cmbTls->currentIndex());
    SaveGroup(store_, SmtpConnectionGroup(), Level(), connexion);
  }
  if (!identificationLocked_) {
    GroupDisplay identification{{}, false, cbBloquerIdentification->isChecked()};
    identification.values["Login"] = S(edtLogin->text());
    identification.values["Password"] = S(edtMotDePasse->text());
    identification.values["ExpediteurMail"] = S(edtExpediteurMail->text());
    identification.values["ExpediteurNom"] = S(edtExpediteurNom->text());
    SaveGroup(store_, SmtpIdentificationGroup(), Level(), identification);
  }
}

// An unreadable port becomes -1; the test button checks the port before calling this.
SmtpSettings TFicheConfigSmtp::ShownServer() const {
  SmtpSettings server;
  server.host = S(edtHote->text());
  server.port = TryStrToInt(S(edtPort->text())).value_or(-1);
  server.tls = TlsModeFromSetting(cmbTls->currentIndex());
  server.login = S(edtLogin->text());
  server.password = S(edtMotDePasse->text());
  ApplyInstallationMailOptions(TIniFile(installationFile_), server);
  return server;
}

void TFicheConfigSmtp::btnTesterConnexionClick() {
  // The port is checked first, so an invalid one is reported without reaching the server or
  // disabling the window.
  if (!TryStrToInt(S(edtPort->text()))) {
    AppDialogs().Info(kConfigSmtpCaption, "Echec de la connexion : le port « " +
                                              S(edtPort->text()) + " » est invalide");
    return;
  }
  SmtpResult result;
  {
    // The scope ends before the answer is shown, so the window is enabled and the cursor restored
    // while the message box is open.
    const Waiting wait(this);
    result = CheckSmtpConnection(ShownServer());
  }
  // On success the server's own reply is shown; otherwise the result's message for the user.
  AppDialogs().Info(kConfigSmtpCaption,
                    result.Sent() ? "Connexion réussie. Le serveur a répondu :\n" + result.detail
                                  : result.UserMessage());
}

}  // namespace estampo
