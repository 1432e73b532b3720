// The mail template picker ("Sélection d'un modèle de mail"): shows the user's ten stored bodies
// slot by slot and hands back the one chosen. Its opener hands it the agency, the settings
// database and the user, shows it modally and reads Result() once it has closed: the body shown
// when "Sélectionner" closed it, "" after "Annuler" or the close box. "Configuration" opens the
// template editor and reads the selected slot again when it closes. A slot is read when the
// picker is first shown and whenever the selection changes; errors show
// "TFicheMailModeles::LectureModele : " and the message.
#pragma once

#include <QDialog>
#include <string>

#include "settings/settings_store.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace estampo {

inline constexpr const char* kMailModelesCaption = "Sélection d'un modèle de mail";
inline constexpr const char* kMsgChooseTemplate = "Veuillez sélectionner un modèle .";

class TFicheMailModeles : public QDialog {
  Q_OBJECT

 public:
  TFicheMailModeles(QWidget* owner, SettingsStore& store);

  void SetInputs(const std::string& agence, const std::string& database,
                 const std::string& utilisateur);
  std::string Details() const;
  const std::string& Result() const { return result_; }

  void LectureModele();
  void btnSelectionnerClick();
  void btnConfigurationClick();

  QComboBox* cbbModele;
  QPlainTextEdit* memoTexte;
  QPushButton* btnSelectionner;
  QPushButton* btnAnnuler;
  QPushButton* btnConfiguration;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  SettingsStore& store_;
  std::string agence_;
  std::string database_;
  std::string utilisateur_;
  std::string result_;
  bool activated_ = false;
};

}  // namespace estampo
