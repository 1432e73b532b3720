// A private CUPS scheduler with one cups-pdf queue for the printing tests, so that nothing of
// the machine's printing setup is touched. It listens on a socket in a temporary folder and
// points this process's print client at it (CUPS_SERVER): a test process should start it before
// anything asks the system for printers. cups-pdf writes each job as a PDF in its "Out" folder
// ($HOME/PDF by default). Start says why the queue cannot run (no root, since cups-pdf prints
// only for a scheduler running as root; cupsd or the backend missing), and the test skips.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <string>

namespace estampo::testing {

inline constexpr const char* kCupsQueue = "EstampoTest";

class PrivateCupsQueue {
 public:
  // Empty when the queue is ready, else the reason it cannot be.
  std::string Start();
  ~PrivateCupsQueue();

 private:
  QTemporaryDir dir_;
  QString socket_;
  QProcess scheduler_;
};

// Where cups-pdf puts a job of the current user.
QString CupsPdfOutputFolder();

// Waits for the job whose file name starts with name, finished; returns its path, or an empty
// text when none came.
QString WaitForPrintedPdf(const std::string& name);

}  // namespace estampo::testing
