// PDF written through the export filter and read back with poppler's tools.
#include "report/pdf_export.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <qpdf/QPDF.hh>

#include "report_fixture.h"

namespace estampo::testing {
namespace {

bool HasPoppler() {
  int status = 0;
  RunCommand("pdfinfo -v 2>/dev/null", &status);
  return status == 0;
}

class PdfExportTest : public ::testing::Test, public QuoteFixture {
 protected:
  void SetUp() override {
    if (!HasPoppler()) GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext) is not installed";
    ASSERT_TRUE(report_.PrepareReport());
    ASSERT_EQ(report_.PreparedPageCount(), 2);
  }
};

TEST_F(PdfExportTest, WritesTheFixedMetadataVersionPermissionsAndText) {
  const std::string path = folder_.Path("devis.pdf");
  folder_.Write("devis.pdf", "an older file that must be replaced");
  TReportPdfExport pdf;
  pdf.FileName = path;
  ASSERT_TRUE(report_.Export(pdf));

  const std::string info = RunCommand("pdfinfo " + Quoted(path));
  EXPECT_NE(info.find("Author:          Caldrine\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Subject:         PDF export\n"), std::string::npos) << info;
  EXPECT_NE(info.find("PDF version:     1.7\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
  EXPECT_NE(info.find("print:yes copy:yes change:yes addNotes:yes"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       340 x 283 pts"), std::string::npos) << info;

  // Every font listed by pdffonts has "yes" in its "emb" column.
  const std::string fonts = RunCommand("pdffonts " + Quoted(path));
  const std::size_t column = fonts.find(" emb ") + 1;
  int listed = 0;
  std::size_t line = fonts.find('\n', fonts.find("-----"));
  while (line != std::string::npos && line + 1 < fonts.size()) {
    const std::string row = fonts.substr(line + 1, fonts.find('\n', line + 1) - line - 1);
    line = fonts.find('\n', line + 1);
    if (row.empty()) continue;
    ++listed;
    EXPECT_EQ(row.substr(column, 3), "yes") << "not embedded: " << row;
  }
  EXPECT_EQ(listed, 2) << fonts;  // regular and bold

  const std::string text = RunCommand("pdftotext -layout " + Quoted(path) + " -");
  EXPECT_NE(text.find("Devis façade n° 42"), std::string::npos) << text;
  EXPECT_NE(text.find("Fenêtre; \"oscillo\""), std::string::npos) << text;
  EXPECT_NE(text.find("10 000,50"), std::string::npos) << text;
  EXPECT_NE(text.find("Page 2 / 2"), std::string::npos) << text;
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path + ".painting")));
}

// Every export of a process is sealed alike, the later ones included: AES-256 (revision 6) that
// the empty user password opens, an owner password that is not empty, the permissions granted,
// and streams that decrypt (the text reads back).
TEST_F(PdfExportTest, EachExportOfAProcessIsSealedAndReadable) {
  TReportPdfExport pdf;
  for (const char* name : {"first.pdf", "second.pdf", "third.pdf"}) {
    SCOPED_TRACE(name);
    pdf.FileName = folder_.Path(name);
    ASSERT_TRUE(report_.Export(pdf));
    QPDF sealed;
    sealed.setSuppressWarnings(true);
    sealed.processFile(pdf.FileName.c_str(), "");
    int revision = 0, permissions = 0;
    ASSERT_TRUE(sealed.isEncrypted(revision, permissions));
    EXPECT_EQ(revision, 6);
    EXPECT_TRUE(sealed.userPasswordMatched());
    EXPECT_FALSE(sealed.ownerPasswordMatched());
    EXPECT_TRUE(sealed.allowPrintHighRes());
    EXPECT_TRUE(sealed.allowExtractAll());
    EXPECT_TRUE(sealed.allowModifyOther());
    EXPECT_TRUE(sealed.allowModifyAnnotation());
    EXPECT_FALSE(sealed.allowModifyAssembly());
    const std::string text = RunCommand("pdftotext -layout " + Quoted(pdf.FileName) + " -");
    EXPECT_NE(text.find("Devis façade n° 42"), std::string::npos) << text;
    EXPECT_NE(text.find("Page 2 / 2"), std::string::npos) << text;
  }
}

TEST_F(PdfExportTest, DefaultFolderAndOpeningAfterwards) {
  std::vector<std::string> opened;
  TReportPdfExport pdf;
  pdf.Opener = [&](const std::string& p) { opened.push_back(p); };

  // A bare name goes into the default folder.
  pdf.DefaultPath = folder_.Path("");
  pdf.FileName = "0000000012_T.pdf";
  pdf.OpenAfterExport = true;
  ASSERT_TRUE(report_.Export(pdf));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(folder_.Path("0000000012_T.pdf"))));
  EXPECT_EQ(opened, std::vector<std::string>{folder_.Path("0000000012_T.pdf")});

  // Without a target nothing is written.
  pdf.FileName.clear();
  EXPECT_FALSE(report_.Export(pdf));
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(PdfExportTest, AnUnwritableTargetRaisesNamingItAndLeavesNothing) {
  const std::string missing = folder_.Path("no/such/folder");
  const struct {
    std::string target;
    std::string message;
  } cases[] = {
      {missing + "/devis.pdf",
       "cannot write " + missing + "/devis.pdf: the folder " + missing + " does not exist"},
      {folder_.Path(""), "cannot write " + folder_.Path("") + ": it is a folder"},
  };
  // Hidden files too: no temporary file may stay behind.
  const QDir folder(QString::fromStdString(folder_.Path("")));
  const auto filter = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
  const QStringList before = folder.entryList(filter);
  for (const auto& c : cases) {
    TReportPdfExport pdf;
    pdf.FileName = c.target;
    try {
      report_.Export(pdf);
      ADD_FAILURE() << c.target << " written";
    } catch (const EReportError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(folder.entryList(filter), before) << c.target;
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(missing)));
}

// Limits the size of every file the process writes (writes past it fail with EFBIG instead of
// raising SIGXFSZ) until destroyed.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

// A disk that fills up while the PDF is painted or finished: the export raises, the older file
// stays as it was, and no partial or temporary file is left beside it.
TEST_F(PdfExportTest, AFullDiskLeavesTheOlderFileAndNothingElse) {
  TReportPdfExport pdf;
  pdf.FileName = folder_.Path("complete.pdf");
  ASSERT_TRUE(report_.Export(pdf));
  const qint64 complete = QFileInfo(QString::fromStdString(pdf.FileName)).size();
  ASSERT_GT(complete, 4096);

  const QString older = QStringLiteral("an older file that must survive a failed export");
  folder_.Write("devis.pdf", older.toStdString());
  pdf.FileName = folder_.Path("devis.pdf");
  const QDir folder(QString::fromStdString(folder_.Path("")));
  const auto filter = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
  const QStringList before = folder.entryList(filter);
  for (const qint64 limit : {qint64(1024), complete / 2, complete - 512}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    bool raised = false;
    {
      FileSizeLimit full(static_cast<rlim_t>(limit));
      try {
        report_.Export(pdf);
      } catch (const EReportError& e) {
        raised = std::string(e.what()).starts_with("cannot write " + pdf.FileName);
      }
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(folder.entryList(filter), before);
    QFile kept(QString::fromStdString(pdf.FileName));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(kept.readAll()), older);
  }
}

}  // namespace
}  // namespace estampo::testing
