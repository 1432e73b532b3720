#include "report/pdf_export.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QSaveFile>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "report/pdf_picture_store.h"
#include "report/report_layout.h"
#include "report/report_painter.h"

namespace estampo {

namespace {

constexpr int kPdfResolution = 1200;

QPageLayout LayoutFor(const PreparedPage& page) {
  return QPageLayout(QPageSize(page.size, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                     QPageLayout::Portrait, QMarginsF());
}

std::string RandomPassword() {
  QByteArray bytes(24, 0);
  for (char& c : bytes) c = static_cast<char>(QRandomGenerator::system()->bounded(256));
  return bytes.toHex().toStdString();
}

// A blank document sealed as every export is: AES-256 with an empty user password, a random owner
// password and the granted permissions. Each export copies its encryption dictionary and file
// key, so that the hashing of the AES-256 passwords (some 4 ms of CPU, more than painting a
// page) runs once per process instead of once per file. The files written by one process then
// share their file key, owner password and the first part of their /ID. Anyone derives that key
// from the empty user password anyway; the owner password stays random and known to no one.
// The source is read under the lock: qpdf loads objects lazily.
class SealSource {
 public:
  static SealSource& Shared() {
    static SealSource source;
    return source;
  }

  void CopyInto(QPDFWriter& writer) {
    std::lock_guard lock(mutex_);
    writer.copyEncryptionParameters(pdf_);
  }

 private:
  SealSource() {
    QPDF blank;
    blank.emptyPDF();
    QPDFWriter writer(blank);
    writer.setOutputMemory();
    writer.setMinimumPDFVersion("1.7");
    const std::string owner = RandomPassword();
    writer.setR6EncryptionParameters("", owner.c_str(), /*accessibility*/ true, /*extract*/ true,
                                     /*assemble*/ false, /*annotate*/ true, /*form filling*/ true,
                                     /*modify*/ true, qpdf_r3p_full, /*encrypt metadata*/ true);
    writer.write();
    sealed_ = writer.getBufferSharedPointer();  // read in place by pdf_: kept as long
    pdf_.setSuppressWarnings(true);
    pdf_.processMemoryFile("seal", reinterpret_cast<const char*>(sealed_->getBuffer()),
                           sealed_->getSize());
  }

  std::mutex mutex_;
  std::shared_ptr<Buffer> sealed_;
  QPDF pdf_;
};

// The pages painted in memory. pictures, when given, draws the pictures it holds as stand-ins.
QByteArray Painted(const PreparedReport& report, const std::string& title,
                   TPdfPictureRound* pictures) {
  QByteArray painted;
  QBuffer buffer(&painted);
  buffer.open(QIODevice::WriteOnly);
  PaintPdf(report, buffer, title, pictures);
  buffer.close();
  return painted;
}

// The painted bytes read by qpdf, which reads them in place: they must outlive it.
std::unique_ptr<QPDF> Read(const QByteArray& painted, const std::string& target) {
  auto pdf = std::make_unique<QPDF>();
  // Painted bytes that do not parse end the export rather than be repaired into a shorter
  // document.
  pdf->setAttemptRecovery(false);
  pdf->setSuppressWarnings(true);
  pdf->processMemoryFile(target.c_str(), painted.constData(), static_cast<size_t>(painted.size()));
  return pdf;
}

// Sets Author and Subject, the version and the permissions of the painted file; writes target.
void Finish(QPDF& pdf, const std::string& target, const std::string& author,
            const std::string& subject) {
  QPDFObjectHandle trailer = pdf.getTrailer();
  QPDFObjectHandle info = trailer.getKey("/Info");
  if (!info.isDictionary()) {
    info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", info);
  }
  info.replaceKey("/Author", QPDFObjectHandle::newUnicodeString(author));
  info.replaceKey("/Subject", QPDFObjectHandle::newUnicodeString(subject));
  // Written in memory and saved through QSaveFile, so that the target is replaced only by a
  // complete file. Unbuffered: a short write then shows in write(), where a buffered one would
  // fail only in the flush at commit, which commit does not check.
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  // The painted streams are already compressed: copy them as they are (only encrypted).
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setMinimumPDFVersion("1.7");
  SealSource::Shared().CopyInto(writer);
  writer.write();
  const std::shared_ptr<Buffer> bytes = writer.getBufferSharedPointer();
  QSaveFile file(QString::fromStdString(target));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
      file.write(reinterpret_cast<const char*>(bytes->getBuffer()),
                 static_cast<qint64>(bytes->getSize())) != static_cast<qint64>(bytes->getSize()) ||
      !file.commit()) {
    throw std::runtime_error(file.errorString().toStdString());
  }
}

}  // namespace

void PaintPdf(const PreparedReport& report, QIODevice& device, const std::string& title,
              PictureStandIns* standIns) {
  QPdfWriter writer(&device);
  writer.setResolution(kPdfResolution);
  writer.setCreator(QStringLiteral("Estampo"));
  writer.setTitle(QString::fromStdString(title));
  writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
  if (!report.pages.empty()) writer.setPageLayout(LayoutFor(report.pages.front()));
  QPainter painter;
  if (!painter.begin(&writer)) throw EReportError("cannot paint the PDF");
  for (std::size_t i = 0; i < report.pages.size(); ++i) {
    if (i > 0) {
      writer.setPageLayout(LayoutFor(report.pages[i]));
      writer.newPage();
    }
    PaintPage(painter, report.pages[i], kPdfResolution, standIns);
  }
  if (!painter.end()) throw EReportError("cannot paint the PDF");
}

void TReportPdfExport::Write(const PreparedReport& report, const std::string& path) {
  // Painted in memory: qpdf reads the pages from there, and no temporary file is written, read
  // back and removed beside the target.
  try {
    TPdfPictureRound pictures(TPdfPictureStore::Shared());
    QByteArray painted = Painted(report, Title, &pictures);
    std::unique_ptr<QPDF> pdf = Read(painted, path);
    if (!pictures.Settle(*pdf)) {
      pdf.reset();
      painted = Painted(report, Title, nullptr);
      pdf = Read(painted, path);
    }
    Finish(*pdf, path, Author, Subject);
  } catch (const std::exception& e) {
    // The painter's own message says nothing of the file asked for.
    const bool painting = dynamic_cast<const EReportError*>(&e) != nullptr;
    throw EReportError(CannotWriteMessage(path, painting ? "" : e.what()));
  }
}

}  // namespace estampo
