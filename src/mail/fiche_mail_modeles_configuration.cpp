/*
 * Editor dialog for mail templates: the constructor builds the slot list, the body editor and two
 * buttons and wires them, and the opener calls SetInputs before showing it. The first show and
 * every slot change call LectureModele, which reads that slot into the editor through
 * ReadMailTemplate. Sauvegarder writes the editor's text to the selected slot through
 * SaveMailTemplate. The agency, database and user given to SetInputs pick which stored templates
 * are read and written.
 */
#include "mail/fiche_mail_modeles_configuration.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "mail/mail_template_slots.h"
#include "mail/mail_templates.h"
#include "platform/dialogs.h"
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

TFicheMailModelesConfiguration::TFicheMailModelesConfiguration(QWidget* owner, SettingsStore& store)
    : QDialog(owner), store_(store) {
  setObjectName("FicheMailModelesConfiguration");
  setWindowTitle(kMailModelesConfigurationCaption);
  cbbModele = NewTemplateSlotList(this);
  memoTexte = new QPlainTextEdit(this);
  memoTexte->setObjectName("memoTexte");
  btnValider = Button("Sauvegarder", "btnValider", this);
  btnFermer = Button("Fermer", "btnFermer", this);

  auto* fields = new QFormLayout;
  fields->addRow("Modèle :", cbbModele);
  fields->addRow("Inserer texte", memoTexte);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnValider);
  buttons->addWidget(btnFermer);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  resize(560, 400);

  // Changing the slot reads the new slot at once, so any unsaved text in the editor is dropped.
  connect(cbbModele, &QComboBox::currentIndexChanged, this, [this] { LectureModele(); });
  connect(btnValider, &QPushButton::clicked, this, [this] { btnValiderClick(); });
  connect(btnFermer, &QPushButton::clicked, this, &QDialog::reject);
}

void TFicheMailModelesConfiguration::SetInputs(const std::string& agence,
                                               const std::string& database,
                                               const std::string& utilisateur) {
  agence_ = agence;
  database_ = database;
  utilisateur_ = utilisateur;
}

std::string TFicheMailModelesConfiguration::Details() const {
  WindowDetails d;
  d.Add("agence", agence_).Add("database", database_).Add("utilisateur", utilisateur_);
  return d.Text();
}

void TFicheMailModelesConfiguration::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // activated_ limits the automatic read to the first show, so a later show keeps the editor's
  // text.
  if (activated_) return;
  activated_ = true;
  LectureModele();
}

void TFicheMailModelesConfiguration::LectureModele() {
  // Cleared first, so that no selection (index -1) or a failed read leaves an empty editor rather
  // than the previous slot's text.
  memoTexte->clear();
  const int slot = cbbModele->currentIndex();
  if (slot < 0) return;
  try {
    memoTexte->setPlainText(
        QString::fromStdString(ReadMailTemplate(store_, database_, agence_, utilisateur_, slot)));
  } catch (const std::exception& e) {
    AppDialogs().Error(kMessageTitle,
                       std::string("TFicheMailModelesConfiguration::LectureModele : ") + e.what());
  }
}

void TFicheMailModelesConfiguration::btnValiderClick() {
  // The combo index is the slot number given to SaveMailTemplate; -1 means nothing is selected,
  // and nothing is written.
  const int slot = cbbModele->currentIndex();
  if (slot < 0) {
    AppDialogs().Info(kMessageTitle, kMsgChooseSlot);
    return;
  }
  try {
    SaveMailTemplate(store_, database_, agence_, utilisateur_, slot,
                     memoTexte->toPlainText().toStdString());
    // Shown only when SaveMailTemplate returned without throwing.
    AppDialogs().Info(kMessageTitle, kMsgTemplateSaved);
  } catch (const std::exception& e) {
    AppDialogs().Error(
        kMessageTitle,
        std::string("TFicheMailModelesConfiguration::btnValiderClick : ") + e.what());
  }
}

}  // namespace estampo
