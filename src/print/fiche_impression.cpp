/*
 * The print manager window builds its widgets in code, forwards every action to the manager object
 * it owns, and shows the manager's report in an embedded preview. Actions run through Guarded,
 * which disables the window while the action runs, turns any std::exception into an error message
 * shown once the window is enabled again, and so keeps a failed action from leaving the window
 * disabled. The manager is activated on the window's activation or show until it reports itself
 * activated, and the printer choice is passed on and remembered once, when the dialog closes.
 */
#include "print/fiche_impression.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <exception>
#include <optional>

#include "mail/fiche_send_mail.h"
#include "mail/mail_configuration_windows.h"
#include "platform/dialogs.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/window_details.h"
#include "print/fiche_choix_export.h"
#include "report/ui/report_preview.h"
#include "report/ui/report_ui.h"

namespace estampo {
namespace {

// The window disabled for a long operation (under the wait cursor when asked), then enabled
// and in front.
class BusyWindow {
 public:
  // Disabling in the constructor and enabling in the destructor ties the window's state to a
  // scope, so the window is enabled again even when an exception leaves the work.
  BusyWindow(QWidget* window, bool waitCursor) : window_(window), waitCursor_(waitCursor) {
    window_->setEnabled(false);
    if (waitCursor_) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  // The cursor is restored first; raise and activateWindow then bring the window back in front of
  // any window the action opened.
  ~BusyWindow() {
    if (waitCursor_) QApplication::restoreOverrideCursor();
    window_->setEnabled(true);
    window_->raise();
    window_->activateWindow();
  }

 private:
  QWidget* window_;
  bool waitCursor_;
};

// Every option box starts ticked; SetInputs later sets each one from the job, but only when the
// job has document items.
QCheckBox* OptionBox(const char* caption, const char* name, QWidget* parent) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  box->setChecked(true);
  return box;
}

QPushButton* Button(const char* caption, const char* name, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

}  // namespace

TFicheImpression::TFicheImpression(QWidget* owner, SettingsStore& store,
                                   const std::optional<InstallationPaths>& installation,
                                   std::vector<std::string> printers)
    : QDialog(owner), manager_(store, installation, std::move(printers)) {
  setObjectName("FicheImpression");
  // A top-level window with only a title and a close button, although it is a QDialog.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  lblMode = new QLabel(this);
  lblMode->setObjectName("lblMode");
  QFont bold = lblMode->font();
  bold.setBold(true);
  lblMode->setFont(bold);
  lblOrientation = new QLabel(this);
  lblOrientation->setObjectName("lblOrientation");
  lblOrientation->setAlignment(Qt::AlignRight);
  lblTitre = new QLabel(this);
  lblTitre->setObjectName("lblTitre");
  lblTitre->setAlignment(Qt::AlignCenter);
  frxPreview = new TReportPreview(this);
  frxPreview->setObjectName("frxPreview");
  // The report draws into this preview except while Aperçu shows it elsewhere.
  SetPreview(manager_.Report(), frxPreview);

  auto* lblImprimante = new QLabel("Imprimante : ", this);
  lblImprimante->setObjectName("lblImprimante");
  cbbImprimante = new QComboBox(this);
  cbbImprimante->setObjectName("cbbImprimante");
  cbbImprimante->setEditable(false);
  cbbImprimante->setMinimumWidth(260);
  for (const std::string& name : manager_.Printers()) {
    cbbImprimante->addItem(QString::fromStdString(name));
  }
  // No printer is selected at first; FormActivate selects the one the manager restores.
  cbbImprimante->setCurrentIndex(-1);
  // activated is emitted only on the person's choice, not on setCurrentIndex from code, so
  // restoring a printer does not select it again.
  connect(cbbImprimante, &QComboBox::activated, this,
          [this](int index) { manager_.SelectPrinter(index); });

  chkCroquis = OptionBox(" Afficher Croquis", "chkCroquis", this);
  chkDimensions = OptionBox("Afficher les dimensions", "chkDimensions", this);
  chkFournisseurs = OptionBox("Afficher les fournisseurs", "chkFournisseurs", this);
  chkUw = OptionBox("Afficher UW", "chkUw", this);
  // Each box is paired with its option; the handler reads the box's state after the click, so the
  // option gets the new state.
  const std::pair<QCheckBox*, DisplayOption> options[] = {
      {chkCroquis, DisplayOption::Croquis},
      {chkDimensions, DisplayOption::Dimensions},
      {chkFournisseurs, DisplayOption::Fournisseurs},
      {chkUw, DisplayOption::Uw}};
  // clicked, not toggled: setting a box from the job runs no action.
  for (const auto& entry : options) {
    // Named copies: clang 14 (the fuzz build's compiler) cannot capture structured bindings.
    QCheckBox* box = entry.first;
    const DisplayOption option = entry.second;
    connect(box, &QCheckBox::clicked, this, [this, box, option] { OptionClick(option, box); });
  }

  btnApercu = Button("Aperçu", "btnApercu", this);
  btnImprimer = Button("Imprimer", "btnImprimer", this);
  btnMail = Button("Mail", "btnMail", this);
  btnExporter = Button("Exporter", "btnExporter", this);
  btnFermer = Button("Fermer", "btnFermer", this);
  connect(btnApercu, &QPushButton::clicked, this, &TFicheImpression::btnApercuClick);
  connect(btnImprimer, &QPushButton::clicked, this, &TFicheImpression::btnImprimerClick);
  connect(btnMail, &QPushButton::clicked, this, &TFicheImpression::btnMailClick);
  connect(btnExporter, &QPushButton::clicked, this, &TFicheImpression::btnExporterClick);
  // Fermer accepts the dialog; done() then runs the close query before the dialog closes.
  connect(btnFermer, &QPushButton::clicked, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(lblMode);
  top->addStretch();
  top->addWidget(lblTitre);
  top->addStretch();
  top->addWidget(lblOrientation);
  auto* printer = new QHBoxLayout;
  printer->addWidget(lblImprimante);
  printer->addWidget(cbbImprimante);
  printer->addStretch();
  for (QCheckBox* box : {chkCroquis, chkDimensions, chkFournisseurs, chkUw}) {
    printer->addWidget(box);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnApercu);
  buttons->addWidget(btnImprimer);
  buttons->addWidget(btnMail);
  buttons->addWidget(btnExporter);
  buttons->addStretch();
  buttons->addWidget(btnFermer);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(frxPreview, 1);
  layout->addLayout(printer);
  layout->addLayout(buttons);
  // The window is fixed at 1000 × 760 pixels, and the preview takes all the stretch (factor 1)
  // between the rows of labels and controls.
  setFixedSize(1000, 760);

  // The manager calls this during Mail, while Guarded keeps this window disabled; this window and
  // store are captured by reference, so both must outlive the manager's use of the callback.
  manager_.openMailForm = [this, &store](const MailFormInputs& inputs) {
    TFicheSendMail form(this, store);
    // A window owned by the disabled print manager starts disabled; the form is the one window
    // the person works in meanwhile.
    form.setEnabled(true);
    form.SetInputs(inputs);
    form.SetInstallationFile(manager_.installationFile);
    ConnectConfigurationWindows(form, store, manager_.installationFile);
    // RunModal returns when the form closes, which lets MailDocument delete the PDF right after.
    RunModal(form, form.Details());
  };
}

void TFicheImpression::SetVersion(const std::string& version) {
  setWindowTitle(QString::fromStdString("Gestionnaire d'impression - " + version));
}

// The job's settings reach the boxes only when it has document items; otherwise the boxes keep
// their states.
void TFicheImpression::SetInputs(const PrintManagerInputs& inputs) {
  manager_.SetInputs(inputs);
  lblMode->setText(QString::fromStdString(inputs.mode));
  if (inputs.documentItems) {
    const Job& job = inputs.job;
    lblOrientation->setText(QString::fromStdString("Mise en page : " + job.orientation));
    chkFournisseurs->setChecked(job.nomFournisseur);
    chkCroquis->setChecked(job.croquis);
    chkDimensions->setChecked(job.dimensions);
    chkUw->setChecked(job.uw);
  }
  UpdateTitle();
}

// Type "Devis", sub-type "Client" and price label "TTC" give "Devis - Client - TTC"; with an empty
// type the title starts with " - ", and outside document mode it stays empty.
void TFicheImpression::UpdateTitle() {
  const PrintManagerInputs& in = manager_.Inputs();
  std::string title;
  if (in.mode == kModeDocument && in.documentItems) {
    if (!in.job.typeDocument.empty()) title = in.job.typeDocument;
    if (!in.job.typeSousDocument.empty()) title += " - " + in.job.typeSousDocument;
    if (!in.priceModeLabel.empty()) title += " - " + in.priceModeLabel;
  }
  lblTitre->setText(QString::fromStdString(title));
}

// The document fields are written empty when the job has no document items; "pages" is the page
// count of the report as last prepared.
std::string TFicheImpression::Details() const {
  WindowDetails d;
  const PrintManagerInputs& in = manager_.Inputs();
  const Job& job = in.job;
  const bool items = in.documentItems;
  d.Add("job", in.jobPath).Add("mode", in.mode).Add("agence", job.agence);
  d.Add("utilisateur", job.utilisateur).Add("rights", job.rights).Add("xml", job.xmlPath);
  d.Add("attachments", job.attachments);
  d.Add("typeDocument", items ? job.typeDocument : "");
  d.Add("typeSousDocument", items ? job.typeSousDocument : "");
  d.Add("priceMode", in.priceModeLabel).Add("orientation", items ? job.orientation : "");
  d.AddFlag("chkFournisseurs", chkFournisseurs->isChecked());
  d.AddFlag("chkCroquis", chkCroquis->isChecked());
  d.AddFlag("chkDimensions", chkDimensions->isChecked()).AddFlag("chkUw", chkUw->isChecked());
  d.Add("pages", std::to_string(manager_.Report().PreparedPageCount()));
  return d.Text();
}

template <typename Work>
void TFicheImpression::Guarded(const char* operation, Busy busy, Work&& work) {
  // Collects the message with the operation's name, for example "TFicheImpression::btnMailClick :
  // " followed by the exception's text.
  std::string error;
  {
    std::optional<BusyWindow> wait;
    if (busy != Busy::No) wait.emplace(this, busy == Busy::WithWaitCursor);
    try {
      // Only std::exception is caught; anything else propagates, after BusyWindow has enabled the
      // window again.
      work();
    } catch (const std::exception& e) {
      error = std::string("TFicheImpression::") + operation + " : " + e.what();
    }
  }
  // Shown once the window is back, without the wait cursor.
  if (!error.empty()) AppDialogs().Error(kPrintMessageTitle, error);
}

// The base class handles the event first; focus then goes to Aperçu on every activation or show,
// while FormActivate runs only while the manager is not yet activated.
bool TFicheImpression::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show) {
    const bool result = QDialog::event(e);
    btnApercu->setFocus();
    if (!manager_.Activated()) FormActivate();
    return result;
  }
  return QDialog::event(e);
}

void TFicheImpression::FormActivate() {
  Guarded("FormActivate", Busy::WithWaitCursor, [this] {
    const std::optional<Assembly> assembly =
        manager_.Activate(chkDimensions->isChecked(), chkFournisseurs->isChecked());
    if (assembly) ShowAssembly(*assembly);
  });
  // The printer restored before a later step failed is still the one selected.
  cbbImprimante->setCurrentIndex(manager_.SelectedPrinter());
  // Reports the title and details after each activation attempt, whether it succeeded or not.
  AppDialogs().WindowShown(windowTitle().toStdString(), Details());
}

// An empty mode label or an absent orientation keeps what SetInputs wrote; the hide flags work
// both ways, showing the widgets again when they are false.
void TFicheImpression::ShowAssembly(const Assembly& assembly) {
  if (!assembly.modeLabel.empty()) lblMode->setText(QString::fromStdString(assembly.modeLabel));
  if (assembly.orientation) {
    lblOrientation->setText(QString::fromStdString("Mise en page : " + *assembly.orientation));
  }
  lblOrientation->setVisible(!assembly.hideOrientation);
  for (QCheckBox* box : {chkCroquis, chkDimensions, chkFournisseurs, chkUw}) {
    box->setVisible(!assembly.hideOptions);
  }
}

void TFicheImpression::btnApercuClick() {
  Guarded("btnApercuClick", Busy::Disabled, [this] {
    TReport& report = manager_.Report();
    // The report is detached from the embedded preview while it is prepared and shown elsewhere,
    // and attached again afterwards; if something throws in between, it stays detached.
    SetPreview(report, nullptr);
    report.PrepareReport();
    ShowPreparedReport(report);
    SetPreview(report, frxPreview);
  });
}

void TFicheImpression::btnImprimerClick() {
  // An empty combo text means no printer is chosen: the person is told, and nothing is printed or
  // disabled.
  if (cbbImprimante->currentText().isEmpty()) {
    AppDialogs().Info(kPrintMessageTitle, kMsgChoosePrinter);
    return;
  }
  Guarded("btnImprimerClick", Busy::Disabled, [this] {
    // The combo's selection is passed to the manager again right before printing.
    manager_.SelectPrinter(cbbImprimante->currentIndex());
    manager_.Print();
  });
}

void TFicheImpression::btnExporterClick() {
  ExportChoice choice;
  {
    // The dialog lives in its own scope, so it is destroyed before the export runs; its choice is
    // copied out first.
    TFicheChoixExport dialog(this);
    RunModal(dialog, "");
    choice = dialog.Choice();
  }
  // A kNone choice also goes through Guarded and the manager.
  Guarded("btnExporterClick", Busy::Disabled, [this, &choice] { manager_.Export(choice); });
}

void TFicheImpression::btnMailClick() {
  Guarded("btnMailClick", Busy::Disabled,
          [this] { manager_.Mail(chkCroquis->isChecked(), chkUw->isChecked()); });
}

void TFicheImpression::OptionClick(DisplayOption option, QCheckBox* box) {
  // Indexed by the enum's value, so the order must follow DisplayOption (Croquis, Uw,
  // Fournisseurs, Dimensions); for example, Fournisseurs, value 2, gives "chkFournisseursClick".
  const char* names[] = {"chkCroquisClick", "chkUwClick", "chkFournisseursClick",
                         "chkDimensionsClick"};
  Guarded(names[static_cast<int>(option)], Busy::Disabled,
          [this, option, box] { manager_.ApplyOption(option, box->isChecked()); });
}

void TFicheImpression::wheelEvent(QWheelEvent* e) {
  // A downward turn scrolls by -20 and any other turn, a purely horizontal one included, by +20,
  // whatever the turn's size; the pointer's position is mapped into the preview's coordinates.
  const int delta = e->angleDelta().y() < 0 ? -20 : 20;
  frxPreview->MouseWheelScroll(delta, e->modifiers(),
                               frxPreview->mapFromGlobal(e->globalPosition().toPoint()), false);
  e->accept();
}

void TFicheImpression::FormCloseQuery() {
  // The combo's index is passed on outside Guarded; only RememberPrinter is guarded, with Busy::No
  // because the window is closing.
  manager_.SelectPrinter(cbbImprimante->currentIndex());
  Guarded("FormCloseQuery", Busy::No, [this] { manager_.RememberPrinter(); });
}

void TFicheImpression::done(int result) {
  // closing_ lets the close query run only once, even if done is called again, for example by
  // accept and then reject.
  if (!closing_) {
    closing_ = true;
    FormCloseQuery();
  }
  QDialog::done(result);
}

}  // namespace estampo
