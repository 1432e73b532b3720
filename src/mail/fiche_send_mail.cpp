/*
 * Mail form dialog: the constructor builds and wires the fields, the attachment list and the
 * buttons, and the opener hands the inputs over with SetInputs before showing it. The first show
 * calls FormActivate, which fills the recipient and subject and reads the SMTP configuration into
 * configuration_. Returning from the SMTP configuration or template windows calls FormActivate
 * again. Envoyer takes Draft() from the current fields and list rows and sends it with
 * configuration_, the form being disabled meanwhile by a Sending object.
 */
#include "mail/fiche_send_mail.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "job/installation_file.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/window_details.h"

namespace estampo {
namespace {

// Converts the UTF-8 std::string values into QString for the widgets.
QString Q(const std::string& text) { return QString::fromStdString(text); }

QLineEdit* Field(const char* name, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  return field;
}

QPushButton* Button(const char* caption, const char* name, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

// The wait cursor and the form disabled while the mail goes out: the sending blocks the
// event loop, and nothing may start a second one meanwhile.
class Sending {
 public:
  explicit Sending(QWidget* form) : form_(form) {
    form_->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  // The destructor runs when the try block in btnEnvoyerClick ends, whether SendDraft returns or
  // throws, so the cursor is restored and the form enabled before any message box appears.
  ~Sending() {
    QApplication::restoreOverrideCursor();
    form_->setEnabled(true);
  }

 private:
  QWidget* form_;
};

}  // namespace

TFicheSendMail::TFicheSendMail(QWidget* owner, SettingsStore& store)
    : QDialog(owner), store_(store), installationFile_(ExecutableFolder() + kInstallationFileName) {
  setObjectName("FicheSendMail");
  setWindowTitle(kMailFormCaption);
  // A dialog with a close box and no other title-bar button.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  edtDe = Field("edtDe", this);
  // Read-only because LectureConfiguration fills it from the configuration's sender.
  edtDe->setReadOnly(true);
  edtA = Field("edtA", this);
  edtCc = Field("edtCc", this);
  edtCci = Field("edtCci", this);
  edtObjet = Field("edtObjet", this);
  mmoCorps = new QPlainTextEdit(this);
  mmoCorps->setObjectName("mmoCorps");
  // Tab moves to the next control instead of typing a tab into the body.
  mmoCorps->setTabChangesFocus(true);
  lvPiecesJointes = new QTreeWidget(this);
  lvPiecesJointes->setObjectName("lvPiecesJointes");
  lvPiecesJointes->setColumnCount(1);
  lvPiecesJointes->setHeaderLabels({"Nom de la pièce"});
  lvPiecesJointes->setRootIsDecorated(false);
  lvPiecesJointes->setSelectionBehavior(QAbstractItemView::SelectRows);
  // One row at a time, so Supprimer removes exactly the selected attachment.
  lvPiecesJointes->setSelectionMode(QAbstractItemView::SingleSelection);
  lvPiecesJointes->setEditTriggers(QAbstractItemView::NoEditTriggers);

  btnAjouter = Button("Ajouter", "btnAjouter", this);
  btnSupprimer = Button("Supprimer", "btnSupprimer", this);
  btnConfigurationSmtp = Button("Configuration SMTP", "btnConfigurationSmtp", this);
  btnChoixModele = Button("Choix du modèle", "btnChoixModele", this);
  btnEnvoyer = Button("Envoyer", "btnEnvoyer", this);
  connect(btnAjouter, &QPushButton::clicked, this, &TFicheSendMail::btnAjouterClick);
  connect(btnSupprimer, &QPushButton::clicked, this, &TFicheSendMail::btnSupprimerClick);
  connect(btnConfigurationSmtp, &QPushButton::clicked, this,
          &TFicheSendMail::btnConfigurationSmtpClick);
  connect(btnChoixModele, &QPushButton::clicked, this, &TFicheSendMail::btnChoixModeleClick);
  connect(btnEnvoyer, &QPushButton::clicked, this, &TFicheSendMail::btnEnvoyerClick);
  // Enter in a field must not send the mail nor close the form.
  for (QPushButton* button :
       {btnAjouter, btnSupprimer, btnConfigurationSmtp, btnChoixModele, btnEnvoyer}) {
    button->setAutoDefault(false);
  }

  auto* grid = new QGridLayout;
  int row = 0;
  const auto addRow = [&](const char* caption, QWidget* field, Qt::Alignment align = {}) {
    auto* label = new QLabel(caption, this);
    label->setBuddy(field);
    grid->addWidget(label, row, 0, align);
    grid->addWidget(field, row, 1);
    ++row;
  };
  addRow("De : ", edtDe);
  addRow("A : ", edtA);
  addRow("Cc : ", edtCc);
  addRow("Cci :", edtCci);
  addRow("Objet :", edtObjet);
  addRow("Corps :", mmoCorps, Qt::AlignTop);
  auto* attachments = new QVBoxLayout;
  attachments->addWidget(lvPiecesJointes);
  auto* attachmentButtons = new QHBoxLayout;
  attachmentButtons->addWidget(btnAjouter);
  attachmentButtons->addWidget(btnSupprimer);
  attachmentButtons->addStretch();
  attachments->addLayout(attachmentButtons);
  auto* label = new QLabel("Pièce(s) jointe(s) :", this);
  grid->addWidget(label, row, 0, Qt::AlignTop);
  grid->addLayout(attachments, row, 1);
  // Rows 0 to 4 hold the five single-line fields, so row 5 is the body and row 6 the attachments;
  // extra height goes three parts to the body for one to the list.
  grid->setRowStretch(5, 3);
  grid->setRowStretch(6, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnConfigurationSmtp);
  buttons->addWidget(btnChoixModele);
  buttons->addStretch();
  buttons->addWidget(btnEnvoyer);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  resize(640, 600);
}

void TFicheSendMail::SetInputs(const MailFormInputs& inputs) {
  // inputs_ is rebuilt with an empty attachment list, and each handed path then goes through
  // AddAttachment, so the rows shown are whatever that method kept.
  inputs_ = MailFormInputs{inputs.agence,    inputs.databasePath, inputs.utilisateur,
                           inputs.recipient, inputs.subject,      {}};
  for (const std::string& path : inputs.attachments) inputs_.AddAttachment(path);
  // Cleared first, so a second SetInputs replaces the rows rather than adding to them.
  lvPiecesJointes->clear();
  for (const std::string& path : inputs_.attachments) AddAttachmentRow(path);
}

std::string TFicheSendMail::Details() const {
  WindowDetails d;
  d.Add("agence", inputs_.agence).Add("utilisateur", inputs_.utilisateur);
  d.Add("database", inputs_.databasePath).Add("recipient", inputs_.recipient);
  d.Add("subject", inputs_.subject).Add("attachments", inputs_.attachments);
  return d.Text();
}

void TFicheSendMail::AddAttachmentRow(const std::string& path) {
  auto* item = new QTreeWidgetItem(lvPiecesJointes, QStringList{Q(path)});
  // The tooltip repeats the full path for when the column is too narrow to show it.
  item->setToolTip(0, Q(path));
}

MailDraft TFicheSendMail::Draft() const {
  MailDraft draft;
  draft.to = edtA->text().toStdString();
  draft.cc = edtCc->text().toStdString();
  draft.bcc = edtCci->text().toStdString();
  draft.subject = edtObjet->text().toStdString();
  draft.body = mmoCorps->toPlainText().toStdString();
  // Attachments come from the list rows, not from inputs_, so Ajouter and Supprimer changes are
  // sent while Inputs() keeps what was handed over.
  for (int i = 0; i < lvPiecesJointes->topLevelItemCount(); ++i) {
    draft.attachments.push_back(lvPiecesJointes->topLevelItem(i)->text(0).toStdString());
  }
  return draft;
}

void TFicheSendMail::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Checked on every show, so a callback set or cleared between shows takes effect the next time
  // the form appears.
  btnConfigurationSmtp->setEnabled(static_cast<bool>(openSmtpConfiguration));
  btnChoixModele->setEnabled(static_cast<bool>(chooseTemplate));
  // activated_ makes only the first show fill the fields and read the configuration; showing the
  // form again keeps what the person typed.
  if (!activated_) {
    activated_ = true;
    FormActivate();
    edtA->setFocus();
  }
}

void TFicheSendMail::FormActivate() {
  // Overwrites A and Objet with the handed values; Cc, Cci, the body and the attachments are left
  // as they are.
  edtA->setText(Q(inputs_.recipient));
  edtObjet->setText(Q(inputs_.subject));
  LectureConfiguration();
}

void TFicheSendMail::LectureConfiguration() {
  try {
    // If ReadSmtpConfiguration throws, the assignment does not happen: configuration_ and the De
    // field keep their last values, and Envoyer then uses those.
    configuration_ = ReadSmtpConfiguration(store_, inputs_.databasePath, inputs_.agence,
                                           inputs_.utilisateur, installationFile_);
    edtDe->setText(Q(configuration_.SenderText()));
  } catch (const std::exception& e) {
    AppDialogs().Error(kMailFormCaption,
                       std::string("TFicheConfigMail::LectureConfiguration : ") + e.what());
  }
}

void TFicheSendMail::btnAjouterClick() {
  const std::optional<std::string> path = AppDialogs().OpenFile("Ajouter une pièce jointe", "", "");
  // A cancelled dialog (no value) or an empty path adds nothing; the same path can be added more
  // than once.
  if (path && !path->empty()) AddAttachmentRow(*path);
}

void TFicheSendMail::btnSupprimerClick() {
  const QList<QTreeWidgetItem*> selected = lvPiecesJointes->selectedItems();
  if (selected.isEmpty()) return;
  // Deleting the item removes its row from the tree widget.
  delete selected.front();
}

void TFicheSendMail::btnConfigurationSmtpClick() {
  if (!openSmtpConfiguration) return;
  // Runs modally; once it returns, FormActivate reads the possibly changed configuration again.
  openSmtpConfiguration(this, inputs_);
  FormActivate();
}

void TFicheSendMail::btnChoixModeleClick() {
  if (!chooseTemplate) return;
  const std::string text = chooseTemplate(this, inputs_);
  // An empty result, as after a cancel, keeps the current body; a chosen text replaces it whole.
  if (!text.empty()) mmoCorps->setPlainText(Q(text));
  FormActivate();
}

void TFicheSendMail::btnEnvoyerClick() {
  SmtpResult result;
  try {
    const Sending sending(this);
    // The draft is taken at the moment of the click, with the configuration last read.
    result = SendDraft(configuration_, Draft());
  } catch (const std::exception& e) {
    AppDialogs().Error(kMailFormCaption,
                       std::string("TFicheSendMail::btnEnvoyerClick : ") + e.what());
    return;
  }
  // A failed delivery comes back in the result rather than as an exception and is shown as an
  // error with the result's own message.
  if (result.Sent()) {
    AppDialogs().Info(kMailFormCaption, result.UserMessage());
  } else {
    AppDialogs().Error(kMailFormCaption, result.UserMessage());
  }
}

}  // namespace estampo
