// What the print manager window does, apart from the window: the job's report assembled at the
// first activation, the printer remembered per agency and user, printing with the technical
// descriptions, the display options. Messages and questions go through the application's
// dialogs; errors of the settings store, the document data and the report are raised to the
// window, which reports them with the operation's name.
//
// The printer memory reads the string setting DerniereImprimante of section "Impression" at
// (agency, user) and selects that printer (see printer_choice.h); closing writes the selected
// printer there again in the modes "DOCUMENT" and "RAPPORT".
//
// "Exporter" and "Mail" write the report as last prepared through the manager's PDF and CSV
// filters (see document_export.h and document_mail.h); the mail form is shown by openMailForm.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "job/installation_file.h"
#include "job/print_manager_inputs.h"
#include "mail/mail_form_inputs.h"
#include "print/display_options.h"
#include "print/document_report.h"
#include "print/export_choice.h"
#include "print/report_assembly.h"
#include "report/csv_export.h"
#include "report/pdf_export.h"
#include "settings/settings_store.h"

namespace estampo {

inline constexpr const char* kPrintMessageTitle = "Estampo";
inline constexpr const char* kMsgChoosePrinter = "Veuillez choisir une imprimante.";
inline constexpr const char* kMsgPrintDescriptions =
    "Voulez-vous imprimer les descriptifs techniques ?";
inline constexpr const char* kSectionImpression = "Impression";
inline constexpr const char* kKeyDerniereImprimante = "DerniereImprimante";

class PrintManager {
 public:
  // installation: the installation file's paths, nothing when it does not exist (then the
  // settings database path and the template folders stay empty).
  PrintManager(SettingsStore& store, const std::optional<InstallationPaths>& installation,
               std::vector<std::string> printers);

  void SetInputs(const PrintManagerInputs& inputs) { inputs_ = inputs; }
  const PrintManagerInputs& Inputs() const { return inputs_; }

  // The first activation's road; nothing on later calls. The display options' states are read
  // when it runs.
  std::optional<Assembly> Activate(bool dimensions, bool fournisseurs);
  bool Activated() const { return activated_; }

  const std::vector<std::string>& Printers() const { return printers_; }
  int SelectedPrinter() const { return selected_; }
  // The person's choice: a printer with a name becomes the report's printer.
  void SelectPrinter(int index);
  void RestorePrinter();
  // Before closing.
  void RememberPrinter();

  // "Imprimer": false after the message when no printer is selected.
  bool Print();

  bool ApplyOption(DisplayOption option, bool checked) {
    return ApplyDisplayOption(doc_, option, checked);
  }

  // "Exporter" once the choice is made; returns whether a file was written.
  bool Export(const ExportChoice& choice);
  // "Mail", the display boxes' states given; returns the PDF's path, deleted by then.
  std::string Mail(bool croquis, bool uw);

  TDocumentReport& Document() { return doc_; }
  TReport& Report() { return doc_.frxReport; }
  const TReport& Report() const { return doc_.frxReport; }
  const std::vector<std::string>& TechnicalDescriptions() const { return descriptions_; }
  const std::string& ClientMail() const { return clientMail_; }
  const std::string& DocumentTypeName() const { return typeDocNom_; }

  // How a prepared report reaches the printer, and how a technical description is opened (the
  // system's "open" action); tests replace them.
  std::function<void(TReport&)> printReport;
  std::function<void(const std::string&)> openFile;
  // Shows the mail form modally with its inputs and returns when it is closed.
  std::function<void(const MailFormInputs&)> openMailForm;
  // Where the mail's PDF is written: "Devis" beside the executable; and the installation file
  // whose [Mail] options the mail form applies.
  std::string mailFolder;
  std::string installationFile;

  TReportPdfExport frxPDFExport;
  TReportCsvExport frxCSVExport;

 private:
  bool RemembersPrinter() const;

  SettingsStore& store_;
  InstallationPaths paths_;
  std::vector<std::string> printers_;
  int selected_ = -1;
  PrintManagerInputs inputs_;
  TDocumentReport doc_;
  bool activated_ = false;
  std::string typeDocNom_;
  std::string clientMail_;
  std::vector<std::string> descriptions_;
};

}  // namespace estampo
