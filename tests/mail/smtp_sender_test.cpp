// Sending through a real SMTP server on 127.0.0.1: what arrives, the TLS modes, certificate
// checks, login, time-outs and the two failure messages. Where the Python server cannot start,
// the tests that need it are skipped and say why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "mail/installation_mail_options.h"
#include "mail/mail_address.h"
#include "mail/smtp_sender.h"
#include "mail/test_smtp_server.h"

namespace estampo {
namespace {

namespace fs = std::filesystem;

// Start returns an empty string on success, otherwise the reason it failed. GTEST_SKIP then ends
// the test body, and the do/while(0) lets the macro stand as a single statement after an if.
#define START_OR_SKIP(server, options)                        \
  do {                                                        \
    const std::string why = (server).Start((options), Dir()); \
    if (!why.empty()) GTEST_SKIP() << why;                    \
  } while (0)

class SmtpSending : public ::testing::Test {
 protected:
  // Tests run in parallel processes, each with its own certificates: a folder shared between
  // them would be removed under another's feet.
  static fs::path CertificatesDir() {
    // The process id in the folder name keeps parallel test processes from sharing, and deleting,
    // each other's certificates.
    return fs::path(::testing::TempDir()) / ("estampo_mail_certs_" + std::to_string(::getpid()));
  }

  static void SetUpTestSuite() {
    const fs::path certs = CertificatesDir();
    fs::remove_all(certs);
    certificateFault_ = MakeTestCertificate(certs / "good", "IP:127.0.0.1", &certificate_, &key_);
    if (certificateFault_.empty()) {
      certificateFault_ =
          MakeTestCertificate(certs / "other", "DNS:other.invalid", &otherCertificate_, &otherKey_);
    }
  }

  // The error_code overload keeps a failed removal from throwing during teardown.
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(CertificatesDir(), ignored);
  }

