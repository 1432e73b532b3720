/*
 * Implements the print configuration window. The constructor builds and wires the controls, and
 * the first Show or WindowActivate event runs FormActivate, which fills the title list and reads
 * the first title. From then on LectureBDD and Save move one title's group between the fields and
 * the settings store. shownTitle_ names the title the fields hold, and locked_ tells whether an
 * upper level imposes that group. Both are reset by ClearGroup and set again by each read. A read
 * may use any level, but every save uses the window's own Level(), and done saves before any
 * close.
 */
#include "config/fiche_config_print.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <exception>

#include "config/template_titles.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/window_details.h"
#include "settings/settings_lock.h"
#include "settings/settings_session.h"
#include "settings/stored_line_breaks.h"

namespace estampo {
namespace {

constexpr const char* kMessageTitle = "Estampo";
constexpr const char* kLogoFilter = "Images (*.png *.jpg *.jpeg *.bmp *.gif);;Tous (*)";

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

template <typename Control>
Control* Named(Control* control, const char* name) {
  control->setObjectName(name);
  return control;
}

QGroupBox* Group(const char* caption, QLayout* layout, QWidget* parent) {
  auto* box = new QGroupBox(caption, parent);
  box->setLayout(layout);
  return box;
}

// Throws std::out_of_range when the key is absent and std::bad_variant_access when the value is
// not text; inside LectureBDD both end as a shown read error.
std::string Text(const GroupValues& values, const char* cle) {
  return std::get<std::string>(values.at(cle));
}

void ShowError(const char* operation, const std::exception& e) {
  AppDialogs().Error(kMessageTitle,
                     std::string("TFicheConfigPrint::") + operation + " : " + e.what());
}

}  // namespace

// Calls the hook before the list opens, so the fields are saved while their title is still the
// selected one.
void TDropDownComboBox::showPopup() {
  if (OnDropDown) OnDropDown();
  QComboBox::showPopup();
}

TFicheConfigPrint::TFicheConfigPrint(QWidget* owner, SettingsStore& store)
    : QDialog(owner), store_(store) {
  setObjectName("FicheConfigPrint");
  setWindowTitle(kConfigPrintCaption);
  cbbTitre = Named(new TDropDownComboBox(this), "cbbTitre");
  rbPortrait = Named(new QRadioButton("Portrait", this), "rbPortrait");
  rbPaysage = Named(new QRadioButton("Paysage", this), "rbPaysage");
  edtRepertoireLogo = Named(new QLineEdit(this), "edtRepertoireLogo");
  btnOuvrirLogo = Named(new QPushButton("...", this), "btnOuvrirLogo");
  imgLogo = Named(new QLabel(this), "imgLogo");
  imgLogo->setFixedSize(200, 80);
  imgLogo->setAlignment(Qt::AlignCenter);
  imgLogo->setFrameShape(QFrame::StyledPanel);
  memoCGV = Named(new QPlainTextEdit(this), "memoCGV");
  memoQCM = Named(new QPlainTextEdit(this), "memoQCM");
  edtPiedDePage1 = Named(new QLineEdit(this), "edtPiedDePage1");
  memoPiedDePage2 = Named(new QPlainTextEdit(this), "memoPiedDePage2");
  edtDebutDeLigne = Named(new QLineEdit(this), "edtDebutDeLigne");
  edtFinDeLigne = Named(new QLineEdit(this), "edtFinDeLigne");
  cbBloquerConfig = Named(new QCheckBox("Bloquer la configuration", this), "cbBloquerConfig");
  btnReprendreConfig =
      Named(new QPushButton("Reprendre la configuration", this), "btnReprendreConfig");
  btnFermer = Named(new QPushButton("Fermer", this), "btnFermer");
  // Hidden until FormActivate, which knows the level, decides which of the two to show.
  cbBloquerConfig->hide();
  btnReprendreConfig->hide();
  for (QPlainTextEdit* memo : {memoCGV, memoQCM, memoPiedDePage2}) memo->setMaximumHeight(90);

  auto* titre = new QFormLayout;
  titre->addRow("Titre", cbbTitre);
  auto* orientation = new QHBoxLayout;
  orientation->addWidget(rbPortrait);
  orientation->addWidget(rbPaysage);
  auto* logoPath = new QHBoxLayout;
  logoPath->addWidget(new QLabel("Chemin :", this));
  logoPath->addWidget(edtRepertoireLogo, 1);
  logoPath->addWidget(btnOuvrirLogo);
  auto* logo = new QVBoxLayout;
  logo->addLayout(logoPath);
  logo->addWidget(imgLogo);
  auto* cgv = new QFormLayout;
  cgv->addRow("Texte : ", memoCGV);
  auto* qcm = new QFormLayout;
  qcm->addRow("Texte : ", memoQCM);
  auto* pied = new QFormLayout;
  pied->addRow("Pied de page 1 : ", edtPiedDePage1);
  pied->addRow("Pied de page 2 : ", memoPiedDePage2);
  auto* lignes = new QFormLayout;
  lignes->addRow("Début :", edtDebutDeLigne);
  lignes->addRow("Fin :", edtFinDeLigne);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cbBloquerConfig);
  buttons->addWidget(btnReprendreConfig);
  buttons->addStretch();
  buttons->addWidget(btnFermer);

