// The configuration hub: opens the print configuration per document title and the SMTP
// configuration for the job's agency and user. Closing it ends the program.
#pragma once

#include <QDialog>
#include <string>

#include "job/installation_file.h"
#include "job/job_file.h"

namespace estampo {

class TFicheConfig : public QDialog {
  Q_OBJECT

 public:
  explicit TFicheConfig(QWidget* owner);

  void SetVersion(const std::string& version);
  // The job's agency and user and the installation's paths, handed over before the window is
  // shown.
  void SetJob(const Job& job, const InstallationPaths& paths);

  std::string Details() const;

 private:
  Job job_;
  InstallationPaths paths_;
};

}  // namespace estampo
