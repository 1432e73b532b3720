// The configuration hub: opens the print configuration per document title ("Impression") and the
// SMTP configuration ("Mail") for the job's agency and user; "Fermer" closes it, which ends the
// program. Each configuration window is created owned by the hub, handed its inputs, shown
// modally and freed when it closes.
#pragma once

#include <QDialog>
#include <string>

#include "job/installation_file.h"
#include "job/job_file.h"
#include "settings/settings_store.h"

class QPushButton;

namespace estampo {

class TFicheConfig : public QDialog {
  Q_OBJECT

 public:
  TFicheConfig(QWidget* owner, SettingsStore& store);

  void SetVersion(const std::string& version);
  // The job's agency and user and the installation's paths, handed over before the window is
  // shown.
  void SetJob(const Job& job, const InstallationPaths& paths);

  std::string Details() const;

  void btnConfigImpressionClick();
  void btnConfigMailClick();

  QPushButton* btnConfigImpression;
  QPushButton* btnConfigMail;
  QPushButton* btnFermer;

 private:
  SettingsStore& store_;
  Job job_;
  InstallationPaths paths_;
};

}  // namespace estampo
