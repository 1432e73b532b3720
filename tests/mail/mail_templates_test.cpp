// The mail template picker and editor driven as a person would, on a real settings file: slots
// and their keys, saving, picking, the messages, and the mail form's two buttons that open the
// configuration windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <memory>

#include "mail/fiche_config_smtp.h"
#include "mail/fiche_mail_modeles.h"
#include "mail/fiche_mail_modeles_configuration.h"
#include "mail/mail_configuration_windows.h"
#include "platform/dialog_automation.h"
#include "settings/settings_database.h"
#include "settings/settings_rows.h"

namespace estampo::testing {
namespace {

namespace fs = std::filesystem;

class MailTemplatesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "mail_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }
  // Each test gets a new settings database and an automation that logs to dialogs.log with no
  // answers, so only "ok" replies are expected.
  void SetUp() override {
    folder_ = TestFolder("templates");
    path_ = (folder_ / "Estampo.abs").string();
    CreateSettingsDatabase(path_);
    log_ = (folder_ / "dialogs.log").string();
    InstallDialogs(std::make_unique<AutomatedDialogs>(log_, ""));
  }
  // The neutral automation is put back so that no later test writes into this folder.
  void TearDown() override { InstallDialogs(std::make_unique<AutomatedDialogs>("", "")); }

  std::vector<std::string> Log() const {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Every row in the database as "agence/utilisateur key TYPE value", as the expectations show.
  std::vector<std::string> Rows() { return SettingsRows(module_, path_); }

  // Saves a body into a slot through the editor, as (agence, utilisateur).
  void Save(const std::string& agence, const std::string& utilisateur, int slot,
            const std::string& body) {
    TFicheMailModelesConfiguration editor(nullptr, module_);
    editor.SetInputs(agence, path_, utilisateur);
    editor.show();
    QApplication::processEvents();
    // The combo index is the slot number, stored under the key MailModele.<index>.
    editor.cbbModele->setCurrentIndex(slot);
    editor.memoTexte->setPlainText(QString::fromStdString(body));
    // Each save through "Valider" logs one info message, so three saves give three lines.
    editor.btnValider->click();
    editor.btnFermer->click();
  }
  // What the picker shows for a slot, as (agence, utilisateur).
  std::string Shown(const std::string& agence, const std::string& utilisateur, int slot) {
    // The picker reads the slot when its index changes, and memoTexte shows the stored body or
    // stays empty.
    TFicheMailModeles picker(nullptr, module_);
    picker.SetInputs(agence, path_, utilisateur);
    picker.show();
    QApplication::processEvents();
    picker.cbbModele->setCurrentIndex(slot);
    return picker.memoTexte->toPlainText().toStdString();
  }

  fs::path folder_;
  std::string path_;
  std::string log_;
  // One module serves the editor, the picker, the mail form and the row listing.
  TDataModuleAbs module_;
};

TEST_F(MailTemplatesTest, SlotsAreStoredUnderTheirIndexForOneUserOnly) {
  Save("LYON", "MB", 0, "Bonjour,\n\nVeuillez trouver notre devis.");
  Save("LYON", "MB", 9, "Dixième");
  // Saving slot 9 again updates its row instead of adding a second one.
  Save("LYON", "MB", 9, "Dixième, corrigé");  // the same row, updated
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "LYON/MB MailModele.0 MEMO Bonjour,\n\nVeuillez trouver notre devis.",
                        "LYON/MB MailModele.9 MEMO Dixième, corrigé"}));
  EXPECT_EQ(Log(), std::vector<std::string>(
                       3, "info|Estampo|La sauvegarde du modèle a été effectuée.|ok"));

  EXPECT_EQ(Shown("LYON", "MB", 0), "Bonjour,\n\nVeuillez trouver notre devis.");
  EXPECT_EQ(Shown("LYON", "MB", 9), "Dixième, corrigé");
  // An unused slot shows as empty text.
  EXPECT_EQ(Shown("LYON", "MB", 1), "");
  // No other user, agency or level sees them.
  EXPECT_EQ(Shown("LYON", "JD", 0), "");
  EXPECT_EQ(Shown("PARIS", "MB", 0), "");
  EXPECT_EQ(Shown("LYON", "", 0), "");
}