  void SetUp() override {
    // Each test gets a folder named after itself, emptied first so that nothing left there earlier
    // is seen as output.
    dir_ = fs::path(::testing::TempDir()) /
           ("estampo_mail_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  const fs::path& Dir() const { return dir_; }

  // A server option set for a TLS mode with the test certificate.
  static TestServerOptions Tls(const std::string& mode) {
    TestServerOptions options;
    options.mode = mode;
    options.certificate = certificate_;
    options.key = key_;
    return options;
  }

  // Verification is off by default so the self-signed test certificate is accepted unless a test
  // turns it on. The one-second connect and two-second reply limits keep the failing cases short.
  static SmtpSettings Settings(int port, TlsMode tls = TlsMode::kNone) {
    SmtpSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.tls = tls;
    s.verifyCertificate = false;
    s.connectTimeoutSeconds = 1;
    s.responseTimeoutSeconds = 2;
    return s;
  }

  static MailMessage SimpleMessage() {
    MailMessage m;
    m.from = {"devis@menuiserie.example.fr", "Menuiserie"};
    m.to = {{"client@example.fr", ""}};
    m.subject = "Essai";
    m.body = "Bonjour";
    return m;
  }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    // Returns the full path so it can go straight into MailMessage::attachments.
    return path.string();
  }

  // Shared by every test of the suite; set once in SetUpTestSuite.
  static std::string certificate_, key_, otherCertificate_, otherKey_, certificateFault_;
  fs::path dir_;
};

std::string SmtpSending::certificate_, SmtpSending::key_, SmtpSending::otherCertificate_,
    SmtpSending::otherKey_, SmtpSending::certificateFault_;

#define NEED_CERTIFICATE() \
  if (!certificateFault_.empty()) GTEST_SKIP() << certificateFault_

TEST_F(SmtpSending, MailWithTwoAttachmentsArrivesIntact) {
  TestSmtpServer server;
  START_OR_SKIP(server, TestServerOptions{});

  std::string pdf = "%PDF-1.4\n";
  // Fixed seed, so the 200000 pseudo-random bytes are the same on every run.
  std::mt19937 random(12);
  for (int i = 0; i < 200000; ++i) pdf += static_cast<char>(random() & 0xFF);
  const std::string plan = "Plan\r\n\x00\x01\xff côté jardin\n.\n";
  const std::string pdfName = "Devis n°2024-0012 été.pdf";
  const std::string planName =
      "Plan côté jardin – fenêtres et portes-fenêtres (version définitive).dxf";

  MailMessage m;
  m.from = {"devis@menuiserie.example.fr", "Menuiserie Lefèvre & Fils"};
  m.to = ParseAddressList(
      "\"Dupont, Jean\" <jean.dupont@example.fr>; Hélène Durand <helene@example.fr>");
  m.cc = ParseAddressList("chef.atelier@example.fr");
  m.bcc = ParseAddressList("Archives <archives@menuiserie.example.fr>");
  m.subject =
      "Caldrine - DEVIS n°2024-0012 : fenêtres en chêne, livraison prévue à l'été — merci de "
      "votre confiance";
  // The body contains a lone "." line, a leading ".", a line starting "From ", trailing blanks and
  // a 151-character line. Each of these must survive quoted-printable and SMTP transport
  // unchanged.
  m.body =
      "Bonjour Hélène,\n\nVeuillez trouver ci-joint notre devis.\n.\n.ligne avec un point\n"
      "From Lyon, avec des espaces à la fin   \n" +
      std::string(150, 'x') + "é\n\nCordialement,\nL'équipe";
  m.attachments = {WriteFile(pdfName, pdf), WriteFile(planName, plan)};

  const auto sentAt = std::chrono::system_clock::now();
  const SmtpResult result = SendMail(Settings(server.port()), m);
  ASSERT_TRUE(result.Sent()) << result.UserMessage();
  EXPECT_EQ(result.UserMessage(), "Le message a été envoyé.");

  const std::vector<ReceivedMail> received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  const ReceivedMail& mail = received[0];
  EXPECT_EQ(mail.One("mail-from"), "devis@menuiserie.example.fr");
  // Envelope recipients come in To, Cc, Bcc order, and the Bcc address is sent only as RCPT, never
  // in the message text, as the next checks confirm.
  EXPECT_EQ(mail.All("rcpt"), (std::vector<std::string>{
                                  "jean.dupont@example.fr", "helene@example.fr",
                                  "chef.atelier@example.fr", "archives@menuiserie.example.fr"}));
  EXPECT_EQ(mail.One("subject"), m.subject);
  EXPECT_EQ(mail.One("from"), "Menuiserie Lefèvre & Fils <devis@menuiserie.example.fr>");
  EXPECT_EQ(mail.All("to"), (std::vector<std::string>{"Dupont, Jean <jean.dupont@example.fr>",
                                                      "Hélène Durand <helene@example.fr>"}));
  EXPECT_EQ(mail.All("cc"), std::vector<std::string>{" <chef.atelier@example.fr>"});
  EXPECT_EQ(mail.One("bcc-header"), "no");
  EXPECT_EQ(mail.raw.find("archives@"), std::string::npos);
  // Encoded-words inside the quotes of name= are what older readers understand; Python notes
  // them as departures from the standard, and nothing else may be.
  for (const std::string& defect : mail.All("defect")) {
    EXPECT_TRUE(defect == "Content-Type: encoded word inside quoted string" ||
                defect == "Content-Type: missing trailing whitespace after encoded-word")
        << defect;
  }
  EXPECT_EQ(mail.One("content-type"), "multipart/mixed");
  // The server reports the Date header as epoch seconds; it must lie within two minutes of the
  // moment of sending.
  const auto date = std::chrono::system_clock::from_time_t(std::stoll(mail.One("date")));
  EXPECT_LT(std::chrono::abs(date - sentAt), std::chrono::minutes(2));
  EXPECT_NE(mail.One("message-id").find("@menuiserie.example.fr>"), std::string::npos);

  std::string expectedBody;
  // The expected body is the original with each LF turned into CRLF, which is what decoding on the
  // server side should give back.
  for (char c : m.body) expectedBody += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(mail.body, expectedBody);
  EXPECT_EQ(mail.All("attachment"),
            (std::vector<std::string>{pdfName + "\tapplication/pdf\t" + pdfName,
                                      planName + "\timage/vnd.dxf\t" + planName}));
  ASSERT_EQ(mail.attachments.size(), 2u);
  EXPECT_TRUE(mail.attachments[0] == pdf) << "the PDF bytes differ";
  EXPECT_EQ(mail.attachments[1], plan);

  // 7-bit, CRLF lines no longer than 78 characters.
  std::size_t start = 0;
  // Walks every LF-ended line of the raw message, as it arrived, checking for a CR before each LF,
  // at most 78 characters, and no byte with the high bit set.
  for (std::size_t end; (end = mail.raw.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = mail.raw.substr(start, end - start);
    ASSERT_TRUE(!line.empty() && line.back() == '\r') << "line without CR: " << line;
    EXPECT_LE(line.size() - 1, 78u) << line;
    for (char c : line) ASSERT_EQ(c & 0x80, 0) << "8-bit byte in: " << line;
  }
}

TEST_F(SmtpSending, TlsModesAgainstEachKindOfServer) {
  NEED_CERTIFICATE();
  struct Case {
    TlsMode client;
    const char* outcome;  // "plain", "tls" (sent, over TLS or not) or "connection" (failed)
  };
  struct ServerCase {
    const char* mode;
    std::vector<Case> clients;
  };
  // The expected outcome for each client mode against each server kind. "When offered" falls back
  // to plain text on a plain server, while an implicit-TLS client or server mismatched with the
  // other side always fails to connect.
  const ServerCase servers[] = {
      {"plain",
       {{TlsMode::kNone, "plain"},
        {TlsMode::kImplicit, "connection"},
        {TlsMode::kStartTlsRequired, "connection"},
        {TlsMode::kStartTlsWhenOffered, "plain"}}},
      {"starttls",
       {{TlsMode::kNone, "plain"},
        {TlsMode::kImplicit, "connection"},
        {TlsMode::kStartTlsRequired, "tls"},
        {TlsMode::kStartTlsWhenOffered, "tls"}}},
      {"implicit",
       {{TlsMode::kNone, "connection"},
        {TlsMode::kImplicit, "tls"},
        {TlsMode::kStartTlsRequired, "connection"},
        {TlsMode::kStartTlsWhenOffered, "connection"}}},
  };
  for (const ServerCase& s : servers) {
    TestSmtpServer server;
    const fs::path folder = Dir() / s.mode;
    // One server per kind, in its own subfolder, serves all four client modes in turn.
    const std::string why = server.Start(Tls(s.mode), folder);
    if (!why.empty()) GTEST_SKIP() << why;
    for (const Case& c : s.clients) {
      SCOPED_TRACE(std::string(s.mode) + " server, client mode " +
                   std::to_string(static_cast<int>(c.client)));
      // Received() accumulates over the server's life, so each client is judged by the count
      // change rather than the total.
      const std::size_t before = server.Received().size();
      const SmtpResult result = SendMail(Settings(server.port(), c.client), SimpleMessage());
      const std::vector<ReceivedMail> received = server.Received();
      if (std::string(c.outcome) == "connection") {
        EXPECT_EQ(result.failedAt, SmtpStage::kConnection) << result.UserMessage();
        EXPECT_EQ(result.UserMessage().rfind("Echec de la connexion : ", 0), 0u);
        EXPECT_EQ(received.size(), before);
      } else {
        ASSERT_TRUE(result.Sent()) << result.UserMessage();
        ASSERT_EQ(received.size(), before + 1);
        EXPECT_EQ(received.back().One("tls"), std::string(c.outcome) == "tls" ? "yes" : "no");
      }
    }
  }
}

// The default server is plain and offers no STARTTLS, so a client that requires it must stop at
// connection with that exact reason.
TEST_F(SmtpSending, StartTlsRequiredWithoutOfferSaysSo) {
  TestSmtpServer server;
  START_OR_SKIP(server, TestServerOptions{});
  const SmtpResult result =
      SendMail(Settings(server.port(), TlsMode::kStartTlsRequired), SimpleMessage());
  EXPECT_EQ(
      result.UserMessage().rfind("Echec de la connexion : le serveur ne propose pas STARTTLS", 0),
      0u)
      << result.UserMessage();
}

TEST_F(SmtpSending, CertificatesAreVerifiedUnlessTurnedOff) {
  NEED_CERTIFICATE();
  struct Case {
    const char* name;
    bool verify;
    bool trustTestAuthority;  // caFile: the server's own certificate, else the system's store
    bool otherName;           // the server's certificate names another host
    bool sent;
  };
  // With verification on, trusting the server's own certificate as caFile is enough, unless the
  // certificate names other.invalid while the client connects to 127.0.0.1. With verification off,
  // every case sends.
  const Case cases[] = {
      {"unknown authority", true, false, false, false},
      {"trusted authority", true, true, false, true},
      {"trusted authority, wrong host name", true, true, true, false},
      {"verification off", false, false, false, true},
      {"verification off, wrong host name", false, false, true, true},
  };
  for (const char* mode : {"starttls", "implicit"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode) + ": " + c.name);
      TestServerOptions options = Tls(mode);
      if (c.otherName) options.certificate = otherCertificate_, options.key = otherKey_;
      TestSmtpServer server;
      // A new server per case, so Received() counts only this case's mail, 0 or 1.
      const std::string why = server.Start(options, Dir() / (std::string(mode) + c.name));
      if (!why.empty()) GTEST_SKIP() << why;
      SmtpSettings settings =
          Settings(server.port(), std::string(mode) == "implicit" ? TlsMode::kImplicit
                                                                  : TlsMode::kStartTlsRequired);
      settings.verifyCertificate = c.verify;
      if (c.trustTestAuthority) settings.caFile = c.otherName ? otherCertificate_ : certificate_;
      const SmtpResult result = SendMail(settings, SimpleMessage());
      EXPECT_EQ(result.Sent(), c.sent) << result.UserMessage();
      EXPECT_EQ(server.Received().size(), c.sent ? 1u : 0u);
      if (!c.sent) {
        EXPECT_EQ(
            result.UserMessage().rfind(
                "Echec de la connexion : le certificat du serveur n'a pas pu être vérifié (", 0),
            0u)
            << result.UserMessage();
      }
    }
  }
}

TEST_F(SmtpSending, Authentication) {
  struct Case {
    const char* login;
    const char* password;
    const char* message;
  };
  // A wrong password fails at connection with the server's 535 reply. An empty login skips
  // authentication, so the server refuses MAIL FROM with 530, and that is reported as a sending
  // error. The password includes a blank and a non-ASCII byte.
  const Case cases[] = {
      {"marie", "s3cret é", "Le message a été envoyé."},
      {"marie", "wrong",
       "Echec de la connexion : identification refusée par le serveur (535 5.7.8 Authentication "
       "credentials invalid)"},
      {"", "",
       "Erreur lors de l'envoi : le serveur a refusé l'expéditeur devis@menuiserie.example.fr "
       "(530 5.7.0 Authentication required)"},
  };
  TestServerOptions options;
  options.auth = "marie:s3cret é";
  TestSmtpServer server;
  START_OR_SKIP(server, options);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login + std::string(":") + c.password);
    SmtpSettings settings = Settings(server.port());
    settings.login = c.login;
    settings.password = c.password;
    EXPECT_EQ(SendMail(settings, SimpleMessage()).UserMessage(), c.message);
  }
  // Only the first case delivers a message.
  EXPECT_EQ(server.Received().size(), 1u);
}

