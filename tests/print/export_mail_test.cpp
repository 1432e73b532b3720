// "Exporter" and "Mail" of the print manager, driven through the window as a person would, with
// the automation log answering the file dialogs, poppler reading the written PDFs back and a real
// SMTP server on 127.0.0.1 receiving the mail.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "mail/fiche_send_mail.h"
#include "mail/test_smtp_server.h"
#include "platform/dialog_automation.h"
#include "print/document_fixture.h"
#include "print/fiche_choix_export.h"
#include "print/fiche_impression.h"
#include "report/ui/report_preview.h"
#include "settings/memory_settings_store.h"

namespace estampo::testing {
namespace {

// The application's dialogs as an automation log with answers, read back line by line from the
// last mark on.
class DialogLog {
 public:
  DialogLog(const TemplateFolder& folder, const std::string& answers)
      : path_(folder.Path("dialogs.log")) {
    InstallDialogs(std::make_unique<AutomatedDialogs>(path_, answers));
  }
  ~DialogLog() { InstallDialogs(std::make_unique<AutomatedDialogs>("", "")); }
  std::vector<std::string> Lines() const {
    std::ifstream in(path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    lines.erase(lines.begin(), lines.begin() + std::min(mark_, lines.size()));
    return lines;
  }
  // Forgets what was logged so far (the print manager's own entry).
  void Mark() { mark_ += Lines().size(); }

 private:
  std::string path_;
  std::size_t mark_ = 0;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

QStringList FilesIn(const std::string& folder) {
  return QDir(QString::fromStdString(folder)).entryList(QDir::Files);
}

// Runs `act` on the modal window of type W that the next click opens.
template <typename W>
void WhenShown(std::function<void(W&)> act) {
  QTimer::singleShot(0, [act] {
    auto* window = qobject_cast<W*>(QApplication::activeModalWidget());
    ASSERT_NE(window, nullptr) << "the expected window is not shown";
    act(*window);
  });
}

class ExportMailTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "print_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }

  PrintManagerInputs Inputs(const std::string& mode = kModeDocument) const {
    PrintManagerInputs in;
    in.mode = mode;
    in.job.agence = "LYON";
    in.job.utilisateur = "MB";
    in.job.xmlPath = fixture_.data_;
    in.job.typeDocument = "Devis";
    in.job.typeSousDocument = "Standard";
    in.job.orientation = "Portrait";
    in.documentItems = mode == kModeDocument;
    in.priceModeLabel = in.documentItems ? "Prix nets" : "";
    return in;
  }

  // A print manager window over the fixture, shown and loaded; its mail PDFs go to mailFolder_.
  std::unique_ptr<TFicheImpression> OpenWindow(SettingsStore& store, const PrintManagerInputs& in) {
    auto window = std::make_unique<TFicheImpression>(
        nullptr, store, InstallationPaths{"/base/Estampo.abs", fixture_.documents_, ""},
        std::vector<std::string>{"PDF"});
    window->Manager().mailFolder = mailFolder_;
    window->Manager().installationFile = fixture_.folder_.Path("Estampo.ini");
    window->Manager().openFile = [this](const std::string& path) { opened_.push_back(path); };
    window->SetInputs(in);
    window->show();
    QApplication::processEvents();
    return window;
  }

  DocumentFixture fixture_;
  std::string mailFolder_ = fixture_.folder_.Path("Devis") + "/";
  std::vector<std::string> opened_;
};

TEST_F(ExportMailTest, ExporterWritesThePdfOrTheCsvThePersonNames) {
  const std::string pdf = fixture_.folder_.Path("devis");  // the extension is added
  const std::string csv = fixture_.folder_.Path("devis.csv");
  DialogLog log(fixture_.folder_, pdf + "," + csv + ",cancel");
  MemorySettingsStore store;
  auto window = OpenWindow(store, Inputs());
  log.Mark();
  EXPECT_TRUE(window->btnExporter->isEnabled());
  const int pages = window->frxPreview->PageCount();

  WhenShown<TFicheChoixExport>([](TFicheChoixExport& choice) {
    EXPECT_EQ(choice.windowTitle(), "Configuration de l'export");
    EXPECT_EQ(choice.lblChoix->text(), "Choisir le mode de l'export");
    EXPECT_TRUE(choice.rbPDF->isChecked());
    EXPECT_FALSE(choice.rbCSV->isChecked());
    EXPECT_EQ(choice.chkOuverture->text(), "Ouverture du fichier après l'export");
    EXPECT_TRUE(choice.chkOuverture->isChecked());
    choice.btnValider->click();
  });
  window->btnExporter->click();
  const std::string text = RunCommand("pdftotext " + Quoted(pdf + ".pdf") + " -");
  EXPECT_NE(text.find("Fenêtre"), std::string::npos) << text;
  EXPECT_NE(text.find("client@exemple.fr"), std::string::npos) << text;
  EXPECT_NE(RunCommand("pdfinfo " + Quoted(pdf + ".pdf")).find("Caldrine"), std::string::npos);
  EXPECT_EQ(opened_, std::vector<std::string>{pdf + ".pdf"});
  EXPECT_FALSE(window->Manager().frxPDFExport.ShowDialog);

  // CSV: the open-after-export box plays no part; the preview keeps its pages.
  WhenShown<TFicheChoixExport>([](TFicheChoixExport& choice) {
    choice.rbCSV->click();
    EXPECT_FALSE(choice.rbPDF->isChecked());
    choice.btnValider->click();
  });
  window->btnExporter->click();
  const std::string bytes = ReadFile(csv);
  EXPECT_NE(bytes.find("Fen\xEAtre"), std::string::npos) << bytes;  // Windows-1252
  EXPECT_NE(bytes.find("Porte"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("client@exemple.fr"), std::string::npos) << bytes;
  EXPECT_EQ(opened_.size(), 1u);
  EXPECT_EQ(window->frxPreview->PageCount(), pages);

  // The dialog closed without "Valider" asks nothing; a cancelled save dialog writes nothing.
  WhenShown<TFicheChoixExport>([](TFicheChoixExport& choice) { choice.close(); });
  window->btnExporter->click();
  WhenShown<TFicheChoixExport>([](TFicheChoixExport& choice) { choice.btnValider->click(); });
  window->btnExporter->click();
  EXPECT_TRUE(window->isEnabled());
  EXPECT_EQ(opened_.size(), 1u);
  const std::string choice = "window|Configuration de l'export||shown";
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{choice, "save-file|Exporter||" + pdf, choice,
                                                   "save-file|Exporter||" + csv, choice, choice,
                                                   "save-file|Exporter||cancel"}));
  window->close();
}

// The mail's PDF as the mail form got it, and what the form did.
struct MailSeen {
  std::string to, subject;
  std::vector<std::string> rows;
  bool pdfExisted = false;
};

// Presses "Envoyer" in the mail form, then closes it.
void SendFromTheForm(MailSeen& seen) {
  WhenShown<TFicheSendMail>([&seen](TFicheSendMail& form) {
    seen.to = form.edtA->text().toStdString();
    seen.subject = form.edtObjet->text().toStdString();
    for (int i = 0; i < form.lvPiecesJointes->topLevelItemCount(); ++i) {
      seen.rows.push_back(form.lvPiecesJointes->topLevelItem(i)->text(0).toStdString());
    }
    seen.pdfExisted = !seen.rows.empty() && QFile::exists(QString::fromStdString(seen.rows[0]));
    form.btnEnvoyer->click();
    form.close();
  });
}

TEST_F(ExportMailTest, MailSendsTheQuoteInEachTlsModeAndDeletesThePdf) {
  std::string certificate, key;
  const std::string certificateFault =
      MakeTestCertificate(fixture_.folder_.Path("certificate"), "IP:127.0.0.1", &certificate, &key);
  // The test's own certificate is trusted by nobody: the installation turns checking off.
  fixture_.folder_.Write("Estampo.ini", "[Mail]\nVerifierCertificat=0\n");
  const struct {
    int useTls;
    const char* server;
  } cases[] = {{0, "plain"}, {1, "implicit"}, {2, "starttls"}, {3, "starttls"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.useTls);
    if (c.useTls != 0 && !certificateFault.empty()) GTEST_SKIP() << certificateFault;
    TestSmtpServer server;
    TestServerOptions options;
    options.mode = c.server;
    options.certificate = certificate;
    options.key = key;
    const std::string why =
        server.Start(options, fixture_.folder_.Path("server" + std::to_string(c.useTls)));
    if (!why.empty()) GTEST_SKIP() << why;
    DialogLog log(fixture_.folder_, "");
    MemorySettingsStore store;
    store.AddString({"", "", "Mail", "Host"}, "127.0.0.1");
    store.AddInteger({"", "", "Mail", "Port"}, server.port());
    store.AddInteger({"", "", "Mail", "UseTLS"}, c.useTls);
    store.AddString({"LYON", "", "Mail", "ExpediteurMail"}, "lyon@orsini-menuiseries.test");
    store.AddString({"LYON", "", "Mail", "ExpediteurNom"}, "Orsini Lyon");
    PrintManagerInputs in = Inputs();
    const std::string notice = fixture_.folder_.Write("notice.txt", "Notice de pose");
    in.job.attachments = {notice};
    auto window = OpenWindow(store, in);
    log.Mark();

    MailSeen seen;
    SendFromTheForm(seen);
    window->btnMail->click();
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(seen.to, "client@exemple.fr");
    EXPECT_EQ(seen.subject, "Caldrine - DEVIS");
    ASSERT_EQ(seen.rows.size(), 2u);
    EXPECT_TRUE(QRegularExpression("^000000LYON00MB\\d{16}_Devis\\.pdf$")
                    .match(QString::fromStdString(seen.rows[0]).section('/', -1))
                    .hasMatch())
        << seen.rows[0];
    EXPECT_EQ(seen.rows[0].rfind(mailFolder_, 0), 0u);
    EXPECT_EQ(seen.rows[1], notice);
    EXPECT_TRUE(seen.pdfExisted);
    EXPECT_TRUE(FilesIn(mailFolder_).isEmpty()) << FilesIn(mailFolder_).join(',').toStdString();
    EXPECT_TRUE(opened_.empty());  // the mail's PDF is never opened

    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("window|Envoi d'un mail|agence=LYON\\nutilisateur=MB\\n"
                             "database=/base/Estampo.abs\\nrecipient=client@exemple.fr\\n"
                             "subject=Caldrine - DEVIS\\nattachments=" +
                                 seen.rows[0] + ";" + notice,
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1], "info|Envoi d'un mail|Le message a été envoyé.|ok");
    const std::vector<ReceivedMail> mails = server.Received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].One("tls"), c.useTls == 0 ? "no" : "yes");
    ASSERT_EQ(mails[0].attachments.size(), 2u);
    EXPECT_EQ(mails[0].attachments[1], "Notice de pose");
    const std::string received = fixture_.folder_.Write("received.pdf", mails[0].attachments[0]);
    const std::string text = RunCommand("pdftotext " + Quoted(received) + " -");
    EXPECT_NE(text.find("Fenêtre"), std::string::npos) << text;
    window->close();
  }
}

