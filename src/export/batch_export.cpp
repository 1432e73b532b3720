#include "export/batch_export.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/paths.h"
#include "print/report_assembly.h"
#include "report/pdf_export.h"
#include "settings/settings_group.h"

namespace estampo {
namespace {

// The print configuration without the orientation, which a batch template does not choose: a
// level holding only an orientation counts as empty and falls back to the level above.
SettingsGroup BatchConfigurationGroup(const std::string& title) {
  SettingsGroup group = PrintConfigurationGroup(title);
  std::erase_if(group.keys, [](const GroupKey& key) { return key.cle == "Orientation"; });
  return group;
}

// Closes the settings database when the configuration step ends, raised errors included.
class SettingsOpening {
 public:
  SettingsOpening(SettingsStore& store, const std::string& path) : store_(store) {
    store_.OpenSettings(path);
  }
  ~SettingsOpening() {
    try {
      store_.CloseSettings();
    } catch (...) {
      // The step's own error is the one reported.
    }
  }
  SettingsOpening(const SettingsOpening&) = delete;
  SettingsOpening& operator=(const SettingsOpening&) = delete;

 private:
  SettingsStore& store_;
};

// An older file under the target of a failed entry would pass for this run's output.
void RemoveStaleTarget(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) std::filesystem::remove(path, error);
}

}  // namespace

BatchExport::BatchExport(SettingsStore& store, BatchExportInputs inputs)
    : store_(store), inputs_(std::move(inputs)) {}

int BatchExport::Run(const std::vector<ExportEntry>& entries, BatchExportObserver& observer) {
  int written = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    std::optional<std::string> error;
    try {
      Export(entries[i], number, observer);
      ++written;
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "unknown error";
    }
    if (error) RemoveStaleTarget(entries[i].pdfFile);
    observer.EntryDone(number, error);
  }
  return written;
}

void BatchExport::Export(const ExportEntry& entry, int number, BatchExportObserver& observer) {
  auto step = [&](BatchStep which, auto&& work) {
    observer.StepStarted(number, which);
    work();
    observer.StepDone(number, which);
  };
  std::string typeDocNom;
  step(BatchStep::Template, [&] { LoadTemplate(entry.templateFile); });
  step(BatchStep::Data, [&] { typeDocNom = ReadData(entry.dataFile); });
  step(BatchStep::Configuration, [&] { ApplyConfiguration(typeDocNom); });
  step(BatchStep::Layout, [&] { doc_.frxReport.PrepareReport(); });
  step(BatchStep::Pdf, [&] { WritePdf(entry.pdfFile); });
}

void BatchExport::LoadTemplate(const std::string& path) {
  // The report would lay out nothing and the PDF would be blank.
  if (!FileExists(path)) throw std::runtime_error("Modèle introuvable : " + path);
  doc_.frxReport.LoadFromFile(path);
}

std::string BatchExport::ReadData(const std::string& path) {
  const DocumentData data = ReadDocumentData(doc_, path);
  // Unlike the print manager, a document without a type reads the section with the empty name.
  return doc_.memTableHeader.FindField("typeDocNom") ? data.typeDocNom : std::string();
}

void BatchExport::ApplyConfiguration(const std::string& typeDocNom) {
  const SettingsOpening opening(store_, inputs_.settingsDatabase);
  const GroupValues values = ReadEffectiveGroup(store_, BatchConfigurationGroup(typeDocNom),
                                                inputs_.agence, inputs_.utilisateur)
                                 .values;
  AssemblyJob job;
  job.dimensions = true;
  job.fournisseurs = true;
  FillConfiguration(doc_, values, job);
}

void BatchExport::WritePdf(const std::string& path) {
  TReportPdfExport pdf;
  pdf.ShowDialog = false;
  pdf.Background = false;
  const std::size_t slash = path.find_last_of(kPathDelimiter);
  if (slash != std::string::npos) pdf.DefaultPath = path.substr(0, slash + 1);
  pdf.SetFileName(slash == std::string::npos ? path : path.substr(slash + 1));
  if (!doc_.frxReport.Export(pdf)) throw std::runtime_error("Nom de fichier absent : " + path);
}

}  // namespace estampo