TEST_F(SmtpSending, SilentServerTimesOutWhileConnecting) {
  SilentPort silent;
  ASSERT_NE(silent.port(), 0);
  const auto start = std::chrono::steady_clock::now();
  // The silent port never replies, so this ends by the one-second connect limit from Settings; the
  // five-second bound shows no longer wait is added.
  const SmtpResult result = SendMail(Settings(silent.port()), SimpleMessage());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.failedAt, SmtpStage::kConnection);
  EXPECT_EQ(result.UserMessage().rfind(
                "Echec de la connexion : le serveur n'a pas répondu dans le délai imparti (", 0),
            0u)
      << result.UserMessage();
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

// The server stops answering after the message data. With a three-second reply limit, the whole
// call must end within 5.5 s, which leaves room for the QUIT attempt but not a second full
// time-out.
TEST_F(SmtpSending, ServerSilentAfterTheMessageTimesOutWhileSending) {
  TestServerOptions options;
  options.stallAfterData = true;
  TestSmtpServer server;
  START_OR_SKIP(server, options);
  SmtpSettings settings = Settings(server.port());
  settings.responseTimeoutSeconds = 3;
  const auto start = std::chrono::steady_clock::now();
  const SmtpResult result = SendMail(settings, SimpleMessage());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.UserMessage().rfind(
                "Erreur lors de l'envoi : le serveur n'a pas répondu dans le délai imparti (", 0),
            0u)
      << result.UserMessage();
  // The reply time-out, then at most a second to give up on the QUIT (not a second time-out).
  EXPECT_LT(elapsed, std::chrono::milliseconds(5500));
}

