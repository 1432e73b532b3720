// The print manager window: preview, printing, export and mail of the job's document. The
// launcher creates it, hands it the job's values one by one and shows it modally; closing it
// ends the program.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;

namespace estampo {

class TFicheImpression : public QDialog {
  Q_OBJECT

 public:
  explicit TFicheImpression(QWidget* owner);

  void SetVersion(const std::string& version);
  void SetJobFile(const std::string& path) { jobFile_ = path; }
  void SetMode(const std::string& mode);
  void SetAgence(const std::string& agence) { agence_ = agence; }
  void SetUtilisateur(const std::string& utilisateur) { utilisateur_ = utilisateur; }
  void SetRights(const std::vector<std::string>& rights) { rights_ = rights; }
  void SetXmlFile(const std::string& path) { xmlFile_ = path; }
  void SetAttachments(const std::vector<std::string>& files) { attachments_ = files; }
  void SetTypeDocument(const std::string& type) { typeDocument_ = type; }
  void SetTypeSousDocument(const std::string& type) { typeSousDocument_ = type; }
  void SetPriceModeLabel(const std::string& label) { priceModeLabel_ = label; }
  void SetOrientation(const std::string& orientation);

  QCheckBox* chkFournisseurs;
  QCheckBox* chkCroquis;
  QCheckBox* chkDimensions;
  QCheckBox* chkUw;

  // The values handed over, one "name=value" per line.
  std::string Details() const;

 private:
  QLabel* lblMode_;
  QLabel* lblOrientation_;
  std::string jobFile_, mode_, agence_, utilisateur_, xmlFile_;
  std::vector<std::string> rights_, attachments_;
  std::string typeDocument_, typeSousDocument_, priceModeLabel_, orientation_;
};

}  // namespace estampo
