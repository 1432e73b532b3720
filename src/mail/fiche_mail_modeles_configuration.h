// The mail template editor ("Configuration des Modèles de mail"): the person picks one of the ten
// slots, writes its body and saves it with "Sauvegarder"; "Fermer" closes without saving, and
// changing the slot reads the new slot over any unsaved text. Its opener hands it the agency,
// the settings database and the user and shows it modally. A slot is read when the editor is
// first shown and whenever the selection changes. Errors show
// "TFicheMailModelesConfiguration::LectureModele : " (reading) or
// "TFicheMailModelesConfiguration::btnValiderClick : " (saving) and the message.
#pragma once

#include <QDialog>
#include <string>

#include "settings/settings_store.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace estampo {

inline constexpr const char* kMailModelesConfigurationCaption = "Configuration des Modèles de mail";
inline constexpr const char* kMsgChooseSlot = "Veuillez sélectionner une sauvegarde .";
inline constexpr const char* kMsgTemplateSaved = "La sauvegarde du modèle a été effectuée.";

class TFicheMailModelesConfiguration : public QDialog {
  Q_OBJECT

 public:
  TFicheMailModelesConfiguration(QWidget* owner, SettingsStore& store);

  void SetInputs(const std::string& agence, const std::string& database,
                 const std::string& utilisateur);
  std::string Details() const;

  void LectureModele();
  void btnValiderClick();

  QComboBox* cbbModele;
  QPlainTextEdit* memoTexte;
  QPushButton* btnValider;
  QPushButton* btnFermer;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  SettingsStore& store_;
  std::string agence_;
  std::string database_;
  std::string utilisateur_;
  bool activated_ = false;
};

}  // namespace estampo