TEST_F(ExportMailTest, ThePdfIsDeletedWhenSendingFails) {
  SilentPort closed;
  closed.Close();
  DialogLog log(fixture_.folder_, "");
  MemorySettingsStore store;
  store.AddString({"", "", "Mail", "Host"}, "127.0.0.1");
  store.AddInteger({"", "", "Mail", "Port"}, closed.port());
  store.AddString({"", "", "Mail", "ExpediteurMail"}, "devis@orsini-menuiseries.test");
  auto window = OpenWindow(store, Inputs());
  log.Mark();
  MailSeen seen;
  SendFromTheForm(seen);
  window->btnMail->click();
  EXPECT_TRUE(seen.pdfExisted);
  EXPECT_TRUE(FilesIn(mailFolder_).isEmpty());
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("error|Envoi d'un mail|Echec de la connexion : le serveur « 127.0.0.1 » "
                           "ne peut pas être joint (",
                           0),
            0u)
      << lines[1];
  window->close();
}

TEST_F(ExportMailTest, MailWithoutTheWindow) {
  DialogLog log(fixture_.folder_, fixture_.folder_.Path("apres.pdf"));
  MemorySettingsStore store;
  PrintManager manager(store, InstallationPaths{"", fixture_.documents_, fixture_.reports_}, {});
  manager.mailFolder = mailFolder_;
  manager.SetInputs(Inputs(kModeRapport));
  fixture_.folder_.Write("Rapports/Planning.fr3", DocumentTemplate("Planning"));
  manager.Activate(true, true);
  {
    SCOPED_TRACE("report mode: base name and subject");
    MailFormInputs got;
    manager.openMailForm = [&got](const MailFormInputs& in) { got = in; };
    const std::string pdf = manager.Mail(true, true);
    EXPECT_TRUE(pdf.ends_with("_rapport.pdf")) << pdf;
    EXPECT_EQ(got.subject, "Caldrine - RAPPORT");
    EXPECT_EQ(got.attachments, std::vector<std::string>{pdf});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
  }
  {
    SCOPED_TRACE("a failing form: the error goes on, the PDF is deleted");
    std::string pdf;
    manager.openMailForm = [&pdf](const MailFormInputs& in) {
      pdf = in.attachments.front();
      throw std::runtime_error("form failed");
    };
    EXPECT_THROW(manager.Mail(true, true), std::runtime_error);
    EXPECT_FALSE(pdf.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
    EXPECT_TRUE(manager.frxPDFExport.ShowDialog);
  }
  {
    SCOPED_TRACE("unticked boxes hide the sketches and UW notes");
    manager.openMailForm = {};
    manager.Mail(false, false);
    EXPECT_EQ(TextOf(manager.Report(), "Image_Croquis"), "<absent>");
    EXPECT_EQ(TextOf(manager.Report(), "Mem_UW"), "<absent>");
  }
  {
    SCOPED_TRACE("a mail folder that cannot be made");
    manager.mailFolder = fixture_.folder_.Path("absent/Devis/");
    EXPECT_THROW(manager.Mail(true, true), std::exception);
    EXPECT_FALSE(QDir(QString::fromStdString(manager.mailFolder)).exists());
  }
  // After a mail, "Exporter" asks for the PDF's target again (starting in the mail folder).
  EXPECT_TRUE(manager.Export(ExportChoice::Validated(false, false)));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"save-file|Exporter|" + manager.mailFolder +
                                                   "|" + fixture_.folder_.Path("apres.pdf")}));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(fixture_.folder_.Path("apres.pdf"))));
}

TEST_F(ExportMailTest, UnattendedRunsCloseThePreviewWindow) {
  DialogLog log(fixture_.folder_, "");
  MemorySettingsStore store;
  auto window = OpenWindow(store, Inputs());
  setenv("ESTAMPO_AUTOCLOSE", "0", 1);
  window->btnApercu->click();  // returns: the preview window closed by itself
  unsetenv("ESTAMPO_AUTOCLOSE");
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_EQ(log.Lines().back().rfind("window|Aperçu|pages=", 0), 0u);
  window->close();
}

}  // namespace
}  // namespace estampo::testing
