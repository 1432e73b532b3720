// Printing to a named printer through a real CUPS queue. The test runs its own scheduler on a
// private socket with a cups-pdf queue, so nothing of the machine's printing setup is touched;
// cups-pdf writes the printed job as a PDF under $HOME/PDF, where the test reads it back and
// removes it (cups-pdf's "Out" folder, $HOME/PDF by default). Without root (cups-pdf runs only as
// root), cupsd or the cups-pdf backend, the test is skipped and says why.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUuid>
#include <cmath>
#include <cstring>

#include "report_fixture.h"

namespace estampo::testing {
namespace {

constexpr const char* kQueue = "EstampoTest";
constexpr const char* kPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";

class PrivateCupsQueue {
 public:
  // Empty when the queue is ready, else the reason it cannot be.
  std::string Start() {
    if (geteuid() != 0) return "cups-pdf prints only for a scheduler running as root";
    for (const char* tool :
         {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/lib/cups/backend/cups-pdf", kPpd}) {
      if (!QFileInfo::exists(tool)) return std::string(tool) + " is not installed";
    }
    if (!dir_.isValid()) return "no temporary folder";
    const QString root = dir_.path();
    for (const char* sub : {"spool", "cache", "state", "tmp", "log"}) QDir(root).mkpath(sub);
    // Filters run as an unprivileged user and need to write their temporary files.
    QFile::setPermissions(root + "/tmp", QFileDevice::Permissions(0x7777));
    QFile::setPermissions(root + "/spool", QFileDevice::Permissions(0x7777));
    socket_ = root + "/cups.sock";
    WriteFile(root + "/cupsd.conf",
              "Listen " + socket_ +
                  "\nLogLevel warn\nBrowsing No\nWebInterface No\n"
                  "DefaultAuthType None\n<Location />\n  Order allow,deny\n"
                  "  Allow all\n</Location>\n<Policy default>\n  <Limit All>\n"
                  "    Order deny,allow\n  </Limit>\n</Policy>\n");
    WriteFile(root + "/cups-files.conf",
              "ServerRoot " + root + "\nRequestRoot " + root + "/spool\nCacheDir " + root +
                  "/cache\nStateDir " + root + "/state\nTempDir " + root + "/tmp\nErrorLog " +
                  root + "/log/error_log\nAccessLog " + root + "/log/access_log\nPageLog " + root +
                  "/log/page_log\nSystemGroup root\n");
    scheduler_.start("/usr/sbin/cupsd",
                     {"-f", "-c", root + "/cupsd.conf", "-s", root + "/cups-files.conf"});
    if (!scheduler_.waitForStarted(5000)) return "cupsd did not start";
    for (int i = 0; i < 100 && !QFileInfo::exists(socket_); ++i) QThread::msleep(50);
    if (!QFileInfo::exists(socket_)) return "cupsd opened no socket";
    qputenv("CUPS_SERVER", socket_.toLocal8Bit());
    QProcess admin;
    admin.start("/usr/sbin/lpadmin", {"-p", kQueue, "-E", "-v", "cups-pdf:/", "-P", kPpd});
    if (!admin.waitForFinished(20000) || admin.exitCode() != 0) {
      return "lpadmin could not add the queue: " + admin.readAllStandardError().toStdString();
    }
    return "";
  }

  ~PrivateCupsQueue() {
    if (scheduler_.state() != QProcess::NotRunning) {
      scheduler_.terminate();
      if (!scheduler_.waitForFinished(5000)) scheduler_.kill();
      scheduler_.waitForFinished(2000);
    }
  }

 private:
  static void WriteFile(const QString& path, const QString& text) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(text.toUtf8());
  }

