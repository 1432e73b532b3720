// The configuration hub: opens the print configuration per document title and the SMTP
// configuration for the job's agency and user. Closing it ends the program.
#pragma once

#include <QDialog>
#include <string>

namespace estampo {

class TFicheConfig : public QDialog {
  Q_OBJECT

 public:
  explicit TFicheConfig(QWidget* owner);

  void SetVersion(const std::string& version);
  void SetAgence(const std::string& agence) { agence_ = agence; }
  void SetDatabaseFile(const std::string& path) { databaseFile_ = path; }
  void SetDocumentsFolder(const std::string& folder) { documentsFolder_ = folder; }
  void SetUtilisateur(const std::string& utilisateur) { utilisateur_ = utilisateur; }

  std::string Details() const;

 private:
  std::string agence_, databaseFile_, documentsFolder_, utilisateur_;
};

}  // namespace estampo
