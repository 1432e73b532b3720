// The mail form over a settings store in memory, the automation log and a real SMTP server on
// 127.0.0.1: the SMTP configuration read at its levels, the controls, sending and its messages,
// and the hooks of the SMTP configuration and template windows.
#include "mail/fiche_send_mail.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "mail/smtp_configuration.h"
#include "mail/test_smtp_server.h"
#include "platform/dialog_automation.h"
#include "settings/memory_settings_store.h"

namespace estampo {
namespace {

namespace fs = std::filesystem;
using testing::MemorySettingsStore;

// A folder of its own for each test.
class TestFolder {
 public:
  // The folder is named after the running test under the test framework's temporary directory, so
  // tests never share files and a rerun of one test lands in the same place.
  TestFolder() {
    path_ = fs::path(::testing::TempDir()) /
            ("estampo_mailform_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Anything left by an earlier run of the same test is removed before the folder is created
    // again, so logs and files start empty.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TestFolder() {
    // The error_code overload is used so that a failed cleanup cannot throw out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  // Binary mode writes the bytes unchanged, including NUL, 0xFF and newlines. The temporary stream
  // is closed at the end of the statement, before the returned path is used.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return (path_ / name).string();
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// The key is (agence, utilisateur, "Mail", name). In these tests ("", "") is the global level,
// ("LYON", "") the agency and ("LYON", "MB") the user.
SettingKey Mail(const std::string& agence, const std::string& utilisateur, const char* cle) {
  return {agence, utilisateur, "Mail", cle};
}

// Connection and identification stored at one level, each value marked with the level's name.
void AddLevel(MemorySettingsStore& store, const std::string& agence, const std::string& utilisateur,
              const std::string& tag, bool connection, bool identification) {
  if (connection) {
    store.AddString(Mail(agence, utilisateur, "Host"), "smtp." + tag + ".test");
    // The port comes from the tag's length: "user" gives 2504, "paris" 2505, and both "global" and
    // "agence" give 2506. Only the host tells those last two apart.
    store.AddInteger(Mail(agence, utilisateur, "Port"), 2500 + static_cast<int>(tag.size()));
    // The test reads this stored 3 back as TlsMode::kStartTlsWhenOffered.
    store.AddInteger(Mail(agence, utilisateur, "UseTLS"), 3);
  }
  if (identification) {
    store.AddString(Mail(agence, utilisateur, "Login"), tag);
    store.AddString(Mail(agence, utilisateur, "Password"), tag + "-secret");
    store.AddString(Mail(agence, utilisateur, "ExpediteurMail"), tag + "@menuiserie.test");
    store.AddString(Mail(agence, utilisateur, "ExpediteurNom"), "Menuiserie " + tag);
  }
}

TEST(SmtpConfigurationTest, EachGroupAtItsLevelWithTheFallbacks) {
  struct Case {
    const char* name;
    void (*fill)(MemorySettingsStore&);
    const char* host;  // the tag of the level each group comes from
    const char* login;
  };
  const Case cases[] = {
      {"the user's own values",
       [](MemorySettingsStore& s) {
         AddLevel(s, "", "", "global", true, true);
         AddLevel(s, "LYON", "", "agence", true, true);
         AddLevel(s, "LYON", "MB", "user", true, true);
       },
       "user", "user"},
      {"the global connection locked, the identification free",
       [](MemorySettingsStore& s) {
         AddLevel(s, "", "", "global", true, true);
         AddLevel(s, "LYON", "MB", "user", true, true);
         // The global lock takes the connection group from the global level even though the user
         // has a host of its own. The identification group still comes from the user.
         s.AddInteger(Mail("", "", "BloquerConnexion"), 1);
       },
       "global", "user"},
      {"the agency locks the identification",
       [](MemorySettingsStore& s) {
         AddLevel(s, "LYON", "", "agence", false, true);
         AddLevel(s, "LYON", "MB", "user", true, true);
         // An agency lock on identification takes login, password and sender from the agency. The
         // agency has no connection values, so the connection still comes from the user.
         s.AddInteger(Mail("LYON", "", "BloquerIdentificatio"), 1);
       },
       "user", "agence"},
      {"nothing for the user: each group from the nearest level holding it",
       [](MemorySettingsStore& s) {
         // The groups fall back separately. The connection comes from the agency, which has one,
         // and the identification comes from the global level, because the agency stored none.
         AddLevel(s, "", "", "global", true, true);
         AddLevel(s, "LYON", "", "agence", true, false);
       },
       "agence", "global"},
      {"another agency's values are not read",
       [](MemorySettingsStore& s) {
         // PARIS values are stored but never read for LYON, so both groups come from the global
         // level.
         AddLevel(s, "", "", "global", true, true);
         AddLevel(s, "PARIS", "", "paris", true, true);
       },
       "global", "global"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySettingsStore store;
    c.fill(store);
    // The ini path does not exist, so certificate verification keeps its default of on, as checked
    // below.
    const SmtpConfiguration read =
        ReadSmtpConfiguration(store, "/base/Estampo.abs", "LYON", "MB", "/nonexistent/Estampo.ini");
    const std::string host = c.host, login = c.login;
    EXPECT_EQ(read.server.host, "smtp." + host + ".test");
    EXPECT_EQ(read.server.port, 2500 + static_cast<int>(host.size()));
    EXPECT_EQ(read.server.tls, TlsMode::kStartTlsWhenOffered);
    EXPECT_EQ(read.server.login, login);
    EXPECT_EQ(read.server.password, login + "-secret");
    EXPECT_EQ(read.SenderText(), "Menuiserie " + login + " <" + login + "@menuiserie.test>");
    EXPECT_TRUE(read.server.verifyCertificate);
    // The store must have been opened at the database path given and closed again once the read is
    // done.
    EXPECT_EQ(store.OpenedPath(), "/base/Estampo.abs");
    EXPECT_FALSE(store.IsOpen());
  }
}

TEST(SmtpConfigurationTest, UnsetValuesAndTheInstallationsCertificateChoice) {
  TestFolder folder;
  // The installation file turns certificate verification off. This is read from the ini and not
  // from the store.
  const std::string ini = folder.Write("Estampo.ini", "[Mail]\nVerifierCertificat=0\n");
  MemorySettingsStore store;
  // A host alone: the group is not empty, the absent port and TLS mode keep their defaults.
  store.AddString(Mail("LYON", "MB", "Host"), "smtp.user.test");
  // The sender address is at the global level while the host is at the user level, so each group
  // is resolved on its own.
  store.AddString(Mail("", "", "ExpediteurMail"), "devis@menuiserie.test");
  const SmtpConfiguration read = ReadSmtpConfiguration(store, "db", "LYON", "MB", ini);
  EXPECT_EQ(read.server.host, "smtp.user.test");
  // An absent port reads as 0 and an absent TLS mode as kNone.
  EXPECT_EQ(read.server.port, 0);
  EXPECT_EQ(read.server.tls, TlsMode::kNone);
  EXPECT_EQ(read.server.login, "");
  // With no sender name the text keeps a leading space before the bracketed address.
  EXPECT_EQ(read.SenderText(), " <devis@menuiserie.test>");
  EXPECT_FALSE(read.server.verifyCertificate);
}

// The application's dialogs as an automation log with answers, read back line by line.
class DialogLog {
 public:
  // The automation writes each dialog to dialogs.log in the test folder and takes its replies from
  // the answers string.
  DialogLog(const TestFolder& folder, const std::string& answers)
      : path_((folder.Path() / "dialogs.log").string()) {
    InstallDialogs(std::make_unique<AutomatedDialogs>(path_, answers));
  }
  // A neutral automation with empty paths is put back so that later tests never write into this
  // folder after it has been deleted.
  ~DialogLog() { InstallDialogs(std::make_unique<AutomatedDialogs>("", "")); }
  // The whole file is read again on each call, so the result holds every dialog logged so far.
  std::vector<std::string> Lines() const {
    std::ifstream in(path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string path_;
};

class FicheSendMailTest : public ::testing::Test {
 protected:
  // One QApplication serves the whole process, and later suites reuse it. argc and argv are static
  // because Qt needs them to stay valid for the application's whole lifetime.
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "mail_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }

  // The agency's server and sender, as an agency configures them.
  static void Configure(MemorySettingsStore& store, int port) {
    // Everything is stored at the agency level only, so the form reaches it for user MB through
    // the level fallback.
    store.AddString(Mail("LYON", "", "Host"), "127.0.0.1");
    store.AddInteger(Mail("LYON", "", "Port"), port);
    store.AddInteger(Mail("LYON", "", "UseTLS"), 0);
    store.AddString(Mail("LYON", "", "ExpediteurMail"), "lyon@orsini-menuiseries.test");
    store.AddString(Mail("LYON", "", "ExpediteurNom"), "Orsini Lyon");
  }

  // Empty paths are passed to AddAttachment as they are. The send test checks that an empty path
  // does not show up as a row.
  static MailFormInputs Inputs(std::vector<std::string> attachments) {
    MailFormInputs in;
    in.agence = "LYON";
    in.databasePath = "db";
    in.utilisateur = "MB";
    in.recipient = "Hélène Lefèvre <helene.lefevre@exemple.fr>";
    in.subject = "Caldrine - DEVIS";
    for (const std::string& a : attachments) in.AddAttachment(a);
    return in;
  }

  // Column 0 of each top-level item holds the attachment's full path, as the expected rows show.
  static std::vector<std::string> Rows(const TFicheSendMail& form) {
    std::vector<std::string> rows;
    for (int i = 0; i < form.lvPiecesJointes->topLevelItemCount(); ++i) {
      rows.push_back(form.lvPiecesJointes->topLevelItem(i)->text(0).toStdString());
    }
    return rows;
  }

  // gtest builds a fresh fixture for each test, so every test gets its own empty folder.
  TestFolder folder_;
};

TEST_F(FicheSendMailTest, SendsWhatTheFormHolds) {
  TestSmtpServer server;
  // Start returns an empty string on success. A non-empty reason skips the test instead of failing
  // it.
  const std::string why = server.Start({}, folder_.Path());
  if (!why.empty()) GTEST_SKIP() << why;
  // The explicit length 11 keeps the embedded \x00 and \xff ("%PDF-1.7\n" is 9 bytes). Without it
  // the literal would stop at the NUL.
  const std::string devis = folder_.Write("devis.pdf", std::string("%PDF-1.7\n\x00\xff", 11));
  const std::string notice = folder_.Write("notice pose é.txt", "Notice de pose");
  const std::string plan = folder_.Write("plan.txt", "Plan");
  // The path of plan.txt is the automation's answer to the file dialog.
  DialogLog log(folder_, plan);
  MemorySettingsStore store;
  Configure(store, server.port());

  TFicheSendMail form(nullptr, store);
  EXPECT_EQ(form.windowTitle(), "Envoi d'un mail");
  // The empty path between the two files must not produce a row.
  form.SetInputs(Inputs({devis, "", notice}));
  form.show();
  QApplication::processEvents();
  // The sender field is filled from the configuration and cannot be edited.
  EXPECT_TRUE(form.edtDe->isReadOnly());
  EXPECT_EQ(form.edtDe->text(), "Orsini Lyon <lyon@orsini-menuiseries.test>");
  EXPECT_EQ(form.edtA->text(), "Hélène Lefèvre <helene.lefevre@exemple.fr>");
  EXPECT_EQ(form.edtObjet->text(), "Caldrine - DEVIS");
  EXPECT_EQ(Rows(form), (std::vector<std::string>{devis, notice}));
  // Without their windows, the two configuration buttons cannot be pressed.
  EXPECT_FALSE(form.btnConfigurationSmtp->isEnabled());
  EXPECT_FALSE(form.btnChoixModele->isEnabled());

  form.btnAjouterClick();  // the automation picks plan.txt
  form.btnAjouterClick();  // then cancels
  EXPECT_EQ(Rows(form), (std::vector<std::string>{devis, notice, plan}));
  // The selection is cleared first so that the next removal has nothing to act on.
  form.lvPiecesJointes->clearSelection();
  form.btnSupprimerClick();  // nothing selected: nothing removed
  EXPECT_EQ(Rows(form).size(), 3u);
  // Row 1 is the notice, so removing it leaves devis and plan in order.
  form.lvPiecesJointes->topLevelItem(1)->setSelected(true);
  form.btnSupprimerClick();
  EXPECT_EQ(Rows(form), (std::vector<std::string>{devis, plan}));

  form.edtCc->setText("chef.atelier@exemple.fr; Bureau <bureau@exemple.fr>");
  form.edtCci->setText("archives@exemple.fr");
  form.edtObjet->setText("Devis n° 318 : fenêtres");
  form.mmoCorps->setPlainText("Bonjour,\nVoici le devis demandé.\nCordialement");
  // Sending runs during the click. When it returns the server already holds the mail, and the busy
  // state has been undone: the form is enabled again and no override cursor is left.
  form.btnEnvoyer->click();
  EXPECT_TRUE(form.isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(form.isVisible());  // the form stays open after sending

  const std::vector<ReceivedMail> mails = server.Received();
  ASSERT_EQ(mails.size(), 1u);
  const ReceivedMail& mail = mails[0];
  EXPECT_EQ(mail.One("subject"), "Devis n° 318 : fenêtres");
  EXPECT_EQ(mail.One("from"), "Orsini Lyon <lyon@orsini-menuiseries.test>");
  EXPECT_EQ(mail.All("to"),
            (std::vector<std::string>{"Hélène Lefèvre <helene.lefevre@exemple.fr>"}));
  EXPECT_EQ(mail.All("cc"),
            (std::vector<std::string>{" <chef.atelier@exemple.fr>", "Bureau <bureau@exemple.fr>"}));
  // Four envelope recipients: one To, two Cc and one Cci.
  EXPECT_EQ(mail.All("rcpt").size(), 4u);
  // The Cci address is in the envelope but not in the headers.
  EXPECT_EQ(mail.One("bcc-header"), "no");
  // The body's line breaks go out as CRLF.
  EXPECT_EQ(mail.body, "Bonjour,\r\nVoici le devis demandé.\r\nCordialement");
  ASSERT_EQ(mail.attachments.size(), 2u);
  EXPECT_EQ(mail.attachments[0], std::string("%PDF-1.7\n\x00\xff", 11));
  EXPECT_EQ(mail.attachments[1], "Plan");
  // Each attachment line has three tab-separated fields: the file name, its MIME type, and the
  // file name again.
  EXPECT_EQ(mail.All("attachment"),
            (std::vector<std::string>{"devis.pdf\tapplication/pdf\tdevis.pdf",
                                      "plan.txt\ttext/plain\tplan.txt"}));
  // Each log line has the form kind|title|text|answer. The success message is an info dialog
  // answered "ok".
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{"open-file|Ajouter une pièce jointe||" + plan,
                                      "open-file|Ajouter une pièce jointe||cancel",
                                      "info|Envoi d'un mail|Le message a été envoyé.|ok"}));
  form.close();
}

// A store that cannot be read, as a damaged settings file is.
class FailingStore : public MemorySettingsStore {
 public:
  // Every string read throws, and the other reads are inherited. The message is checked in the
  // log, where the form shows it with its own prefix.
  std::string GetString(const SettingKey&, const std::string&) override {
    throw std::runtime_error("Estampo.abs is damaged - Native error: 10026");
  }
};

TEST_F(FicheSendMailTest, FailureMessages) {
  // After Close, closed.port() still gives the port number, which is used as a server where the
  // connection must fail.
  SilentPort closed;
  closed.Close();
  struct Case {
    const char* name;
    bool failingStore;
    const char* to;
    std::vector<std::string> expected;  // prefixes of the log lines
  };
  const Case cases[] = {
      {"server unreachable",
       false,
       "client@exemple.fr",
       {"error|Envoi d'un mail|Echec de la connexion : le serveur « 127.0.0.1 » ne peut pas être "
        "joint ("}},
      {"an address that cannot be read",
       false,
       "client@exemple.fr, Dupont <dupont@>",
       {"error|Envoi d'un mail|Erreur lors de l'envoi : adresse invalide « Dupont <dupont@> »"}},
      {"settings that cannot be read",
       true,
       "client@exemple.fr",
       {"error|Envoi d'un mail|TFicheConfigMail::LectureConfiguration : Estampo.abs is damaged - "
        "Native error: 10026|ok",
        "error|Envoi d'un mail|Echec de la connexion : aucun serveur SMTP n'est configuré|ok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    // The folder is declared before the log, so the log is destroyed first and resets the
    // automation before the folder is removed.
    DialogLog log(folder, "");
    FailingStore failing;
    MemorySettingsStore plain;
    // Configure always fills the plain store. The failing store holds nothing and throws on any
    // string read, so the third case sees a read error followed by an empty configuration.
    MemorySettingsStore& store = c.failingStore ? failing : plain;
    Configure(plain, closed.port());
    TFicheSendMail form(nullptr, store);
    form.SetInputs(Inputs({}));
    form.show();
    QApplication::processEvents();
    form.edtA->setText(c.to);
    form.btnEnvoyer->click();
    const std::vector<std::string> lines = log.Lines();
    // Both the number of dialogs and their order are checked.
    ASSERT_EQ(lines.size(), c.expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // rfind(prefix, 0) == 0 means the line starts with the prefix. The prefixes stop before text
      // that varies, such as the system's connection error.
      EXPECT_EQ(lines[i].rfind(c.expected[i], 0), 0u) << lines[i];
    }
    // Failure must also leave the form enabled, with no dialog left waiting.
    EXPECT_TRUE(form.isEnabled());
    form.close();
  }
}

TEST_F(FicheSendMailTest, ReturningFromTheOtherWindowsRereadsAndResetsRecipientAndSubject) {
  DialogLog log(folder_, "");
  MemorySettingsStore store;
  // Port 25 is never contacted, because this test never sends.
  Configure(store, 25);
  TFicheSendMail form(nullptr, store);
  std::string chosen = "Madame, Monsieur,\nVeuillez trouver notre devis.";
  // The hook gets the form as owner and the form's inputs. An empty return counts as a cancelled
  // choice.
  form.chooseTemplate = [&chosen](QWidget* owner, const MailFormInputs& in) {
    EXPECT_NE(owner, nullptr);
    EXPECT_EQ(in.agence + "/" + in.utilisateur + "/" + in.databasePath, "LYON/MB/db");
    return chosen;
  };
  // This hook changes the agency's sender name in the store. On return the form reads the
  // configuration again, which shows in the sender field.
  form.openSmtpConfiguration = [&store](QWidget*, const MailFormInputs&) {
    store.SetString(Mail("LYON", "", "ExpediteurNom"), "Orsini Menuiseries");
  };
  form.SetInputs(Inputs({}));
  form.show();
  QApplication::processEvents();
  // With both hooks set before SetInputs and show, the two buttons are enabled.
  EXPECT_TRUE(form.btnChoixModele->isEnabled());
  EXPECT_TRUE(form.btnConfigurationSmtp->isEnabled());

  const auto edit = [&form] {
    form.edtA->setText("autre@exemple.fr");
    form.edtObjet->setText("Autre objet");
    form.edtCc->setText("copie@exemple.fr");
    form.mmoCorps->setPlainText("Mon texte");
  };
  edit();
  // After the template window the recipient and subject go back to the inputs' values. Cc is kept,
  // and the body takes the chosen text.
  form.btnChoixModele->click();
  EXPECT_EQ(form.mmoCorps->toPlainText().toStdString(), chosen);
  EXPECT_EQ(form.edtA->text(), "Hélène Lefèvre <helene.lefevre@exemple.fr>");
  EXPECT_EQ(form.edtObjet->text(), "Caldrine - DEVIS");
  EXPECT_EQ(form.edtCc->text(), "copie@exemple.fr");

  edit();
  chosen.clear();  // the picker cancelled: the body stays
  form.btnChoixModele->click();
  EXPECT_EQ(form.mmoCorps->toPlainText(), "Mon texte");
  EXPECT_EQ(form.edtA->text(), "Hélène Lefèvre <helene.lefevre@exemple.fr>");

  // Returning from the SMTP window also resets recipient and subject, but the body stays as typed.
  form.btnConfigurationSmtp->click();
  EXPECT_EQ(form.edtDe->text(), "Orsini Menuiseries <lyon@orsini-menuiseries.test>");
  EXPECT_EQ(form.mmoCorps->toPlainText(), "Mon texte");
  // Neither round trip may show a dialog.
  EXPECT_TRUE(log.Lines().empty());
  form.close();
}

}  // namespace
}  // namespace estampo
