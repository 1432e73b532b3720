/*
 * Runs the mail template picker. The combo lists the template slots, and each change reads the
 * chosen slot's text from the settings database into the memo. Sélectionner keeps that text in
 * result_ and accepts. Configuration opens the template editor modally and then rereads the
 * current slot, so edits appear at once. SetInputs supplies Agence, the database and Utilisateur
 * and must come before the window is shown.
 */
#include "mail/fiche_mail_modeles.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "mail/fiche_mail_modeles_configuration.h"
#include "mail/mail_template_slots.h"
#include "mail/mail_templates.h"
#include "platform/dialogs.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/window_details.h"

namespace estampo {
namespace {

constexpr const char* kMessageTitle = "Estampo";

QPushButton* Button(const char* caption, const char* name, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

}  // namespace

TFicheMailModeles::TFicheMailModeles(QWidget* owner, SettingsStore& store)
    : QDialog(owner), store_(store) {
  setObjectName("FicheMailModeles");
  setWindowTitle(kMailModelesCaption);
  cbbModele = NewTemplateSlotList(this);
  memoTexte = new QPlainTextEdit(this);
  memoTexte->setObjectName("memoTexte");
  // The memo is disabled: it shows the slot's stored text, which is what Sélectionner returns.
  memoTexte->setEnabled(false);
  btnSelectionner = Button("Sélectionner", "btnSelectionner", this);
  btnAnnuler = Button("Annuler", "btnAnnuler", this);
  btnConfiguration = Button("Configuration", "btnConfiguration", this);

  auto* fields = new QFormLayout;
  fields->addRow("Modèle :", cbbModele);
  fields->addRow("Texte", memoTexte);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnConfiguration);
  buttons->addStretch();
  buttons->addWidget(btnSelectionner);
  buttons->addWidget(btnAnnuler);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  resize(520, 360);

  // Fires on every selection change, including ones made by code. The first read waits for
  // showEvent, since the inputs arrive after construction.
  connect(cbbModele, &QComboBox::currentIndexChanged, this, [this] { LectureModele(); });
  connect(btnSelectionner, &QPushButton::clicked, this, [this] { btnSelectionnerClick(); });
  connect(btnAnnuler, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnConfiguration, &QPushButton::clicked, this, [this] { btnConfigurationClick(); });
}

void TFicheMailModeles::SetInputs(const std::string& agence, const std::string& database,
                                  const std::string& utilisateur) {
  agence_ = agence;
  database_ = database;
  utilisateur_ = utilisateur;
}

std::string TFicheMailModeles::Details() const {
  WindowDetails d;
  d.Add("agence", agence_).Add("database", database_).Add("utilisateur", utilisateur_);
  return d.Text();
}

// Reads once on the first show; later shows keep the text already displayed.
void TFicheMailModeles::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (activated_) return;
  activated_ = true;
  LectureModele();
}

void TFicheMailModeles::LectureModele() {
  memoTexte->clear();
  // Index -1 means no slot is chosen, and the memo stays empty.
  const int slot = cbbModele->currentIndex();
  if (slot < 0) return;
  try {
    memoTexte->setPlainText(
        QString::fromStdString(ReadMailTemplate(store_, database_, agence_, utilisateur_, slot)));
  } catch (const std::exception& e) {
    AppDialogs().Error(kMessageTitle,
                       std::string("TFicheMailModeles::LectureModele : ") + e.what());
  }
}

void TFicheMailModeles::btnSelectionnerClick() {
  if (cbbModele->currentIndex() < 0) {
    AppDialogs().Info(kMessageTitle, kMsgChooseTemplate);
    return;
  }
  // result_ takes the memo text, which is empty if the last read failed, since LectureModele
  // clears it first.
  result_ = memoTexte->toPlainText().toStdString();
  accept();
}

void TFicheMailModeles::btnConfigurationClick() {
  TFicheMailModelesConfiguration editor(this, store_);
  editor.SetInputs(agence_, database_, utilisateur_);
  RunModal(editor, editor.Details());
  // Rereads after the editor closes, whatever its outcome.
  LectureModele();
}

}  // namespace estampo