// One refused Cc recipient fails the whole sending, and nothing is delivered.
TEST_F(SmtpSending, RefusedRecipientFailsTheSending) {
  TestServerOptions options;
  options.refusedRecipients = {"inconnu@example.fr"};
  TestSmtpServer server;
  START_OR_SKIP(server, options);
  MailMessage m = SimpleMessage();
  m.cc = {{"inconnu@example.fr", "Inconnu"}};
  EXPECT_EQ(SendMail(Settings(server.port()), m).UserMessage(),
            "Erreur lors de l'envoi : le serveur a refusé le destinataire inconnu@example.fr "
            "(550 5.1.1 Mailbox unavailable)");
  EXPECT_TRUE(server.Received().empty());
}

TEST_F(SmtpSending, ClosedPortFailsTheConnection) {
  SilentPort closed;
  // Closing the port before sending makes the connection refused rather than timed out.
  closed.Close();
  const SmtpResult result = SendMail(Settings(closed.port()), SimpleMessage());
  EXPECT_EQ(result.UserMessage().rfind(
                "Echec de la connexion : le serveur « 127.0.0.1 » ne peut pas être joint (", 0),
            0u)
      << result.UserMessage();
}

TEST_F(SmtpSending, FailuresFoundBeforeConnecting) {
  struct Case {
    const char* name;
    void (*change)(SmtpSettings&, MailMessage&);
    const char* message;
  };
  // Every case is caught before any connection: a blank host, a host containing "/", a port above
  // 65535, an empty or invalid sender, no recipient at all (SimpleMessage has no Cc or Bcc), and
  // an unreadable attachment. The attachment message is the composer's own, with the sending
  // prefix added.
  const Case cases[] = {
      {"no host", [](SmtpSettings& s, MailMessage&) { s.host = "  "; },
       "Echec de la connexion : aucun serveur SMTP n'est configuré"},
      {"host with a path", [](SmtpSettings& s, MailMessage&) { s.host = "mail.example.fr/x"; },
       "Echec de la connexion : le nom du serveur « mail.example.fr/x » est invalide"},
      {"bad port", [](SmtpSettings& s, MailMessage&) { s.port = 70000; },
       "Echec de la connexion : le port 70000 est invalide"},
      {"no sender", [](SmtpSettings&, MailMessage& m) { m.from = {}; },
       "Erreur lors de l'envoi : aucune adresse d'expéditeur n'est configurée"},
      {"bad sender", [](SmtpSettings&, MailMessage& m) { m.from.address = "devis"; },
       "Erreur lors de l'envoi : l'adresse de l'expéditeur « devis » est invalide"},
      {"no recipient", [](SmtpSettings&, MailMessage& m) { m.to.clear(); },
       "Erreur lors de l'envoi : aucun destinataire"},
      {"missing attachment",
       [](SmtpSettings&, MailMessage& m) { m.attachments = {"/nonexistent/devis.pdf"}; },
       "Erreur lors de l'envoi : impossible de lire la pièce jointe « /nonexistent/devis.pdf »"},
  };
  // If a case did connect, this silent port would make it time out instead of giving the expected
  // message.
  SilentPort silent;  // reached by none of these cases
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpSettings settings = Settings(silent.port());
    MailMessage message = SimpleMessage();
    c.change(settings, message);
    EXPECT_EQ(SendMail(settings, message).UserMessage(), c.message);
  }
}

