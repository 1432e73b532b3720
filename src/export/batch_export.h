// The batch export run behind the exporter window: every entry of the export list written to its
// PDF, one after the other, each in five steps:
//
//   Template       load the template (a missing file is an error: see below)
//   Data           read the document data file; a file that does not exist leaves the tables as
//                  they are, so the previous entry's data is exported again
//   Configuration  the print configuration of the document's title (empty without a typeDocNom
//                  field) at the effective level of the job's agency and user, read in one
//                  opening of the settings database: the seven keys Logo, CGV (cut to 255
//                  characters), QCM, PiedDePage1, PiedDePage2, DebutLigne and FinLigne, falling
//                  back to the agency's and then the global values when all seven are empty;
//                  Dimensions and Fournisseurs true
//   Layout         prepare the report
//   Pdf            write the PDF, without a dialog and without backgrounds; a target without a
//                  folder goes to the current folder; an existing file is replaced
//
// An error in a step ends that entry, not the run: the entry is reported failed with the error's
// text and the run goes on with the next one. A failed entry leaves no file under its target
// name: the PDF is written beside it and renamed into place only once complete, and an older file
// at the target is removed, so that the host can tell the entries that failed by their missing
// files. A template file that does not exist counts as an error rather than as a blank PDF.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "job/export_list.h"
#include "print/document_report.h"
#include "settings/settings_store.h"

namespace estampo {

enum class BatchStep { Template, Data, Configuration, Layout, Pdf };

// What a run tells while it works. Entries are counted from 1 over the kept entries.
class BatchExportObserver {
 public:
  virtual ~BatchExportObserver() = default;
  virtual void StepStarted(int entry, BatchStep step) = 0;
  virtual void StepDone(int entry, BatchStep step) = 0;
  // The entry is over: written (no error) or skipped with the error's text.
  virtual void EntryDone(int entry, const std::optional<std::string>& error) = 0;
};

struct BatchExportInputs {
  std::string settingsDatabase;
  std::string agence;
  std::string utilisateur;
};

class BatchExport {
 public:
  BatchExport(SettingsStore& store, BatchExportInputs inputs);

  // Exports every entry in order; returns how many PDFs were written.
  int Run(const std::vector<ExportEntry>& entries, BatchExportObserver& observer);

  TDocumentReport& Report() { return doc_; }

 private:
  void Export(const ExportEntry& entry, int number, BatchExportObserver& observer);
  void LoadTemplate(const std::string& path);
  std::string ReadData(const std::string& path);
  void ApplyConfiguration(const std::string& typeDocNom);
  void WritePdf(const std::string& path);

  SettingsStore& store_;
  BatchExportInputs inputs_;
  TDocumentReport doc_{/*shortTerms*/ true};
};

}  // namespace estampo
