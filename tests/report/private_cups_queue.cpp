/*
 * Runs a throwaway cupsd whose configuration, spool, cache, state and logs all live in a
 * QTemporaryDir, adds one cups-pdf queue to it with lpadmin, and then finds the PDF that queue
 * writes for a job. Start must come first: it checks for root and the needed programs, writes both
 * configuration files, launches the scheduler, waits for its socket and sets CUPS_SERVER for this
 * process. Each failure returns a reason instead. The destructor stops the scheduler if it is
 * still running. CupsPdfOutputFolder and WaitForPrintedPdf do not use the queue object; they read
 * the system's cups-pdf settings and poll that folder.
 */
#include "report/private_cups_queue.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "report/report_test_support.h"

namespace estampo::testing {
namespace {

constexpr const char* kPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";

void WriteFile(const QString& path, const QString& text) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(text.toUtf8());
}

}  // namespace

std::string PrivateCupsQueue::Start() {
  // Checked first, so a non-root run skips with this reason before any process is started.
  if (geteuid() != 0) return "cups-pdf prints only for a scheduler running as root";
  for (const char* tool :
       {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/lib/cups/backend/cups-pdf", kPpd}) {
    if (!QFileInfo::exists(tool)) return std::string(tool) + " is not installed";
  }
  if (!dir_.isValid()) return "no temporary folder";
  const QString root = dir_.path();
  // Every directory that cups-files.conf names below is created up front; mkpath also succeeds
  // when the directory already exists.
  for (const char* sub : {"spool", "cache", "state", "tmp", "log"}) QDir(root).mkpath(sub);
  // Filters run as an unprivileged user and need to write their temporary files.
  QFile::setPermissions(root + "/tmp", QFileDevice::Permissions(0x7777));
  QFile::setPermissions(root + "/spool", QFileDevice::Permissions(0x7777));
  // The scheduler listens on this socket path instead of a network port, and the same path later
  // goes into CUPS_SERVER.
  socket_ = root + "/cups.sock";
  WriteFile(root + "/cupsd.conf", "Listen " + socket_ +
                                      "\nLogLevel warn\nBrowsing No\nWebInterface No\n"
                                      "DefaultAuthType None\n<Location />\n  Order allow,deny\n"
                                      "  Allow all\n</Location>\n<Policy default>\n  <Limit All>\n"
                                      "    Order deny,allow\n  </Limit>\n</Policy>\n");
  WriteFile(root + "/cups-files.conf",
            "ServerRoot " + root + "\nRequestRoot " + root + "/spool\nCacheDir " + root +
                "/cache\nStateDir " + root + "/state\nTempDir " + root + "/tmp\nErrorLog " + root +
                "/log/error_log\nAccessLog " + root + "/log/access_log\nPageLog " + root +
                "/log/page_log\nSystemGroup root\n");
  scheduler_.start("/usr/sbin/cupsd",
                   {"-f", "-c", root + "/cupsd.conf", "-s", root + "/cups-files.conf"});
  if (!scheduler_.waitForStarted(5000)) return "cupsd did not start";
  // Polls up to 100 times with 50 ms sleeps, about five seconds, because cupsd creates the socket
  // some time after its process has started.
  for (int i = 0; i < 100 && !QFileInfo::exists(socket_); ++i) QThread::msleep(50);
  if (!QFileInfo::exists(socket_)) return "cupsd opened no socket";
  // Set only once the socket exists, so that lpadmin below and later printing in this process both
  // reach this scheduler.
  qputenv("CUPS_SERVER", socket_.toLocal8Bit());
  QProcess admin;
  admin.start("/usr/sbin/lpadmin", {"-p", kCupsQueue, "-E", "-v", "cups-pdf:/", "-P", kPpd});
  // A 20 second timeout and a non-zero exit both give a reason that carries lpadmin's stderr.
  if (!admin.waitForFinished(20000) || admin.exitCode() != 0) {
    return "lpadmin could not add the queue: " + admin.readAllStandardError().toStdString();
  }
  return "";
}

// Asks for a clean stop first and kills only if cupsd has not ended within five seconds. It then
// waits again, so the process is gone before the member dir_ is destroyed after this body.
PrivateCupsQueue::~PrivateCupsQueue() {
  if (scheduler_.state() != QProcess::NotRunning) {
    scheduler_.terminate();
    if (!scheduler_.waitForFinished(5000)) scheduler_.kill();
    scheduler_.waitForFinished(2000);
  }
}

// Its "Out" setting, ${HOME} being the user's home folder as the system knows it (not the
// environment's).
QString CupsPdfOutputFolder() {
  const passwd* user = getpwuid(geteuid());
  // Falls back to Qt's home path only when the password database has no entry for the effective
  // user.
  const QString home = user ? QString::fromLocal8Bit(user->pw_dir) : QDir::homePath();
  QString out = QStringLiteral("${HOME}/PDF");
  QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
  if (conf.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : conf.readAll().split('\n')) {
      const QString text = QString::fromLocal8Bit(line).trimmed();
      // The last line starting with "Out " wins, and the ${HOME}/PDF default stays when the file
      // cannot be opened or has no such line.
      if (text.startsWith(QStringLiteral("Out "))) out = text.mid(4).trimmed();
    }
  }
  return out.replace(QStringLiteral("${HOME}"), home);
}

QString WaitForPrintedPdf(const std::string& name) {
  // cups-pdf names the file after the job's title.
  const QDir out(CupsPdfOutputFolder());
  QString printed;
  // Polls up to 600 times at 100 ms, about one minute, and takes the first match that entryList
  // returns.
  for (int i = 0; i < 600 && printed.isEmpty(); ++i) {
    const QStringList found = out.entryList({QString::fromStdString(name) + "*.pdf"}, QDir::Files);
    if (!found.isEmpty()) printed = out.filePath(found.front());
    if (printed.isEmpty()) QThread::msleep(100);
  }
  if (printed.isEmpty()) return printed;
  // Give the backend the time to finish writing.
  for (int i = 0; i < 50; ++i) {
    // Uses pdfinfo printing "Pages:" as the sign that the file parses, with stderr dropped. After
    // 50 tries the path is returned anyway.
    if (RunCommand("pdfinfo " + Quoted(printed.toStdString()) + " 2>/dev/null").find("Pages:") !=
        std::string::npos) {
      break;
    }
    QThread::msleep(100);
  }
  return printed;
}

}  // namespace estampo::testing
