// The SMTP configuration window driven as a person would, without a display, on a real encrypted
// settings file: what each level shows and may edit, what "Valider", "Annuler" and the lock boxes
// leave in the file, the port check, errors, and the connection test against a real server.
#include "mail/fiche_config_smtp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>
#include <memory>

#include "platform/dialog_automation.h"
#include "settings/settings_database.h"
#include "settings/settings_rows.h"
#include "test_smtp_server.h"

namespace estampo::testing {
namespace {

namespace fs = std::filesystem;

// The warning text as logged, with its line break written as backslash-n.
const std::string kWarning =
    "Vous allez supprimer les informations que les utilisateurs ont paramétré précédemment.\\n"
    "Voulez-vous continuer ?";

// The fixture of the configuration windows of the mail: a settings file, the dialogs answered
// and logged, a QApplication.
class MailWindowTest : public ::testing::Test {
 protected:
  // A single QApplication is created for the whole process. argc and argv are static because Qt
  // keeps referring to them for the application's lifetime. The object is never deleted, so it
  // lasts until exit.
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "mail_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }
  void SetUp() override {
    folder_ = TestFolder("mailwin");
    path_ = (folder_ / "Estampo.abs").string();
    // Each test starts with a freshly created settings file.
    CreateSettingsDatabase(path_);
  }
  // Reinstalling a dialog automation with an empty log path and no answers stops later tests from
  // writing into this test's log.
  void TearDown() override { InstallDialogs(std::make_unique<AutomatedDialogs>("", "")); }