TEST_F(MailTemplatesTest, ThePickerHandsBackTheBodyShown) {
  Save("LYON", "MB", 2, "Troisième modèle");
  Save("LYON", "MB", 3, "");  // an empty body is stored, and picked as an empty result
  EXPECT_EQ(Rows().size(), 2u);
  // "Annuler" gives an empty result even for a slot holding text, so an empty result cannot tell a
  // cancel from an empty template.
  const struct {
    int slot;
    const char* button;
    std::string result;
  } cases[] = {
      {2, "btnSelectionner", "Troisième modèle"},
      {2, "btnAnnuler", ""},
      {3, "btnSelectionner", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.slot) + c.button);
    TFicheMailModeles picker(nullptr, module_);
    EXPECT_EQ(picker.windowTitle(), "Sélection d'un modèle de mail");
    picker.SetInputs("LYON", path_, "MB");
    picker.show();
    QApplication::processEvents();
    // Ten slots, labelled from 1, so index 9 reads "10".
    EXPECT_EQ(picker.cbbModele->count(), 10);
    EXPECT_EQ(picker.cbbModele->itemText(9), "10");
    // The picker shows the body but does not let it be edited.
    EXPECT_FALSE(picker.memoTexte->isEnabled());
    picker.cbbModele->setCurrentIndex(c.slot);
    picker.findChild<QPushButton*>(c.button)->click();
    // Both buttons close the picker.
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(picker.Result(), c.result);
  }
  // No slot selected: the picker says so and stays open.
  TFicheMailModeles picker(nullptr, module_);
  picker.SetInputs("LYON", path_, "MB");
  picker.show();
  QApplication::processEvents();
  // Index -1 means no slot. Selecting then shows a message and leaves the picker open.
  picker.cbbModele->setCurrentIndex(-1);
  picker.btnSelectionner->click();
  EXPECT_TRUE(picker.isVisible());
  EXPECT_EQ(Log().back(), "info|Estampo|Veuillez sélectionner un modèle .|ok");
}

TEST_F(MailTemplatesTest, ConfigurationOpensTheEditorAndTheSlotIsReadAgain) {
  TFicheMailModeles picker(nullptr, module_);
  picker.SetInputs("LYON", path_, "MB");
  picker.show();
  QApplication::processEvents();
  EXPECT_EQ(picker.memoTexte->toPlainText(), "");
  // The click below blocks while the editor runs modally. A zero-delay timer runs inside that
  // loop, when the editor is the active modal widget.
  QTimer::singleShot(0, [] {
    auto* editor = qobject_cast<TFicheMailModelesConfiguration*>(QApplication::activeModalWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "Configuration des Modèles de mail");
    editor->memoTexte->setPlainText("Écrit dans l'éditeur");
    // The editor opened on slot 0, so this saves MailModele.0.
    editor->btnValider->click();
    // Changing the slot reads it over the unsaved text; "Fermer" saves nothing.
    editor->cbbModele->setCurrentIndex(4);
    editor->memoTexte->setPlainText("perdu");
    editor->cbbModele->setCurrentIndex(5);
    // Slot 5 was never saved, so the unsaved "perdu" is dropped for empty text.
    EXPECT_EQ(editor->memoTexte->toPlainText(), "");
    editor->memoTexte->setPlainText("perdu aussi");
    editor->cbbModele->setCurrentIndex(-1);
    // With no slot selected, "Valider" only shows a message and saves nothing.
    editor->btnValider->click();
    editor->btnFermer->click();
  });
  // The click returns once the editor has closed, and the picker then reads slot 0 again.
  picker.btnConfiguration->click();
  EXPECT_EQ(picker.memoTexte->toPlainText(), "Écrit dans l'éditeur");
  EXPECT_EQ(Rows(), std::vector<std::string>{"LYON/MB MailModele.0 MEMO Écrit dans l'éditeur"});
  const std::vector<std::string> lines = Log();
  ASSERT_EQ(lines.size(), 3u);
  // The first line records the opening of the editor window with the picker's inputs.
  EXPECT_EQ(lines[0].rfind("window|Configuration des Modèles de mail|agence=LYON", 0), 0u);
  EXPECT_EQ(lines[1], "info|Estampo|La sauvegarde du modèle a été effectuée.|ok");
  EXPECT_EQ(lines[2], "info|Estampo|Veuillez sélectionner une sauvegarde .|ok");
}