  auto* left = new QVBoxLayout;
  left->addLayout(titre);
  left->addWidget(Group("Orientation", orientation, this));
  left->addWidget(Group("Logo", logo, this));
  left->addWidget(Group("Lignes", lignes, this));
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(Group("CGV", cgv, this));
  right->addWidget(Group("QCM", qcm, this));
  right->addWidget(Group("Pied", pied, this));
  auto* columns = new QHBoxLayout;
  columns->addLayout(left, 2);
  columns->addLayout(right, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addLayout(buttons);

  cbbTitre->OnDropDown = [this] { cbbTitreDropDown(); };
  connect(cbbTitre, &QComboBox::currentIndexChanged, this, [this] { cbbTitreChange(); });
  connect(btnOuvrirLogo, &QPushButton::clicked, this, [this] { btnOuvrirLogoClick(); });
  connect(btnReprendreConfig, &QPushButton::clicked, this, [this] { btnReprendreConfigClick(); });
  connect(cbBloquerConfig, &QCheckBox::clicked, this,
          [this](bool checked) { cbBloquerConfigClick(checked); });
  connect(btnFermer, &QPushButton::clicked, this, &QDialog::accept);
}

void TFicheConfigPrint::SetInputs(const std::string& agence, const std::string& database,
                                  const std::string& utilisateur,
                                  const std::string& documentsFolder) {
  agence_ = agence;
  database_ = database;
  utilisateur_ = utilisateur;
  documents_ = documentsFolder;
}

std::string TFicheConfigPrint::Details() const {
  WindowDetails d;
  d.Add("agence", agence_).Add("database", database_);
  d.Add("documents", documents_).Add("utilisateur", utilisateur_);
  return d.Text();
}

// The base handling runs first; activated_ limits FormActivate to the first Show or
// WindowActivate, so returning to the window does not refill the list.
bool TFicheConfigPrint::event(QEvent* e) {
  const bool result = QDialog::event(e);
  if ((e->type() == QEvent::WindowActivate || e->type() == QEvent::Show) && !activated_) {
    FormActivate();
  }
  return result;
}

void TFicheConfigPrint::FormActivate() {
  activated_ = true;
  // Taking over needs a level above this one, which exists only when an agency or a user is set;
  // the lock is offered only at a level without a user.
  btnReprendreConfig->setVisible(!agence_.empty() || !utilisateur_.empty());
  cbBloquerConfig->setVisible(utilisateur_.empty());
  {
    // Without the blocker, filling the list would fire cbbTitreChange, which would save the empty
    // fields under the still empty shownTitle_ before anything was read.
    const QSignalBlocker quiet(cbbTitre);
    for (const std::string& title : TemplateTitles(documents_)) cbbTitre->addItem(Q(title));
    // With no title folder the index is -1, so Title() is empty and the read below uses an empty
    // title.
    cbbTitre->setCurrentIndex(cbbTitre->count() > 0 ? 0 : -1);
  }
  LectureBDD(Level());
}

std::string TFicheConfigPrint::Title() const { return S(cbbTitre->currentText()); }

void TFicheConfigPrint::cbbTitreDropDown() { Save(shownTitle_); }

void TFicheConfigPrint::cbbTitreChange() {
  // Saved again even when the list was opened: the fields may have changed since.
  Save(shownTitle_);
  // The index has already moved, so the save above went to the title being left: going from A to B
  // saves the fields under A, then shows B.
  LectureBDD(Level());
}

void TFicheConfigPrint::ClearGroup() {
  for (QLineEdit* edit : {edtRepertoireLogo, edtPiedDePage1, edtDebutDeLigne, edtFinDeLigne}) {
    edit->clear();
  }
  for (QPlainTextEdit* memo : {memoCGV, memoQCM, memoPiedDePage2}) memo->clear();
  imgLogo->clear();
  const QSignalBlocker quiet(cbBloquerConfig);
  cbBloquerConfig->setChecked(false);
  locked_ = false;
}

void TFicheConfigPrint::LectureBDD(const SettingsLevel& level) {
  // Clearing first leaves the text fields empty and the group unlocked when nothing is stored for
  // it.
  ClearGroup();
  shownTitle_ = Title();
  try {
    const SettingsGroup group = PrintConfigurationGroup(shownTitle_);
    ShowGroup(
        WithOpenSettings(store_, database_, [&] { return DisplayGroup(store_, group, level); }));
  } catch (const std::exception& e) {
    ShowError("LectureBDD", e);
  }
}

void TFicheConfigPrint::ShowGroup(const GroupDisplay& shown) {
  // locked_ is set even when nothing is shown, so Save still refuses a locked group.
  locked_ = shown.locked;
  // A group nobody configured stays editable at this level, whatever title came before.
  for (QWidget* control : GroupControls()) control->setEnabled(!shown.locked);
  // The text fields then stay as ClearGroup left them, and the orientation keeps its previous
  // choice.
  if (!shown.shown) return;
  // Any orientation other than "Paysage", an empty one included, checks Portrait.
  const GroupValues& v = shown.values;
  (Text(v, "Orientation") == "Paysage" ? rbPaysage : rbPortrait)->setChecked(true);
  {
    const QSignalBlocker quiet(cbBloquerConfig);
    cbBloquerConfig->setChecked(shown.lockChecked);
  }
  edtRepertoireLogo->setText(Q(Text(v, "Logo")));
  // ShowLogo gets the stored path as it is, so a path to a missing file stays in the field with no
  // picture.
  ShowLogo(Text(v, "Logo"));
  // Memos pass through ShownLineBreaks here and through StoredLineBreaks in FieldsGroup;
  // single-line fields are taken as stored.
  memoCGV->setPlainText(Q(ShownLineBreaks(Text(v, "CGV"))));
  memoQCM->setPlainText(Q(ShownLineBreaks(Text(v, "QCM"))));
  memoPiedDePage2->setPlainText(Q(ShownLineBreaks(Text(v, "PiedDePage2"))));
  edtPiedDePage1->setText(Q(Text(v, "PiedDePage1")));
  edtDebutDeLigne->setText(Q(Text(v, "DebutLigne")));
  edtFinDeLigne->setText(Q(Text(v, "FinLigne")));
}

// Writes under the same keys that ShowGroup reads, so a saved group can be shown again; the lock
// state and the lock box travel with it.
GroupDisplay TFicheConfigPrint::FieldsGroup() const {
  GroupDisplay fields;
  fields.locked = locked_;
  fields.lockChecked = cbBloquerConfig->isChecked();
  GroupValues& v = fields.values;
  v["Orientation"] = std::string(rbPaysage->isChecked() ? "Paysage" : "Portrait");
  v["Logo"] = S(edtRepertoireLogo->text());
  v["CGV"] = StoredLineBreaks(S(memoCGV->toPlainText()));
  v["QCM"] = StoredLineBreaks(S(memoQCM->toPlainText()));
  v["PiedDePage1"] = S(edtPiedDePage1->text());
  v["PiedDePage2"] = StoredLineBreaks(S(memoPiedDePage2->toPlainText()));
  v["DebutLigne"] = S(edtDebutDeLigne->text());
  v["FinLigne"] = S(edtFinDeLigne->text());
  return fields;
}

// At close the selection and shownTitle_ agree, since every change of selection reads the new
// title.
bool TFicheConfigPrint::EcritureBDD() { return Save(Title()); }

bool TFicheConfigPrint::Save(const std::string& title) {
  // A locked group is neither saved nor an error, so closing goes on.
  if (locked_) return true;
  try {
    // The group is saved at Level(), whatever level it was shown from; that is how taking over
    // copies the upper values to this level.
    const GroupDisplay fields = FieldsGroup();
    WithOpenSettings(store_, database_,
                     [&] { SaveGroup(store_, PrintConfigurationGroup(title), Level(), fields); });
    return true;
  } catch (const std::exception& e) {
    ShowError("EcritureBDD", e);
    return false;
  }
}

void TFicheConfigPrint::ShowLogo(const std::string& path) {
  imgLogo->clear();
  // Clearing first means an empty path, a missing file or a file Qt cannot load leaves the label
  // empty.
  if (path.empty() || !FileExists(path)) return;
  const QPixmap picture(Q(path));
  if (picture.isNull()) return;
  // Fits the picture into the 200 by 80 label while keeping its proportions: a 400 by 100 picture
  // shows at 200 by 50.
  imgLogo->setPixmap(
      picture.scaled(imgLogo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TFicheConfigPrint::btnOuvrirLogoClick() {
  // The dialog starts from the path in the field; a cancelled or empty answer leaves the field and
  // the picture as they were.
  const std::optional<std::string> path =
      AppDialogs().OpenFile("Logo", S(edtRepertoireLogo->text()), kLogoFilter);
  if (!path || path->empty()) return;
  edtRepertoireLogo->setText(Q(*path));
  ShowLogo(*path);
}

void TFicheConfigPrint::btnReprendreConfigClick() {
  // Shows the level above while the window keeps its own level, so closing saves those values
  // here; with no upper level, a default SettingsLevel is read.
  LectureBDD(UpperLevel(Level()).value_or(SettingsLevel{}));
}

void TFicheConfigPrint::cbBloquerConfigClick(bool checked) {
  if (!checked) return;
  if (AppDialogs().Question(kTitleLockConfiguration, kMsgLockWarning) != DialogAnswer::Yes) {
    // A refusal unchecks the box again, so the next save stores it unchecked.
    cbBloquerConfig->setChecked(false);
    return;
  }
  try {
    // Deletes what LockDeletion names for this title and agency; the checked box itself is stored
    // with the next save through FieldsGroup.
    DeleteForLock(store_, database_, LockDeletion(PrintConfigurationGroup(Title()), agence_));
  } catch (const std::exception& e) {
    // The lock action has no name of its own: the error is shown as it comes.
    AppDialogs().Error(kMessageTitle, e.what());
  }
}

std::vector<QWidget*> TFicheConfigPrint::GroupControls() const {
  // The lock box and the take-over button are included, so a group locked above can be neither
  // relocked nor taken over here.
  return {rbPortrait,      rbPaysage,     edtRepertoireLogo, btnOuvrirLogo,
          memoCGV,         memoQCM,       edtPiedDePage1,    memoPiedDePage2,
          edtDebutDeLigne, edtFinDeLigne, cbBloquerConfig,   btnReprendreConfig};
}

void TFicheConfigPrint::done(int result) {
  // A failed save keeps the window open, with the error already shown.
  if (!EcritureBDD()) return;
  QDialog::done(result);
}

}  // namespace estampo
