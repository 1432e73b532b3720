// The print configuration window: the print configuration of each document title (orientation,
// logo, terms, questionnaire, footers, texts before and after the lines) at the level the job
// names (global, agency or user), with the lock that imposes it on the levels below and the
// take-over of the upper level's values. The hub creates it, hands it Agence, the settings
// database file, Utilisateur and the documents template folder, and shows it modally.
//
// The first activation lists the titles (the folders of the documents template folder) and
// displays the first. Opening the title list saves the selected title; selecting another title
// displays it, and a change made without opening the list (with the keyboard) saves the title it
// leaves first, so that no edit is lost. Every request to close saves first and closes only when
// the save succeeded. A group that an upper level locks is shown disabled and saves nothing.
// Errors are shown as "TFicheConfigPrint::LectureBDD : " or "TFicheConfigPrint::EcritureBDD : "
// followed by the message.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "settings/settings_group.h"
#include "settings/settings_store.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace estampo {

inline constexpr const char* kConfigPrintCaption = "Configuration de l'impression";

// A drop-down list that tells when its list is about to open.
class TDropDownComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  void showPopup() override;
};

class TFicheConfigPrint : public QDialog {
  Q_OBJECT

 public:
  TFicheConfigPrint(QWidget* owner, SettingsStore& store);

  // The inputs, handed over before the window is shown.
  void SetInputs(const std::string& agence, const std::string& database,
                 const std::string& utilisateur, const std::string& documentsFolder);
  std::string Details() const;

  // The level the window edits and saves at, whatever it displays.
  SettingsLevel Level() const { return {agence_, utilisateur_}; }
  bool GroupLocked() const { return locked_; }

  // The controls' actions, as the person runs them.
  void cbbTitreDropDown();
  void cbbTitreChange();
  void btnOuvrirLogoClick();
  void btnReprendreConfigClick();
  void cbBloquerConfigClick(bool checked);

  // Displays the selected title as `level` shows it (the window keeps its own level).
  void LectureBDD(const SettingsLevel& level);
  // Saves the selected title at the window's level; false after an error, which is shown.
  bool EcritureBDD();

  TDropDownComboBox* cbbTitre;
  QRadioButton* rbPortrait;
  QRadioButton* rbPaysage;
  QLineEdit* edtRepertoireLogo;
  QPushButton* btnOuvrirLogo;
  QLabel* imgLogo;
  QPlainTextEdit* memoCGV;
  QPlainTextEdit* memoQCM;
  QLineEdit* edtPiedDePage1;
  QPlainTextEdit* memoPiedDePage2;
  QLineEdit* edtDebutDeLigne;
  QLineEdit* edtFinDeLigne;
  QCheckBox* cbBloquerConfig;
  QPushButton* btnReprendreConfig;
  QPushButton* btnFermer;

 protected:
  bool event(QEvent* e) override;

 public slots:
  // Every way of closing passes here: "Fermer", the close box, Escape, the automatic close.
  void done(int result) override;

 private:
  void FormActivate();
  std::string Title() const;
  bool Save(const std::string& title);
  void ClearGroup();
  void ShowGroup(const GroupDisplay& shown);
  GroupDisplay FieldsGroup() const;
  void ShowLogo(const std::string& path);
  // The controls a locked group disables.
  std::vector<QWidget*> GroupControls() const;

  SettingsStore& store_;
  std::string agence_;
  std::string database_;
  std::string utilisateur_;
  std::string documents_;
  bool locked_ = false;
  bool activated_ = false;
  // The title the fields hold.
  std::string shownTitle_;
};

}  // namespace estampo
