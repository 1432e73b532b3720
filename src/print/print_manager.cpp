/*
 * Carries out the print manager's work apart from the window. The constructor installs the default
 * print and open actions. Activate builds an AssemblyJob from the job's inputs and keeps the
 * document type name, client mail and technical descriptions from the assembly. The printer
 * methods keep selected_ either as an index into printers_ or as -1. Print, Export and Mail all
 * act on the report held in doc_, as Activate last prepared it.
 */
#include "print/print_manager.h"

#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "platform/dialogs.h"
#include "platform/paths.h"
#include "print/document_export.h"
#include "print/document_mail.h"
#include "print/printer_choice.h"
#include "settings/settings_session.h"

namespace estampo {
namespace {

// The wait cursor while the report goes to the printer.
class WaitCursor {
 public:
  // The override cursor is set and restored only when the running application is a
  // QGuiApplication; with a plain QCoreApplication or none, qobject_cast yields null and nothing
  // happens.
  WaitCursor() : shown_(qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (shown_) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~WaitCursor() {
    if (shown_) QGuiApplication::restoreOverrideCursor();
  }

 private:
  bool shown_;
};

}  // namespace

PrintManager::PrintManager(SettingsStore& store,
                           const std::optional<InstallationPaths>& installation,
                           std::vector<std::string> printers)
    : store_(store),
      paths_(installation.value_or(InstallationPaths{})),
      printers_(std::move(printers)) {
  printReport = [](TReport& report) { report.Print(); };
  openFile = [](const std::string& entry) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(entry)));
  };
  // Both paths hang off the executable's folder, whatever the installation file gives; the mail
  // folder ends with a delimiter.
  mailFolder = ExecutableFolder() + kMailFolderName + kPathDelimiter;
  installationFile = ExecutableFolder() + kInstallationFileName;
  // The exported file is opened by the same action as a technical description.
  frxPDFExport.Opener = [this](const std::string& path) { openFile(path); };
}

std::optional<Assembly> PrintManager::Activate(bool dimensions, bool fournisseurs) {
  if (activated_) return std::nullopt;
  // Set first: an error of the road is reported once, not at every activation.
  activated_ = true;
  const Job& job = inputs_.job;
  AssemblyJob request;
  request.mode = inputs_.mode;
  request.agence = job.agence;
  request.utilisateur = job.utilisateur;
  request.xmlPath = job.xmlPath;
  // Without documentItems the type, sub-type and price mode stay empty in the request, so neither
  // special sub-type can be recognized.
  if (inputs_.documentItems) {
    request.typeDocument = job.typeDocument;
    request.typeSousDocument = job.typeSousDocument;
    request.priceModeLabel = inputs_.priceModeLabel;
  }
  request.documentsFolder = paths_.documentsFolder;
  request.reportsFolder = paths_.reportsFolder;
  request.dimensions = dimensions;
  request.fournisseurs = fournisseurs;
  // If AssembleReport throws, activated_ is already true and the three members below keep their
  // earlier values, so later calls return nothing.
  Assembly assembly = AssembleReport(doc_, store_, request, [this] { RestorePrinter(); });
  typeDocNom_ = assembly.data.typeDocNom;
  clientMail_ = assembly.data.clientMail;
  descriptions_ = assembly.data.technicalDescriptions;
  return assembly;
}

void PrintManager::SelectPrinter(int index) {
  // An index outside printers_ clears the selection; for example, index 5 with three printers
  // gives -1. A selected printer with an empty name leaves the report's printer as it was.
  selected_ = index >= 0 && index < static_cast<int>(printers_.size()) ? index : -1;
  if (selected_ >= 0 && !printers_[selected_].empty()) {
    Report().PrintOptions.Printer = printers_[selected_];
  }
}

void PrintManager::RestorePrinter() {
  const SettingsSession session(store_, paths_.settingsDatabase);
  const std::string remembered = store_.GetString(
      {inputs_.job.agence, inputs_.job.utilisateur, kSectionImpression, kKeyDerniereImprimante},
      "");
  // The report's printer is set by printing or by the person's choice, not here.
  selected_ = ChoosePrinter(printers_, remembered);
}

bool PrintManager::RemembersPrinter() const {
  return inputs_.mode == kModeDocument || inputs_.mode == kModeRapport;
}

void PrintManager::RememberPrinter() {
  // Nothing is written outside the DOCUMENT and RAPPORT modes, or when no printer is selected; the
  // stored name then keeps its earlier value.
  if (!RemembersPrinter()) return;
  const SettingsSession session(store_, paths_.settingsDatabase);
  if (selected_ >= 0) {
    store_.SetString(
        {inputs_.job.agence, inputs_.job.utilisateur, kSectionImpression, kKeyDerniereImprimante},
        printers_[selected_]);
  }
}

bool PrintManager::Print() {
  if (selected_ < 0 || printers_[selected_].empty()) {
    AppDialogs().Info(kPrintMessageTitle, kMsgChoosePrinter);
    return false;
  }
  Report().PrintOptions.Printer = printers_[selected_];
  // The question is asked only when the data listed technical descriptions; on Yes every entry is
  // opened in order before the report is sent.
  if (!descriptions_.empty() &&
      AppDialogs().Question(kPrintMessageTitle, kMsgPrintDescriptions) == DialogAnswer::Yes) {
    for (const std::string& entry : descriptions_) openFile(entry);
  }
  {
    // The scope restores the cursor as soon as printReport returns or throws.
    const WaitCursor wait;
    printReport(Report());
  }
  return true;
}

bool PrintManager::Export(const ExportChoice& choice) {
  return ExportDocument(Report(), frxPDFExport, frxCSVExport, choice);
}

std::string PrintManager::Mail(bool croquis, bool uw) {
  DocumentMail mail;
  mail.folder = IncludeTrailingDelimiter(mailFolder);
  mail.agence = inputs_.job.agence;
  mail.utilisateur = inputs_.job.utilisateur;
  if (inputs_.documentItems) mail.typeDocument = inputs_.job.typeDocument;
  mail.databasePath = paths_.settingsDatabase;
  mail.clientMail = clientMail_;
  mail.attachments = inputs_.job.attachments;
  mail.croquis = croquis;
  mail.uw = uw;
  return MailDocument(Report(), frxPDFExport, mail, openMailForm);
}

}  // namespace estampo