  // Each call opens a new numbered log, so Log() returns only the dialogs shown after that call.
  // answers are the replies, separated by commas and used in order, e.g. "yes,yes" for two
  // questions.
  void Answer(const std::string& answers) {
    log_ = (folder_ / ("dialogs" + std::to_string(++logs_) + ".log")).string();
    InstallDialogs(std::make_unique<AutomatedDialogs>(log_, answers));
  }
  std::vector<std::string> Log() const {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Every stored row as text such as "LYON/MB Mail.Port ENTIER 587". Rows(prefix) keeps only the
  // rows that start with prefix.
  std::vector<std::string> Rows() { return SettingsRows(module_, path_); }
  std::vector<std::string> Rows(const std::string& prefix) { return RowsStarting(Rows(), prefix); }

  fs::path folder_;
  std::string path_;
  std::string log_;
  int logs_ = 0;
  TDataModuleAbs module_;
};

class FicheConfigSmtpTest : public MailWindowTest {
 protected:
  // Writes host and port at the given level. UseTLS is written only when tls is 0 or more, so -1
  // leaves it unset.
  void Connection(const std::string& agence, const std::string& utilisateur,
                  const std::string& host, int port, int tls) {
    WithOpenSettings(module_, path_, [&] {
      module_.SetString({agence, utilisateur, "Mail", "Host"}, host);
      module_.SetInteger({agence, utilisateur, "Mail", "Port"}, port);
      if (tls >= 0) module_.SetInteger({agence, utilisateur, "Mail", "UseTLS"}, tls);
    });
  }
  // The password is derived from the login, so a test can tell which level's identification is on
  // screen.
  void Identification(const std::string& agence, const std::string& utilisateur,
                      const std::string& login) {
    WithOpenSettings(module_, path_, [&] {
      module_.SetString({agence, utilisateur, "Mail", "Login"}, login);
      module_.SetString({agence, utilisateur, "Mail", "Password"}, login + "-secret");
    });
  }
  // Lock flags live at agency level, under an empty user.
  void Flag(const std::string& agence, const char* key, int value) {
    WithOpenSettings(module_, path_, [&] { module_.SetInteger({agence, "", "Mail", key}, value); });
  }
  // The window shares module_ with the fixture. show() followed by processEvents lets the
  // activation work fill the controls before the test reads them.
  std::unique_ptr<TFicheConfigSmtp> Open(const std::string& agence,
                                         const std::string& utilisateur) {
    auto window = std::make_unique<TFicheConfigSmtp>(nullptr, module_);
    window->SetInputs(agence, path_, utilisateur);
    window->SetInstallationFile((folder_ / "Estampo.ini").string());
    window->show();
    QApplication::processEvents();
    return window;
  }
  // The three lock boxes first, then the three take-over buttons.
  static std::vector<bool> Visible(const TFicheConfigSmtp& w) {
    return {w.cbBloquerConfig->isVisible(),         w.cbBloquerConnexion->isVisible(),
            w.cbBloquerIdentification->isVisible(), w.btnReprendreConfig->isVisible(),
            w.btnReprendreConnexion->isVisible(),   w.btnReprendreIdentification->isVisible()};
  }
  // Host, port, TLS index, login, password.
  static std::vector<std::string> Shown(const TFicheConfigSmtp& w) {
    return {w.edtHote->text().toStdString(), w.edtPort->text().toStdString(),
            std::to_string(w.cmbTls->currentIndex()), w.edtLogin->text().toStdString(),
            w.edtMotDePasse->text().toStdString()};
  }
};

TEST_F(FicheConfigSmtpTest, EachLevelShowsItsGroupsAndValiderWritesThere) {
  Connection("", "", "smtp.groupe.fr", 25, 0);
  Identification("", "", "groupe");
  Connection("LYON", "", "smtp.lyon.fr", 587, 3);
  // A stored port 0 with no host and no TLS is no connection of the user's own.
  WithOpenSettings(module_, path_, [&] { module_.SetInteger({"LYON", "MB", "Mail", "Port"}, 0); });
  const struct {
    const char* name;
    std::string agence, utilisateur;
    std::vector<bool> visible;
    std::vector<std::string> shown;
  } cases[] = {
      {"user",
       "LYON",
       "MB",
       {false, false, false, true, true, true},
       {"smtp.lyon.fr", "587", "3", "groupe", "groupe-secret"}},
      {"agency",
       "LYON",
       "",
       {true, true, true, true, true, true},
       {"smtp.lyon.fr", "587", "3", "groupe", "groupe-secret"}},
      {"global",
       "",
       "",
       {true, true, true, false, false, false},
       {"smtp.groupe.fr", "25", "0", "groupe", "groupe-secret"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh log per level. An empty log after Valider means no dialog appeared.
    Answer("");
    auto w = Open(c.agence, c.utilisateur);
    EXPECT_EQ(w->windowTitle(), "Configuration du SMTP");
    EXPECT_EQ(Visible(*w), c.visible);
    EXPECT_EQ(Shown(*w), c.shown);
    EXPECT_TRUE(w->edtHote->isEnabled());
    EXPECT_EQ(w->edtMotDePasse->echoMode(), QLineEdit::Password);
    // A different sender name at each level shows where Valider wrote.
    w->edtExpediteurNom->setText(QString::fromStdString(std::string("Nom ") + c.name));
    w->btnValider->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(Log().empty());
  }
  // What the user's window showed is now the user's own, the password as typed.
  EXPECT_EQ(Rows("LYON/MB "),
            (std::vector<std::string>{
                "LYON/MB Mail.ExpediteurMail STRING ", "LYON/MB Mail.ExpediteurNom STRING Nom user",
                "LYON/MB Mail.Host STRING smtp.lyon.fr", "LYON/MB Mail.Login STRING groupe",
                "LYON/MB Mail.Password STRING groupe-secret", "LYON/MB Mail.Port ENTIER 587",
                "LYON/MB Mail.UseTLS ENTIER 3"}));
  // Valider at agency level writes both lock flags as 0 for unchecked boxes, under the key name
  // BloquerIdentificatio.
  EXPECT_EQ(Rows("LYON/ Mail.Bloquer"),
            (std::vector<std::string>{"LYON/ Mail.BloquerConnexion ENTIER 0",
                                      "LYON/ Mail.BloquerIdentificatio ENTIER 0"}));
}

// A global identification lock applies at both agency and user level, even where those levels have
// their own logins.
TEST_F(FicheConfigSmtpTest, AnUpperLockShowsItsGroupDisabledAndValiderSkipsIt) {
  Connection("LYON", "", "smtp.lyon.fr", 587, 3);
  Identification("", "", "groupe");
  Identification("LYON", "", "lyon");
  Identification("LYON", "MB", "mb");
  Flag("", "BloquerIdentificatio", 1);
  for (const auto& [agence, utilisateur] :
       std::vector<std::pair<std::string, std::string>>{{"LYON", ""}, {"LYON", "MB"}}) {
    SCOPED_TRACE(agence + "/" + utilisateur);
    const std::vector<std::string> before = Rows();
    Answer("");
    auto w = Open(agence, utilisateur);
    EXPECT_TRUE(w->IdentificationLocked());
    EXPECT_FALSE(w->ConnexionLocked());
    // The locked group shows the global login, not the login of LYON or LYON/MB.
    EXPECT_EQ(w->edtLogin->text(), "groupe");
    for (QWidget* control : std::initializer_list<QWidget*>{
             w->edtLogin, w->edtMotDePasse, w->edtExpediteurMail, w->edtExpediteurNom,
             w->cbBloquerIdentification, w->btnReprendreIdentification}) {
      EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    EXPECT_TRUE(w->edtHote->isEnabled());
    // The login typed into the disabled field must not be saved.
    w->edtLogin->setText("ignoré");
    w->edtHote->setText("smtp.neuf.fr");
    w->btnValider->click();
    // The connection is written at the window's level; nothing of the identification.
    const std::string level = agence + "/" + utilisateur + " Mail.";
    EXPECT_EQ(Rows(level + "Host"), std::vector<std::string>{level + "Host STRING smtp.neuf.fr"});
    // Every Login or identification-lock row present after Valider already existed before it.
    for (const std::string& row : Rows()) {
      if (row.find("Mail.Login") != std::string::npos ||
          row.find("Mail.BloquerIdentificatio") != std::string::npos) {
        EXPECT_NE(std::find(before.begin(), before.end(), row), before.end()) << row;
      }
    }
  }
}

TEST_F(FicheConfigSmtpTest, NothingChosenWritesUseTlsMinusOneAndABadPortWritesNothing) {
  Answer("");
  auto w = Open("", "");
  // A new window offers four TLS choices, none selected, and an empty port.
  EXPECT_EQ(w->cmbTls->count(), 4);
  EXPECT_EQ(w->cmbTls->itemText(2), "2 - Use Require TLS");
  EXPECT_EQ(w->cmbTls->currentIndex(), -1);
  EXPECT_EQ(w->edtPort->text(), "");
  w->edtHote->setText("smtp.groupe.fr");
  // A port that is not an integer makes Valider show an error, keep the window open and write no
  // row.
  w->edtPort->setText("vingt-cinq");
  w->btnValider->click();
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(Log(), std::vector<std::string>{"error|Estampo|TFicheConfigSmtp::Valider : "
                                            "'vingt-cinq' is not a valid integer value|ok"});
  w->edtPort->setText("25");
  w->btnValider->click();
  EXPECT_FALSE(w->isVisible());
  // Once the port is valid, the unselected TLS choice is stored as -1.
  EXPECT_EQ(Rows("/ Mail.UseTLS"), std::vector<std::string>{"/ Mail.UseTLS ENTIER -1"});
  EXPECT_EQ(Rows("/ Mail.Port"), std::vector<std::string>{"/ Mail.Port ENTIER 25"});
}

// Each case fills a new settings file the same way, then clicks lock boxes in the LYON agency
// window and closes it without Valider.
TEST_F(FicheConfigSmtpTest, LockBoxesAskDeleteAndFollowEachOther) {
  const auto fill = [this] {
    Connection("LYON", "", "smtp.lyon.fr", 587, 3);
    Connection("LYON", "MB", "smtp.mb.fr", 25, 0);
    Identification("LYON", "MB", "mb");
    WithOpenSettings(module_, path_, [&] {
      module_.SetString({"LYON", "MB", "Mail", "Signature"}, "MB");
    });
    Connection("PARIS", "JD", "smtp.jd.fr", 25, 0);
  };
  // The question lines as logged; each case appends the answer it gives.
  const std::string connexion = "question|Blocage de la connexion|" + kWarning + "|";
  const std::string identification = "question|Blocage de l'identification|" + kWarning + "|";
  const std::string config = "question|Blocage de personnalisation|" + kWarning + "|";
  const struct {
    const char* name;
    const char* answers;
    std::vector<const char*>
        clicks;                 // cbBloquerConnexion, cbBloquerIdentification, cbBloquerConfig
    std::vector<bool> checked;  // the three boxes afterwards, in that order
    std::vector<std::string> log;
    std::vector<std::string> usersLeft;  // LYON/MB keys left
  } cases[] = {
      {"connection, no",
       "no",
       {"connexion"},
       {false, false, false},
       {connexion + "no"},
       {"Host", "Login", "Password", "Port", "Signature", "UseTLS"}},
      {"connection, yes",
       "yes",
       {"connexion"},
       {true, false, false},
       {connexion + "yes"},
       {"Login", "Password", "Signature"}},
      {"both groups, yes twice",
       "yes,yes",
       {"connexion", "identification"},
       {true, true, true},
       {connexion + "yes", identification + "yes"},
       {"Signature"}},
      {"whole configuration, no",
       "no",
       {"config"},
       {false, false, false},
       {config + "no"},
       {"Host", "Login", "Password", "Port", "Signature", "UseTLS"}},
      {"whole configuration, yes", "yes", {"config"}, {true, true, true}, {config + "yes"}, {}},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file each round, so deletions from one round do not carry into the next.
    path_ = (folder_ / ("Estampo" + std::to_string(++round) + ".abs")).string();
    CreateSettingsDatabase(path_);
    fill();
    Answer(c.answers);
    auto w = Open("LYON", "");
    for (const std::string click : c.clicks) {
      (click == "connexion"        ? w->cbBloquerConnexion
       : click == "identification" ? w->cbBloquerIdentification
                                   : w->cbBloquerConfig)
          ->click();
    }
    EXPECT_EQ((std::vector<bool>{w->cbBloquerConnexion->isChecked(),
                                 w->cbBloquerIdentification->isChecked(),
                                 w->cbBloquerConfig->isChecked()}),
              c.checked);
    EXPECT_EQ(Log(), c.log);
    // "Annuler": the deletions stay, no flag is written; other agencies keep their rows.
    w->btnFermer->click();
    std::vector<std::string> left;
    for (const std::string& row : Rows("LYON/MB Mail.")) {
      // 13 is the length of "LYON/MB Mail.", so the key name runs from there to the next space.
      left.push_back(row.substr(13, row.find(' ', 13) - 13));
    }
    EXPECT_EQ(left, (std::vector<std::string>(c.usersLeft.begin(), c.usersLeft.end())));
    EXPECT_TRUE(Rows("LYON/ Mail.Bloquer").empty());
    // PARIS/JD keeps its Host, Port and UseTLS rows, and the LYON agency keeps its own three
    // connection rows.
    EXPECT_EQ(Rows("PARIS/JD ").size(), 3u);
    EXPECT_EQ(Rows("LYON/ ").size(), 3u);
  }

  // Unchecking the whole configuration unchecks both groups; "Valider" writes the boxes' flags.
  Answer("yes,yes");
  auto w = Open("LYON", "");
  // Checking and then unchecking the whole configuration uses one "yes" and leaves both group
  // boxes unchecked.
  w->cbBloquerConfig->click();
  w->cbBloquerConfig->click();
  EXPECT_FALSE(w->cbBloquerConnexion->isChecked());
  EXPECT_FALSE(w->cbBloquerIdentification->isChecked());
  // Checking the connection box uses the second "yes".
  w->cbBloquerConnexion->click();
  w->btnValider->click();
  EXPECT_EQ(Rows("LYON/ Mail.Bloquer"),
            (std::vector<std::string>{"LYON/ Mail.BloquerConnexion ENTIER 1",
                                      "LYON/ Mail.BloquerIdentificatio ENTIER 0"}));
}

// Taking over the connection replaces only the connection fields with LYON's. Taking over the
// whole configuration also brings LYON's login.
TEST_F(FicheConfigSmtpTest, TakingOverShowsTheUpperLevel) {
  Connection("LYON", "", "smtp.lyon.fr", 587, 3);
  Identification("LYON", "", "lyon");
  Connection("LYON", "MB", "smtp.mb.fr", 25, 0);
  Identification("LYON", "MB", "mb");
  Answer("");
  auto w = Open("LYON", "MB");
  EXPECT_EQ(Shown(*w), (std::vector<std::string>{"smtp.mb.fr", "25", "0", "mb", "mb-secret"}));
  w->btnReprendreConnexion->click();
  EXPECT_EQ(Shown(*w), (std::vector<std::string>{"smtp.lyon.fr", "587", "3", "mb", "mb-secret"}));
  w->btnReprendreConfig->click();
  EXPECT_EQ(w->edtLogin->text(), "lyon");
  w->btnValider->click();
  // Valider saves the login taken over as the user's own row.
  EXPECT_EQ(Rows("LYON/MB Mail.Login"), std::vector<std::string>{"LYON/MB Mail.Login STRING lyon"});
  EXPECT_TRUE(Log().empty());
}

// With a file that is not a settings database, loading on activation and saving on Valider each
// log an error prefixed with the method's name, and the window still closes.
TEST_F(FicheConfigSmtpTest, SettingsErrorsCarryTheOperationsName) {
  Answer("");
  const std::string broken = (folder_ / "broken.abs").string();
  std::ofstream(broken) << "not a database";
  // Built without Open, so no installation file is set.
  auto w = std::make_unique<TFicheConfigSmtp>(nullptr, module_);
  w->SetInputs("LYON", broken, "MB");
  w->show();
  QApplication::processEvents();
  w->edtPort->setText("25");
  w->btnValider->click();
  EXPECT_FALSE(w->isVisible());
  const std::vector<std::string> lines = Log();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("error|Estampo|TFicheConfigSmtp::FormActivate : ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("error|Estampo|TFicheConfigSmtp::Valider : ", 0), 0u) << lines[1];
}

TEST_F(FicheConfigSmtpTest, ConnectionTestSaysWhatTheServerAnswered) {
  TestServerOptions options;
  // The test server accepts one login. The test is skipped when the server cannot start here.
  options.auth = "marie:s3cret";
  TestSmtpServer server;
  const std::string why = server.Start(options, folder_);
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string port = std::to_string(server.port());
  const struct {
    const char* name;
    std::string port, login, password;
    std::string start;  // the beginning of the message shown
    std::string inside;
  } cases[] = {
      {"accepted", port, "marie", "s3cret", "Connexion réussie. Le serveur a répondu :\\n220 ",
       "\\n250 "},
      {"refused login", port, "marie", "faux",
       "Echec de la connexion : identification refusée par le serveur (535", ""},
      {"not a port", "x", "", "", "Echec de la connexion : le port « x » est invalide", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer("");
    auto w = Open("", "");
    w->edtHote->setText("127.0.0.1");
    w->edtPort->setText(QString::fromStdString(c.port));
    // TLS choice 0 is selected for every attempt.
    w->cmbTls->setCurrentIndex(0);
    w->edtLogin->setText(QString::fromStdString(c.login));
    w->edtMotDePasse->setText(QString::fromStdString(c.password));
    w->btnTesterConnexion->click();
    const std::vector<std::string> lines = Log();
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = "info|Configuration du SMTP|" + c.start;
    EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.inside), std::string::npos) << lines[0];
    // The window is enabled again once the connection test has finished.
    EXPECT_TRUE(w->isEnabled());
    // Testing saves nothing.
    w->btnFermer->click();
  }
  // Testing and closing store no row, and the server's Received() list stays empty.
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(server.Received().empty());
}

}  // namespace
}  // namespace estampo::testing
