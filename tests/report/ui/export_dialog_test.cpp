// Asking for the export target before the report writes it.
#include <gtest/gtest.h>

#include <QFile>

#include "platform/dialog_automation.h"
#include "platform/dialogs.h"
#include "report/pdf_export.h"
#include "report/report_fixture.h"
#include "report/ui/report_ui.h"

namespace estampo::testing {
namespace {

class ExportDialogTest : public ::testing::Test, public QuoteFixture {
 protected:
  // Every export in these tests needs prepared pages.
  void SetUp() override { ASSERT_TRUE(report_.PrepareReport()); }
  // Dialogs that answer with an empty path are reinstalled after each test, so a chosen target
  // cannot leak into the next test.
  void TearDown() override { InstallDialogs(std::make_unique<AutomatedDialogs>("", "")); }
};

TEST_F(ExportDialogTest, ThePersonsChoiceWinsAndCancellingWritesNothing) {
  TReportPdfExport pdf;
  pdf.ShowDialog = true;
  pdf.FileName = "devis.pdf";

  const std::string chosen = folder_.Path("choisi");
  // The dialog answers "choisi" without an extension, and the export adds ".pdf" to it.
  InstallDialogs(std::make_unique<AutomatedDialogs>("", chosen));
  EXPECT_TRUE(ExportAsking(report_, pdf));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(chosen + ".pdf"))) << "the extension is added";

  // An empty answer is a cancel: ExportAsking returns false and the file named in FileName is not
  // written.
  InstallDialogs(std::make_unique<AutomatedDialogs>("", ""));
  pdf.FileName = folder_.Path("other.pdf");
  EXPECT_FALSE(ExportAsking(report_, pdf));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(folder_.Path("other.pdf"))));
}

TEST_F(ExportDialogTest, WithoutShowDialogNothingIsAsked) {
  TReportPdfExport pdf;
  pdf.FileName = folder_.Path("direct.pdf");
  // The dialog would answer "never", so the absence of never.pdf shows that no dialog was asked.
  InstallDialogs(std::make_unique<AutomatedDialogs>("", folder_.Path("never")));
  EXPECT_TRUE(ExportAsking(report_, pdf));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(folder_.Path("direct.pdf"))));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(folder_.Path("never.pdf"))));
}

}  // namespace
}  // namespace estampo::testing