  QTemporaryDir dir_;
  QString socket_;
  QProcess scheduler_;
};

// Where cups-pdf puts a job of the current user: its "Out" setting, ${HOME} being the user's home
// folder as the system knows it (not the environment's).
QString CupsPdfOutputFolder() {
  const passwd* user = getpwuid(geteuid());
  const QString home = user ? QString::fromLocal8Bit(user->pw_dir) : QDir::homePath();
  QString out = QStringLiteral("${HOME}/PDF");
  QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
  if (conf.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : conf.readAll().split('\n')) {
      const QString text = QString::fromLocal8Bit(line).trimmed();
      if (text.startsWith(QStringLiteral("Out "))) out = text.mid(4).trimmed();
    }
  }
  return out.replace(QStringLiteral("${HOME}"), home);
}

// For each page of pdftotext -bbox output, the step from its first word to its second.
std::vector<QPointF> TextRunPerPage(const std::string& bbox) {
  std::vector<QPointF> runs;
  std::vector<QPointF> starts;
  auto flush = [&] {
    if (starts.size() >= 2) runs.push_back(starts[1] - starts[0]);
    starts.clear();
  };
  std::size_t pos = 0;
  while ((pos = bbox.find('<', pos)) != std::string::npos) {
    if (bbox.compare(pos, 6, "<page ") == 0) flush();
    if (bbox.compare(pos, 6, "<word ") == 0) {
      const auto number = [&](const char* key) {
        const std::size_t at = bbox.find(key, pos) + std::strlen(key);
        return std::stod(bbox.substr(at, bbox.find('"', at) - at));
      };
      starts.emplace_back(number("xMin=\""), number("yMin=\""));
    }
    ++pos;
  }
  flush();
  return runs;
}

TEST(PrintQueueTest, PrintsOnTheNamedPrinterInTheTemplatesOrientation) {
  PrivateCupsQueue queue;
  const std::string reason = queue.Start();
  if (!reason.empty()) GTEST_SKIP() << "no printer queue for this test: " << reason;

  QuoteFixture fixture;
  const std::string name =
      "estampo" + QUuid::createUuid().toString(QUuid::Id128).left(12).toStdString();
  fixture.report_.LoadFromFile(fixture.folder_.Write(name + ".fr3", R"(<report>
    <page name="Page1" paper="A4" orientation="landscape">
      <reportTitle height="20"><text width="150" height="10" size="20">Impression paysage</text></reportTitle>
    </page>
    <page name="PageCGV" paper="A4">
      <reportTitle height="20"><text width="150" height="10">Conditions generales de vente</text></reportTitle>
    </page>
  </report>)"));
  ASSERT_TRUE(fixture.report_.PrepareReport());
  fixture.report_.PrintOptions.Printer = kQueue;
  ASSERT_TRUE(fixture.report_.Print());

  // cups-pdf names the file after the job's title.
  const QDir out(CupsPdfOutputFolder());
  QString printed;
  for (int i = 0; i < 600 && printed.isEmpty(); ++i) {
    const QStringList found = out.entryList({QString::fromStdString(name) + "*.pdf"}, QDir::Files);
    if (!found.isEmpty()) printed = out.filePath(found.front());
    if (printed.isEmpty()) QThread::msleep(100);
  }
  ASSERT_FALSE(printed.isEmpty()) << "no job output in " << out.path().toStdString();
  // Give the backend the time to finish writing.
  for (int i = 0; i < 50; ++i) {
    if (RunCommand("pdfinfo " + Quoted(printed.toStdString()) + " 2>/dev/null").find("Pages:") !=
        std::string::npos) {
      break;
    }
    QThread::msleep(100);
  }
  const std::string info = RunCommand("pdfinfo " + Quoted(printed.toStdString()));
  const std::string words = RunCommand("pdftotext -bbox " + Quoted(printed.toStdString()) + " -");
  QFile::remove(printed);
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  // The printer's paper stays upright: the landscape page reaches it turned a quarter, so its
  // text runs up the sheet, and the portrait page's text runs across.
  const std::vector<QPointF> runs = TextRunPerPage(words);
  ASSERT_EQ(runs.size(), 2u) << words;
  EXPECT_GT(std::fabs(runs[0].y()), std::fabs(runs[0].x())) << words;
  EXPECT_GT(std::fabs(runs[1].x()), std::fabs(runs[1].y())) << words;
}

}  // namespace
}  // namespace estampo::testing
