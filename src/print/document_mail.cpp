/*
 * Writes the report as a uniquely named PDF into the mail folder, prepares the report again for
 * the preview, and hands the mail form its inputs with the PDF attached. A scope guard made before
 * the export deletes the PDF and makes the PDF filter ask for its target again when MailDocument
 * leaves, whether it returns or throws, so the file exists only while the form is open.
 */
#include "print/document_mail.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <chrono>

#include "mail/mail_pdf_name.h"

namespace estampo {
namespace {

// Local wall-clock time, split into the fields the PDF name is built from.
MailPdfTime Now() {
  const QDateTime now = QDateTime::currentDateTime();
  const QDate date = now.date();
  const QTime time = now.time();
  return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
}

// The system's uptime clock.
std::uint64_t MillisecondsSinceStart() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The mail's PDF, gone when the mail is done with, and the PDF filter asking again.
class TemporaryPdf {
 public:
  TemporaryPdf(TReportPdfExport& pdf, std::string path) : pdf_(pdf), path_(std::move(path)) {}
  ~TemporaryPdf() {
    QFile::remove(QString::fromStdString(path_));
    pdf_.ShowDialog = true;
  }

 private:
  TReportPdfExport& pdf_;
  std::string path_;
};

void HideUnlessTicked(TReport& report, const char* object, bool ticked) {
  if (ticked) return;
  if (TReportComponent* found = report.FindObject(object)) found->Visible = false;
}

}  // namespace

std::string MailDocument(TReport& report, TReportPdfExport& pdf, const DocumentMail& mail,
                         const std::function<void(const MailFormInputs&)>& openMailForm) {
  // The save dialog is turned off before anything is written; TemporaryPdf's destructor turns it
  // back on.
  pdf.ShowDialog = false;
  // The result of mkdir is not checked, since the folder usually exists already.
  QDir().mkdir(QString::fromStdString(mail.folder));
  const std::string base = MailPdfBaseName(mail.typeDocument);
  const std::string name =
      MailPdfFileName(mail.agence, mail.utilisateur, Now(), MillisecondsSinceStart(), base);
  const std::string path = mail.folder + name;
  // Made before the export, so that a failing export still runs the clean-up.
  const TemporaryPdf temporary(pdf, path);
  pdf.DefaultPath = mail.folder;
  pdf.FileName = name;
  pdf.OpenAfterExport = false;
  report.Export(pdf);

  // The preview follows the preparation; the sketches and UW notes keep the boxes' states.
  HideUnlessTicked(report, "Image_Croquis", mail.croquis);
  HideUnlessTicked(report, "Mem_UW", mail.uw);
  report.PrepareReport();

  MailFormInputs inputs;
  inputs.agence = mail.agence;
  inputs.databasePath = mail.databasePath;
  inputs.utilisateur = mail.utilisateur;
  inputs.recipient = mail.clientMail;
  inputs.subject =
      kMailSubjectPrefix + QLocale::system().toUpper(QString::fromStdString(base)).toStdString();
  inputs.AddAttachment(path);
  for (const std::string& attachment : mail.attachments) inputs.AddAttachment(attachment);
  // Without a form callback the PDF is still written, and it is deleted on return.
  if (openMailForm) openMailForm(inputs);
  return path;
}

}  // namespace estampo
