// The print configuration window driven as a person would, without a display, on a real
// encrypted settings file: what each level shows and may edit, what closing, locking and taking
// over leave in the file, line breaks, the logo, errors, and two processes saving at once.
#include "config/fiche_config_print.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "config/fiche_config.h"
#include "mail/fiche_config_smtp.h"
#include "platform/dialog_automation.h"
#include "settings/settings_database.h"
#include "settings/settings_rows.h"

namespace estampo::testing {
namespace {

namespace fs = std::filesystem;

// This is the warning as the dialog log writes it, with its line break escaped as a backslash
// followed by n. The lock test compares log lines with this form, not with kMsgLockWarning itself.
const std::string kWarning =
    "Vous allez supprimer les informations que les utilisateurs ont paramétré précédemment.\\n"
    "Voulez-vous continuer ?";

// Each test gets a fresh settings file and a Documents folder holding the title folders Facture
// and Devis. The same TDataModuleAbs serves the fixture's helpers and every window the test opens.
class FicheConfigPrintTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One QApplication serves the whole process and is never deleted. argc and argv are static
    // because QApplication keeps references to them for its lifetime.
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "config_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }

  void SetUp() override {
    folder_ = TestFolder("config");
    path_ = (folder_ / "Estampo.abs").string();
    CreateSettingsDatabase(path_);
    documents_ = (folder_ / "Documents").string();
    for (const char* title : {"Facture", "Devis"})
      fs::create_directories(fs::path(documents_) / title);
    // Avoir.fr3 is a file, not a folder, so the title list must leave it out; the first test
    // expects exactly two titles.
    std::ofstream(fs::path(documents_) / "Avoir.fr3") << "";  // a file is no title
  }
  // Installs dialogs with neither a log nor answers, so a later test does not inherit this test's
  // answers or log file.
  void TearDown() override { InstallDialogs(std::make_unique<AutomatedDialogs>("", "")); }

