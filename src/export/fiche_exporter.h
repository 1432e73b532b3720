// The batch exporter window: writes each document listed in the job file to its PDF without
// interaction, shows what it is doing and how far it is, and closes itself at the end.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QProgressBar;

namespace estampo {

class TFicheExporter : public QDialog {
  Q_OBJECT

 public:
  explicit TFicheExporter(QWidget* owner);

  void SetVersion(const std::string& version);
  void SetJobFile(const std::string& path) { jobFile_ = path; }
  void SetMode(const std::string& mode) { mode_ = mode; }
  void SetAgence(const std::string& agence) { agence_ = agence; }
  void SetUtilisateur(const std::string& utilisateur) { utilisateur_ = utilisateur; }

  std::string Details() const;

 private:
  QLabel* lblAction_;
  QLabel* lblCompteur_;
  QProgressBar* pbAvance_;
  std::string jobFile_, mode_, agence_, utilisateur_;
};

}  // namespace estampo