TEST(SmtpResultMessage, WithoutDetail) {
  // With no detail, the connection message has no trailing period while the sending message has
  // one.
  EXPECT_EQ((SmtpResult{SmtpStage::kConnection, ""}).UserMessage(), "Echec de la connexion");
  EXPECT_EQ((SmtpResult{SmtpStage::kSending, ""}).UserMessage(), "Erreur lors de l'envoi.");
}

TEST(InstallationMailOptions, CertificateVerification) {
  struct Case {
    const char* ini;
    bool verify;
  };
  // A missing option or section means true. Only "0" turns verification off; "non" counts as true.
  // Section and key match without regard to case, and blanks around "=" are ignored, while the key
  // in another section has no effect.
  const Case cases[] = {
      {"", true},
      {"[Mail]\nVerifierCertificat=1\n", true},
      {"[Mail]\nVerifierCertificat=0\n", false},
      {"[mail]\nverifiercertificat = 0\n", false},
      {"[Mail]\nVerifierCertificat=non\n", true},
      {"[Database]\nVerifierCertificat=0\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    SmtpSettings settings;
    // Starting from the opposite value shows that the function writes the setting in every case,
    // not merely leaves it as it was.
    settings.verifyCertificate = !c.verify;
    ApplyInstallationMailOptions(TIniFile::FromText(c.ini), settings);
    EXPECT_EQ(settings.verifyCertificate, c.verify);
  }
}

TEST(TlsSetting, StoredValues) {
  // Stored values 0 to 3 map to the four modes in order; any value outside that range, below or
  // above, gives no TLS.
  EXPECT_EQ(TlsModeFromSetting(0), TlsMode::kNone);
  EXPECT_EQ(TlsModeFromSetting(1), TlsMode::kImplicit);
  EXPECT_EQ(TlsModeFromSetting(2), TlsMode::kStartTlsRequired);
  EXPECT_EQ(TlsModeFromSetting(3), TlsMode::kStartTlsWhenOffered);
  EXPECT_EQ(TlsModeFromSetting(-1), TlsMode::kNone);
  EXPECT_EQ(TlsModeFromSetting(4), TlsMode::kNone);
}

}  // namespace
}  // namespace estampo
