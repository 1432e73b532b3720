// "Imprimer" on a real printer: a private CUPS queue (report/private_cups_queue.h) is the
// printer the system lists, the window selects it from the remembered name, prints the quote to
// it and remembers it when it closes. Skipped, with the reason, where the queue cannot run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QUuid>

#include "platform/dialog_automation.h"
#include "print/document_fixture.h"
#include "print/fiche_impression.h"
#include "print/printer_choice.h"
#include "report/private_cups_queue.h"
#include "settings/memory_settings_store.h"

namespace estampo::testing {
namespace {

TEST(PrintQueueTest, PrintsTheDocumentOnTheRememberedPrinter) {
  PrivateCupsQueue queue;
  const std::string reason = queue.Start();
  if (!reason.empty()) GTEST_SKIP() << "no printer queue for this test: " << reason;

  const std::vector<std::string> printers = SystemPrinterNames();
  ASSERT_NE(std::find(printers.begin(), printers.end(), kCupsQueue), printers.end());

  // The job is named after the template: a name of its own finds its output.
  DocumentFixture fixture;
  const std::string label =
      "estampo" + QUuid::createUuid().toString(QUuid::Id128).left(12).toStdString();
  fixture.folder_.Write("Documents/Devis/Standard/Caldrine/Portrait/" + label + ".fr3",
                        DocumentTemplate("Standard Portrait"));
  MemorySettingsStore store;
  const SettingKey printerKey{"LYON", "MB", "Impression", "DerniereImprimante"};
  store.AddString(printerKey, "estampotest");
  // Terms add their page: the printed job has the two pages of the prepared report.
  store.AddMemo({"", "", "Devis", "CGV"}, "Article 1");
  InstallDialogs(std::make_unique<AutomatedDialogs>("", "no"));

  TFicheImpression window(nullptr, store,
                          InstallationPaths{"", fixture.documents_, fixture.reports_}, printers);
  PrintManagerInputs in;
  in.mode = kModeDocument;
  in.job.agence = "LYON";
  in.job.utilisateur = "MB";
  in.job.xmlPath = fixture.data_;
  in.job.typeDocument = "Devis";
  in.job.typeSousDocument = "Standard";
  in.documentItems = true;
  in.priceModeLabel = label;
  window.SetInputs(in);
  window.show();
  QApplication::processEvents();
  ASSERT_EQ(window.cbbImprimante->currentText().toStdString(), kCupsQueue);
  window.btnImprimerClick();

  const QString printed = WaitForPrintedPdf(label);
  ASSERT_FALSE(printed.isEmpty()) << "no job output in " << CupsPdfOutputFolder().toStdString();
  // The printer's PDF keeps no text encoding of its fonts: its pages are what is checked.
  const std::string info = RunCommand("pdfinfo " + Quoted(printed.toStdString()));
  QFile::remove(printed);
  ASSERT_EQ(window.Manager().Report().PreparedPageCount(), 2);
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;

  window.close();
  // The name as the system gives it replaces the remembered spelling.
  EXPECT_EQ(store.GetString(printerKey, ""), kCupsQueue);
  InstallDialogs(std::make_unique<AutomatedDialogs>("", ""));
}

}  // namespace
}  // namespace estampo::testing
