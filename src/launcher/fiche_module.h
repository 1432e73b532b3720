// The start-up window, the application's main window: a banner, a progress bar that follows the
// reading of the job file, and "Fermer". At its first activation a one-shot timer runs the whole
// interactive job: read the job file, open the mode's window, close when it closes.
#pragma once

#include <QWidget>
#include <string>

#include "job/job_file.h"
#include "settings/settings_store.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace estampo {

class TFicheModule : public QWidget {
  Q_OBJECT

 public:
  // settings: the store the mode windows read and write; it outlives the window.
  TFicheModule(std::string jobPath, std::string mode, SettingsStore& settings);

  QLabel* Image1;
  QProgressBar* pbAvance;
  QPushButton* btnFermer;
  QTimer* Timer1;

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void FirstActivation();
  void Tick();

  std::string jobPath_;
  std::string mode_;
  SettingsStore& settings_;
  Job job_;
  bool activated_ = false;
};

}  // namespace estampo
