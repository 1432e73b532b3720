// The batch exporter window: writes each document listed in the job file to its PDF without
// interaction, shows what it is doing ("Chargement du rapport (i)", "Chargement du fichier de
// données (i)", "Génération de l'exportation (i)"), a counter "i/N" and a progress bar of three
// steps per document, and closes itself when the last document is done. Nobody else can close
// it: the close box, Escape and the automatic close of unattended runs are refused until then.
//
// At its first activation a one-shot timer of one second reads the export list of the job file
// and runs the export (BatchExport). A document that fails is skipped: the error goes to the
// application's dialogs as a notice that does not stop the run ("TFicheExporter::Timer1Timer : "
// followed by the document's number, its target and the message), and the run goes on.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "export/batch_export.h"
#include "job/job_file.h"
#include "settings/settings_store.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace estampo {

inline constexpr const char* kExportMessageTitle = "Estampo";

class TFicheExporter : public QDialog, private BatchExportObserver {
  Q_OBJECT

 public:
  // store: the settings the configuration step reads; it outlives the window. The settings
  // database is named by the installation file beside the executable.
  TFicheExporter(QWidget* owner, SettingsStore& store);

  void SetVersion(const std::string& version);
  // The job, handed over before the window is shown.
  void SetJob(const Job& job, const std::string& jobPath, const std::string& mode);

  std::string Details() const;

  QLabel* lblAction;
  QLabel* lblCompteur;
  QProgressBar* pbAvance;
  QTimer* Timer1;

 public slots:
  // Every way of closing passes here; only the end of the run gets through.
  void done(int result) override;

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void Timer1Timer();
  void RunExports();
  void Advance();

  void StepStarted(int entry, BatchStep step) override;
  void StepDone(int entry, BatchStep step) override;
  void EntryDone(int entry, const std::optional<std::string>& error) override;

  SettingsStore& store_;
  Job job_;
  std::string jobPath_, mode_;
  std::string settingsDatabase_;
  std::vector<ExportEntry> entries_;
  bool activated_ = false;
  bool closeAllowed_ = false;
};

}  // namespace estampo