  // Boxes answered in order and logged; Log() reads the lines back.
  void Answer(const std::string& answers) {
    // Each call logs to a new numbered file, so Log() returns only the boxes shown since the
    // latest Answer.
    log_ = (folder_ / ("dialogs" + std::to_string(++logs_) + ".log")).string();
    InstallDialogs(std::make_unique<AutomatedDialogs>(log_, answers));
  }
  std::vector<std::string> Log() const {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  void Store(const std::string& agence, const std::string& utilisateur, const std::string& title,
             const std::string& orientation, const std::string& cgv = "") {
    WithOpenSettings(module_, path_, [&] {
      module_.SetString({agence, utilisateur, title, "Orientation"}, orientation);
      // CGV is written only when one is given, so a level can hold an orientation alone, as the
      // lock test needs.
      if (!cgv.empty()) module_.SetMemo({agence, utilisateur, title, "CGV"}, cgv);
    });
  }
  void Flag(const std::string& agence, const std::string& title, int value) {
    WithOpenSettings(module_, path_, [&] {
      // The flag goes on the agency's row with an empty Utilisateur, or on the global row when
      // agence is empty, the only places lock flags are read from.
      module_.SetInteger({agence, "", title, "BloquerConfig"}, value);
    });
  }
  std::vector<std::string> Rows() { return SettingsRows(module_, path_); }
  std::vector<std::string> Rows(const std::string& prefix) { return RowsStarting(Rows(), prefix); }

  // A window at a level, shown: its first activation has run.
  std::unique_ptr<TFicheConfigPrint> Open(const std::string& agence,
                                          const std::string& utilisateur) {
    auto window = std::make_unique<TFicheConfigPrint>(nullptr, module_);
    window->SetInputs(agence, path_, utilisateur, documents_);
    window->show();
    QApplication::processEvents();
    return window;
  }

  // Returns twelve controls in a fixed order, so a test can compare the result with a vector of
  // twelve trues or twelve falses.
  static std::vector<bool> Enabled(const TFicheConfigPrint& w) {
    return {w.rbPortrait->isEnabled(),        w.rbPaysage->isEnabled(),
            w.edtRepertoireLogo->isEnabled(), w.btnOuvrirLogo->isEnabled(),
            w.memoCGV->isEnabled(),           w.memoQCM->isEnabled(),
            w.edtPiedDePage1->isEnabled(),    w.memoPiedDePage2->isEnabled(),
            w.edtDebutDeLigne->isEnabled(),   w.edtFinDeLigne->isEnabled(),
            w.cbBloquerConfig->isEnabled(),   w.btnReprendreConfig->isEnabled()};
  }

  fs::path folder_;
  std::string path_;
  std::string documents_;
  std::string log_;
  int logs_ = 0;
  TDataModuleAbs module_;
};

// What a user-level window writes when closed, for each key of the title, in the file's order.
std::vector<std::string> UserRows(const std::string& orientation, const std::string& cgv) {
  // Eight rows, one per key of the print configuration, sorted by key. There is no BloquerConfig
  // row, since a user level stores no lock flag.
  return {"LYON/MB Devis.CGV MEMO " + cgv,
          "LYON/MB Devis.DebutLigne STRING ",
          "LYON/MB Devis.FinLigne STRING ",
          "LYON/MB Devis.Logo STRING ",
          "LYON/MB Devis.Orientation STRING " + orientation,
          "LYON/MB Devis.PiedDePage1 STRING ",
          "LYON/MB Devis.PiedDePage2 STRING ",
          "LYON/MB Devis.QCM STRING "};
}

TEST_F(FicheConfigPrintTest, EachLevelShowsWhatItMayEditAndClosingWritesThere) {
  // The global and LYON levels hold rows, while PARIS and the user MB hold none, so each case
  // shows a different level's values.
  Store("", "", "Devis", "Paysage", "globales");
  Store("LYON", "", "Devis", "Paysage", "de Lyon");
  const struct {
    const char* name;
    std::string agence, utilisateur;
    std::string cgvShown;
    bool lockBox, takeOver;
  } cases[] = {
      // A level without rows of its own shows the level above, editable.
      {"user without rows", "LYON", "MB", "de Lyon", false, true},
      {"agency with rows", "LYON", "", "de Lyon", true, true},
      {"agency without rows", "PARIS", "", "globales", true, true},
      {"global level", "", "", "globales", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer("");
    auto w = Open(c.agence, c.utilisateur);
    EXPECT_EQ(w->cbbTitre->count(), 2);
    EXPECT_EQ(w->cbbTitre->currentText(), "Devis");  // folders only, by name
    EXPECT_EQ(w->memoCGV->toPlainText().toStdString(), c.cgvShown);
    EXPECT_TRUE(w->rbPaysage->isChecked());
    EXPECT_EQ(w->cbBloquerConfig->isVisible(), c.lockBox);
    EXPECT_EQ(w->btnReprendreConfig->isVisible(), c.takeOver);
    // No flag is set anywhere, so at every level all fields, the lock box and the take-over button
    // are enabled.
    EXPECT_EQ(Enabled(*w), std::vector<bool>(12, true));
    EXPECT_FALSE(w->GroupLocked());
    // Closing saves the values shown at the window's own level, even when they came from the level
    // above.
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(Log().empty());
  }
  // Closing wrote the values shown at the window's own level, the flag only above user level.
  EXPECT_EQ(Rows("LYON/MB "), UserRows("Paysage", "de Lyon"));
  // PARIS had no rows, so its window showed the global values, and closing copied them to PARIS
  // with a flag of 0.
  EXPECT_EQ(Rows("PARIS/ Devis.CGV"), std::vector<std::string>{"PARIS/ Devis.CGV MEMO globales"});
  EXPECT_EQ(Rows("PARIS/ Devis.BloquerConfig"),
            std::vector<std::string>{"PARIS/ Devis.BloquerConfig ENTIER 0"});
  // Four levels are written with nine rows each (eight keys and a flag), except the user level,
  // which has no flag: 4 × 9 − 1 = 35.
  EXPECT_EQ(Rows().size(), 4u * 9u - 1u);
}

TEST_F(FicheConfigPrintTest, AnUpperLockShowsItsValuesDisabledAndNothingIsSaved) {
  Store("", "", "Devis", "Paysage", "globales");
  Store("LYON", "", "Devis", "Portrait", "de Lyon");
  Store("LYON", "MB", "Devis", "Portrait", "de MB");
  // The global flag locks, and LYON's own flag of 0 does not lift it, because the global flag is
  // checked first.
  Flag("", "Devis", 1);
  Flag("LYON", "Devis", 0);
  const std::vector<std::string> before = Rows();
  for (const auto& [agence, utilisateur] :
       std::vector<std::pair<std::string, std::string>>{{"LYON", ""}, {"LYON", "MB"}}) {
    SCOPED_TRACE(agence + "/" + utilisateur);
    Answer("");
    auto w = Open(agence, utilisateur);
    // Both the agency and its user show the global level's values, "globales" and Paysage, not
    // their own stored ones.
    EXPECT_EQ(w->memoCGV->toPlainText().toStdString(), "globales");
    EXPECT_TRUE(w->rbPaysage->isChecked());
    EXPECT_EQ(Enabled(*w), std::vector<bool>(12, false));
    EXPECT_TRUE(w->GroupLocked());
    // This edit in a locked window must not be saved; the comparison with before checks that
    // nothing changed.
    w->memoCGV->setPlainText("ignoré");
    w->close();
    EXPECT_FALSE(w->isVisible());
  }
  EXPECT_EQ(Rows(), before);

  // An agency's lock imposes its values on its users only; the agency stays editable.
  Flag("", "Devis", 0);
  Flag("LYON", "Devis", 1);
  auto user = Open("LYON", "MB");
  EXPECT_EQ(user->memoCGV->toPlainText().toStdString(), "de Lyon");
  EXPECT_TRUE(user->GroupLocked());
  user->close();
  auto agency = Open("LYON", "");
  EXPECT_FALSE(agency->GroupLocked());
  // The agency window shows its own flag in the lock box instead of a disabled display from above.
  EXPECT_TRUE(agency->cbBloquerConfig->isChecked());
  EXPECT_TRUE(agency->memoCGV->isEnabled());
  agency->close();
  // Closing MB's locked window left its stored CGV, "de MB", untouched.
  EXPECT_EQ(Rows("LYON/MB Devis.CGV"), std::vector<std::string>{"LYON/MB Devis.CGV MEMO de MB"});
}

TEST_F(FicheConfigPrintTest, LineBreaksAreStoredAsPercentAndShownAgain) {
  Answer("");
  auto w = Open("LYON", "MB");
  w->memoCGV->setPlainText("Article 1\nArticle 2\nArticle 3");
  // Once stored, this "%" can no longer be told apart from a line break.
  w->memoQCM->setPlainText("50% d'acompte");  // a typed "%" comes back as a line break
  w->memoPiedDePage2->setPlainText("Adresse\nTéléphone");
  w->edtPiedDePage1->setText("SARL 100%");  // single-line texts are stored unchanged
  w->close();
  const std::vector<std::string> rows = Rows("LYON/MB Devis.");
  // Each line break of the CGV becomes one "%", and the row keeps the MEMO type.
  EXPECT_NE(
      std::find(rows.begin(), rows.end(), "LYON/MB Devis.CGV MEMO Article 1%Article 2%Article 3"),
      rows.end());
  // QCM is a STRING key shown in a multi-line field, so the typed "%" is stored as it was typed.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "LYON/MB Devis.QCM STRING 50% d'acompte"),
            rows.end());
  EXPECT_NE(
      std::find(rows.begin(), rows.end(), "LYON/MB Devis.PiedDePage2 STRING Adresse%Téléphone"),
      rows.end());

  auto again = Open("LYON", "MB");
  EXPECT_EQ(again->memoCGV->toPlainText(), "Article 1\nArticle 2\nArticle 3");
  // The stored "50% d'acompte" is shown with its "%" turned into a line break.
  EXPECT_EQ(again->memoQCM->toPlainText(), "50\n d'acompte");
  EXPECT_EQ(again->edtPiedDePage1->text(), "SARL 100%");
  again->close();
  EXPECT_TRUE(Log().empty());
}

TEST_F(FicheConfigPrintTest, ChangingTheTitleSavesTheOneLeftAndShowsTheNext) {
  Store("", "", "Devis", "Paysage", "globales");
  Answer("");
  auto w = Open("LYON", "");
  // Opening the list saves the title shown, inherited values included.
  w->memoQCM->setPlainText("questionnaire");
  // Opening the list saves the current title before another one can be chosen, which writes QCM at
  // the LYON level.
  w->cbbTitre->showPopup();
  w->cbbTitre->hidePopup();
  EXPECT_EQ(Rows("LYON/ Devis.QCM"),
            std::vector<std::string>{"LYON/ Devis.QCM STRING questionnaire"});

  // A change made with the keyboard, without the list: the edit is saved all the same.
  w->edtFinDeLigne->setText("Fin du devis");
  // Changing the index without the popup saves the title being left all the same.
  w->cbbTitre->setCurrentIndex(w->cbbTitre->findText("Facture"));
  EXPECT_EQ(Rows("LYON/ Devis.FinLigne"),
            std::vector<std::string>{"LYON/ Devis.FinLigne STRING Fin du devis"});
  // Nothing stored for the invoice at any level: texts empty, the orientation as it was.
  EXPECT_TRUE(w->memoCGV->toPlainText().isEmpty());
  EXPECT_TRUE(w->edtFinDeLigne->text().isEmpty());
  EXPECT_TRUE(w->rbPaysage->isChecked());
  EXPECT_EQ(Enabled(*w), std::vector<bool>(12, true));

  // Back to the quote: what was saved is shown.
  w->cbbTitre->setCurrentIndex(w->cbbTitre->findText("Devis"));
  EXPECT_EQ(w->memoQCM->toPlainText(), "questionnaire");
  EXPECT_EQ(w->edtFinDeLigne->text(), "Fin du devis");
  w->close();
  EXPECT_TRUE(Log().empty());
}

TEST_F(FicheConfigPrintTest, LockingAsksThenDeletesTheRowsTheLockMakesUnused) {
  // Each row belongs to a different level or title, so each case can show exactly which ones a
  // lock removes.
  const auto fill = [this] {
    Store("", "", "Devis", "Paysage");
    Store("", "SOLO", "Devis", "Paysage");  // a user without agency
    Store("LYON", "", "Devis", "Portrait");
    Store("LYON", "MB", "Devis", "Portrait");
    Store("LYON", "MB", "Facture", "Portrait");
    Store("PARIS", "JD", "Devis", "Portrait");
  };
  const struct {
    const char* name;
    std::string agence;
    const char* answer;
    std::vector<std::string> gone;
  } cases[] = {
      {"agency, no", "LYON", "no", {}},
      {"agency, yes: its users' rows of the title", "LYON", "yes", {"LYON/MB Devis.Orientation"}},
      {"global, yes: every row of the title without agency",
       "",
       "yes",
       {"/ Devis.Orientation", "/SOLO Devis.Orientation"}},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from its own file, so one case's deletions cannot hide rows from the next.
    path_ = (folder_ / ("Estampo" + std::to_string(++round) + ".abs")).string();
    CreateSettingsDatabase(path_);
    fill();
    const std::vector<std::string> before = Rows();
    const bool yes = std::string(c.answer) == "yes";
    // The second "yes" answers the box shown when the lock is checked again later in the case.
    Answer(yes ? "yes,yes" : "no");
    auto w = Open(c.agence, "");
    w->cbBloquerConfig->click();
    EXPECT_EQ(w->cbBloquerConfig->isChecked(), yes);
    EXPECT_EQ(Log(), std::vector<std::string>{"question|Blocage de personnalisation|" + kWarning +
                                              "|" + c.answer});
    std::vector<std::string> gone;
    const std::vector<std::string> after = Rows();
    for (const std::string& row : before) {
      // Keeps the first two space-separated fields of each vanished row: "LYON/MB
      // Devis.Orientation STRING Portrait" gives "LYON/MB Devis.Orientation".
      if (std::find(after.begin(), after.end(), row) == after.end())
        gone.push_back(row.substr(0, row.find(' ', row.find(' ') + 1)));
    }
    // LYON's lock removes only its users' Devis rows, so LYON/MB Facture stays. The global lock
    // removes the global and SOLO rows, while LYON and PARIS keep theirs.
    EXPECT_EQ(gone, c.gone);
    if (yes) {
      // Unchecking deletes nothing; checking again asks again.
      w->cbBloquerConfig->click();
      EXPECT_EQ(Rows(), after);
      w->cbBloquerConfig->click();
      // The re-check asked a second time and used the second "yes", so two lines are logged.
      EXPECT_EQ(Log().size(), 2u);
    }
    // The flag waits for the save, which writes the window's own level again.
    w->close();
    // The flag row holds 1 when the lock was accepted and 0 when it was refused, and it is written
    // only by the close's save.
    EXPECT_EQ(
        Rows(c.agence + "/ Devis.BloquerConfig"),
        std::vector<std::string>{c.agence + "/ Devis.BloquerConfig ENTIER " + (yes ? "1" : "0")});
    // The global lock deleted the global orientation, but the close's save wrote it again, so
    // exactly one row remains.
    EXPECT_EQ(Rows(c.agence + "/ Devis.Orientation").size(), 1u);
  }
}

TEST_F(FicheConfigPrintTest, TakingOverShowsTheUpperLevelAndSavesItHere) {
  Store("", "", "Devis", "Paysage", "globales");
  Store("LYON", "", "Devis", "Portrait", "de Lyon");
  Store("LYON", "MB", "Devis", "Paysage", "de MB");
  Answer("");
  auto user = Open("LYON", "MB");
  EXPECT_EQ(user->memoCGV->toPlainText(), "de MB");
  // Taking over replaces MB's own display with LYON's, orientation included.
  user->btnReprendreConfig->click();
  EXPECT_EQ(user->memoCGV->toPlainText(), "de Lyon");
  EXPECT_TRUE(user->rbPortrait->isChecked());
  user->close();
  // The taken-over values are saved at the user level, replacing "de MB" and Paysage.
  EXPECT_EQ(Rows("LYON/MB "), UserRows("Portrait", "de Lyon"));

  auto agency = Open("LYON", "");
  // At the agency, taking over shows the global level's values, which the close then saves at
  // LYON.
  agency->btnReprendreConfig->click();
  EXPECT_EQ(agency->memoCGV->toPlainText(), "globales");
  agency->close();
  EXPECT_EQ(Rows("LYON/ Devis.CGV"), std::vector<std::string>{"LYON/ Devis.CGV MEMO globales"});
  EXPECT_TRUE(Log().empty());
}

TEST_F(FicheConfigPrintTest, TheLogoIsPreviewedWhenItsFileExists) {
  const std::string picture = (folder_ / "logo.png").string();
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::blue);
  ASSERT_TRUE(image.save(QString::fromStdString(picture)));
  WithOpenSettings(module_, path_, [&] {
    module_.SetString({"", "", "Devis", "Logo"}, picture);
    module_.SetString({"", "", "Facture", "Logo"}, (folder_ / "absent.png").string());
  });
  // The first answer chooses the absent file in the open-file box, and the second cancels the next
  // box.
  Answer((folder_ / "absent.png").string() + ",cancel");
  auto w = Open("", "");
  // Devis's logo file exists, so a picture is previewed.
  EXPECT_FALSE(w->imgLogo->pixmap().isNull());
  w->cbbTitre->setCurrentIndex(w->cbbTitre->findText("Facture"));
  // A path that names no file stays as text, without a picture.
  EXPECT_EQ(w->edtRepertoireLogo->text().toStdString(), (folder_ / "absent.png").string());
  EXPECT_TRUE(w->imgLogo->pixmap().isNull());
  w->cbbTitre->setCurrentIndex(w->cbbTitre->findText("Devis"));
  // "...": a chosen file name is taken even when the file is missing; a cancel changes nothing.
  w->btnOuvrirLogo->click();
  EXPECT_EQ(w->edtRepertoireLogo->text().toStdString(), (folder_ / "absent.png").string());
  EXPECT_TRUE(w->imgLogo->pixmap().isNull());
  // A cancel leaves the text as the previous choice set it.
  w->btnOuvrirLogo->click();
  EXPECT_EQ(w->edtRepertoireLogo->text().toStdString(), (folder_ / "absent.png").string());
  w->close();
  // Both open-file boxes were logged, and no other box was shown.
  EXPECT_EQ(Log().size(), 2u);
  EXPECT_EQ(Log()[0].rfind("open-file|Logo|", 0), 0u) << Log()[0];
}

TEST_F(FicheConfigPrintTest, SettingsErrorsCarryTheOperationsNameAndKeepTheWindowOpen) {
  Answer("");
  const std::string broken = (folder_ / "broken.abs").string();
  // A file that is not a settings database makes both the read at showing and the write at closing
  // fail.
  std::ofstream(broken) << "not a database";
  auto w = std::make_unique<TFicheConfigPrint>(nullptr, module_);
  w->SetInputs("LYON", broken, "MB", documents_);
  w->show();
  QApplication::processEvents();
  w->close();
  // The save failed, so the window refuses to close.
  EXPECT_TRUE(w->isVisible());
  const std::vector<std::string> lines = Log();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("error|Estampo|TFicheConfigPrint::LectureBDD : ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("error|Estampo|TFicheConfigPrint::EcritureBDD : ", 0), 0u) << lines[1];
  // The line must be longer than the prefix plus the answer, so the store's own message cannot be
  // empty.
  EXPECT_GT(lines[1].size(),
            std::string("error|Estampo|TFicheConfigPrint::EcritureBDD : |ok").size());
}

TEST_F(FicheConfigPrintTest, WithoutTemplateFolderTheEmptyTitleIsEdited) {
  Answer("");
  auto w = std::make_unique<TFicheConfigPrint>(nullptr, module_);
  w->SetInputs("LYON", path_, "MB", (folder_ / "absent").string());
  w->show();
  QApplication::processEvents();
  // The template folder is missing, so the list has no titles and the title is empty.
  EXPECT_EQ(w->cbbTitre->count(), 0);
  w->edtDebutDeLigne->setText("début");
  w->close();
  // The values are saved under the empty section of the untitled group.
  EXPECT_EQ(Rows("LYON/MB .DebutLigne"),
            std::vector<std::string>{"LYON/MB .DebutLigne STRING début"});
}

TEST_F(FicheConfigPrintTest, TheHubOpensThePrintConfigurationOfTheJobsLevel) {
  Answer("");
  TFicheConfig hub(nullptr, module_);
  hub.SetVersion("V");
  Job job;
  job.agence = "LYON";
  hub.SetJob(job, {path_, documents_, ""});
  EXPECT_EQ(hub.windowTitle(), "Configuration - V");
  // A zero-delay timer runs once the modal window's event loop is running, so the lambda drives
  // the window that the click below opens.
  QTimer::singleShot(0, [] {
    auto* print = qobject_cast<TFicheConfigPrint*>(QApplication::activeModalWidget());
    ASSERT_NE(print, nullptr);
    print->edtPiedDePage1->setText("pied");
    print->btnFermer->click();
  });
  hub.btnConfigImpression->click();
  EXPECT_EQ(Log(), std::vector<std::string>{"window|Configuration de l'impression|agence=LYON\\n"
                                            "database=" +
                                            path_ + "\\ndocuments=" + documents_ +
                                            "\\nutilisateur=|shown"});
  // The hub opened the window at the job's agency with an empty user, so the footer is saved at
  // LYON.
  EXPECT_EQ(Rows("LYON/ Devis.PiedDePage1"),
            std::vector<std::string>{"LYON/ Devis.PiedDePage1 STRING pied"});

  // "Mail": the SMTP configuration of the same level.
  QTimer::singleShot(0, [] {
    auto* smtp = qobject_cast<TFicheConfigSmtp*>(QApplication::activeModalWidget());
    ASSERT_NE(smtp, nullptr);
    // The SMTP window gets the same level as the print window, the agency with an empty user.
    EXPECT_EQ(smtp->Level(), (SettingsLevel{"LYON", ""}));
    smtp->edtHote->setText("smtp.lyon.fr");
    smtp->edtPort->setText("587");
    smtp->btnValider->click();
  });
  hub.btnConfigMail->click();
  EXPECT_EQ(Log().back(), "window|Configuration du SMTP|agence=LYON\\ndatabase=" + path_ +
                              "\\nutilisateur=|shown");
  EXPECT_EQ(Rows("LYON/ Mail.Host"),
            std::vector<std::string>{"LYON/ Mail.Host STRING smtp.lyon.fr"});
}

// Two processes save the same title at the agency and at one of its users, at the same moment.
TEST_F(FicheConfigPrintTest, TwoProcessesSavingOneTitleAtTwoLevelsLeaveOneRowPerKey) {
  // Each saver writes six rounds, so their saves overlap several times after the go file appears.
  constexpr int kRounds = 6;
  const struct {
    const char* name;
    const char* agence;
    const char* utilisateur;
  } savers[] = {{"agence", "LYON", ""}, {"utilisateur", "LYON", "MB"}};
  std::vector<pid_t> pids;
  for (const auto& s : savers) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child replaces itself with the saver program, whose path comes from
      // CONFIG_PRINT_SAVER. Its arguments follow the saver's usage line in the same order.
      execl(CONFIG_PRINT_SAVER, CONFIG_PRINT_SAVER, path_.c_str(), documents_.c_str(), s.agence,
            s.utilisateur, s.name, std::to_string(kRounds).c_str(), static_cast<char*>(nullptr));
      // Reached only when exec fails. _exit ends the child without running the test's destructors
      // or atexit handlers a second time.
      _exit(127);
    }
    pids.push_back(pid);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Both savers must have shown their windows before the go file is created, so their saves start
  // together.
  while (!fs::exists(path_ + ".ready.agence") || !fs::exists(path_ + ".ready.utilisateur")) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ofstream(path_ + ".go") << "";
  for (const pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  for (const auto& s : savers) {
    std::ifstream log(path_ + "." + s.name + ".log");
    // An empty log means neither saver showed an error or any other box.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), "") << s.name;
  }
  // The last round's number is kRounds − 1, which is 5. Round 5 is odd and checks Paysage.
  const std::string last = "-" + std::to_string(kRounds - 1);
  const auto expected = [&last](const std::string& level, const std::string& name) {
    const std::string v = name + last;
    // The multi-line fields were set to "v\nv", so each stores "v%v".
    return std::vector<std::string>{level + "Devis.CGV MEMO " + v + "%" + v,
                                    level + "Devis.DebutLigne STRING " + v,
                                    level + "Devis.FinLigne STRING " + v,
                                    level + "Devis.Logo STRING " + v,
                                    level + "Devis.Orientation STRING Paysage",
                                    level + "Devis.PiedDePage1 STRING " + v,
                                    level + "Devis.PiedDePage2 STRING " + v + "%" + v,
                                    level + "Devis.QCM STRING " + v + "%" + v};
  };
  std::vector<std::string> agency = expected("LYON/ ", "agence");
  // The agency level also stores its lock flag, written as 0 by each save.
  agency.insert(agency.begin(), "LYON/ Devis.BloquerConfig ENTIER 0");
  const std::vector<std::string> rows = Rows();
  EXPECT_EQ(RowsStarting(rows, "LYON/ "), agency);
  EXPECT_EQ(RowsStarting(rows, "LYON/MB "), expected("LYON/MB ", "utilisateur"));
  // 9 agency rows plus 8 user rows make 17, so the concurrent saves left no duplicate row for any
  // key.
  EXPECT_EQ(rows.size(), 17u);
}

}  // namespace
}  // namespace estampo::testing