TEST_F(MailTemplatesTest, ReadingErrorsCarryTheFormsName) {
  const std::string broken = (folder_ / "broken.abs").string();
  // A file that is not a database makes every read and write fail.
  std::ofstream(broken) << "not a database";
  TFicheMailModeles picker(nullptr, module_);
  picker.SetInputs("LYON", broken, "MB");
  picker.show();
  QApplication::processEvents();
  TFicheMailModelesConfiguration editor(nullptr, module_);
  editor.SetInputs("LYON", broken, "MB");
  editor.show();
  QApplication::processEvents();
  editor.btnValider->click();
  const std::vector<std::string> lines = Log();
  ASSERT_EQ(lines.size(), 3u);
  // The read errors of the picker and the editor come first, in the order the windows were shown.
  // Then comes the save error, each prefixed with its Class::Method.
  EXPECT_EQ(lines[0].rfind("error|Estampo|TFicheMailModeles::LectureModele : ", 0), 0u);
  EXPECT_EQ(lines[1].rfind("error|Estampo|TFicheMailModelesConfiguration::LectureModele : ", 0),
            0u);
  EXPECT_EQ(lines[2].rfind("error|Estampo|TFicheMailModelesConfiguration::btnValiderClick : ", 0),
            0u);
}

TEST_F(MailTemplatesTest, TheMailFormsButtonsOpenTheConfigurationWindows) {
  Save("LYON", "MB", 1, "Corps du modèle 2");
  TFicheSendMail form(nullptr, module_);
  MailFormInputs inputs;
  inputs.agence = "LYON";
  inputs.utilisateur = "MB";
  inputs.databasePath = path_;
  form.SetInputs(inputs);
  // This wires the form's two hooks to the real picker and SMTP windows, using the module and the
  // ini path, which enables both buttons.
  ConnectConfigurationWindows(form, module_, (folder_ / "Estampo.ini").string());
  form.show();
  QApplication::processEvents();
  ASSERT_TRUE(form.btnChoixModele->isEnabled());
  ASSERT_TRUE(form.btnConfigurationSmtp->isEnabled());
  form.mmoCorps->setPlainText("Corps tapé");

  // "Choix du modèle": an empty choice keeps the body, a chosen one replaces it.
  const struct {
    int slot;
    const char* body;
  } choices[] = {{0, "Corps tapé"}, {1, "Corps du modèle 2"}};
  for (const auto& c : choices) {
    // The slot is captured by value because the lambda runs later, inside the picker's modal loop.
    QTimer::singleShot(0, [slot = c.slot] {
      auto* picker = qobject_cast<TFicheMailModeles*>(QApplication::activeModalWidget());
      ASSERT_NE(picker, nullptr);
      picker->cbbModele->setCurrentIndex(slot);
      picker->btnSelectionner->click();
    });
    form.btnChoixModele->click();
    EXPECT_EQ(form.mmoCorps->toPlainText().toStdString(), c.body);
  }

  // "Configuration SMTP": the SMTP window of the form's level; what it validates is read back.
  QTimer::singleShot(0, [] {
    auto* smtp = qobject_cast<TFicheConfigSmtp*>(QApplication::activeModalWidget());
    ASSERT_NE(smtp, nullptr);
    // The SMTP window edits the form's own level, here agency LYON and user MB.
    EXPECT_EQ(smtp->Level(), (SettingsLevel{"LYON", "MB"}));
    smtp->edtHote->setText("smtp.mb.fr");
    smtp->edtPort->setText("2525");
    smtp->edtExpediteurMail->setText("mb@orsini.test");
    smtp->btnValider->click();
  });
  form.btnConfigurationSmtp->click();
  // After the SMTP window is validated, the form's configuration is read again with the new host
  // and port.
  EXPECT_EQ(form.Configuration().server.host, "smtp.mb.fr");
  EXPECT_EQ(form.Configuration().server.port, 2525);
  form.close();
}

}  // namespace
}  // namespace estampo::testing
