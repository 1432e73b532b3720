// The batch exporter window: writes each document listed in the job file to its PDF without
// interaction, shows what it is doing and how far it is, and closes itself at the end.
#pragma once

#include <QDialog>
#include <string>

#include "job/job_file.h"

class QLabel;
class QProgressBar;

namespace estampo {

class TFicheExporter : public QDialog {
  Q_OBJECT

 public:
  explicit TFicheExporter(QWidget* owner);

  void SetVersion(const std::string& version);
  // The job, handed over before the window is shown.
  void SetJob(const Job& job, const std::string& jobPath, const std::string& mode);

  std::string Details() const;

 private:
  QLabel* lblAction_;
  QLabel* lblCompteur_;
  QProgressBar* pbAvance_;
  Job job_;
  std::string jobPath_, mode_;
};

}  // namespace estampo
