// The exporter window over a short job, in this process: what it shows at the end of the run and
// that only the end of the run closes it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "export/fiche_exporter.h"
#include "platform/dialog_automation.h"
#include "platform/regional_settings.h"
#include "settings/memory_settings_store.h"

namespace estampo {
namespace {

namespace fs = std::filesystem;

// Runs the exporter window modally over a three-entry job file written into a fresh temporary
// folder, with French regional settings and dialogs sent to a log file. The second entry has no
// Xml2 key, so only the first and third give PDFs and the counter ends at 2/2. A zero-delay timer
// fires inside exec, before the run ends, and tries close and reject; the window must stay visible
// through both. Afterwards the labels, the progress bar, the output files and the absence of the
// dialog log are checked.
const fs::path kExamples = EXAMPLES_DIR;

TEST(FicheExporterTest, ThreeEntriesWithTheSecondIncompleteCountTwoAndCloseAtTheEnd) {
  // The argc/argv are static because QApplication keeps references to them, so they must outlive
  // it.
  if (!QApplication::instance()) {
    static int argc = 1;
    static char name[] = "exporter_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  const ScopedRegionalSettings french(FrenchFormatSettings());
  const fs::path dir = fs::path(::testing::TempDir()) / "fiche_exporter_two_of_three";
  // Clearing the folder keeps PDFs from an earlier run from satisfying the existence checks.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path log = dir / "dialogs.log";
  InstallDialogs(std::make_unique<AutomatedDialogs>(log.string(), ""));
  const std::string quote =
      (kExamples / "templates/Documents/Devis/Standard/Caldrine/Portrait/Prix nets.fr3").string();
  const std::string data = (kExamples / "data/devis_menuiserie.xml").string();
  // Entry 2 has Rapport2 and Export2 but no Xml2, which makes it the incomplete one.
  std::ofstream(dir / "job.ini") << "[Export]\nNombre=3\n"
                                 << "Rapport1=" << quote << "\nXml1=" << data
                                 << "\nExport1=" << (dir / "un.pdf").string() << "\n"
                                 << "Rapport2=" << quote
                                 << "\nExport2=" << (dir / "deux.pdf").string() << "\n"
                                 << "Rapport3=" << quote << "\nXml3=" << data
                                 << "\nExport3=" << (dir / "trois.pdf").string() << "\n";
  testing::MemorySettingsStore store;
  TFicheExporter window(nullptr, store);
  window.SetJob(Job{}, (dir / "job.ini").string(), "EXPORTER");
  bool refused = false;
  // The close box, Escape and the automatic close of unattended runs, before the run.
  QTimer::singleShot(0, &window, [&] {
    window.close();
    window.reject();
    refused = window.isVisible();
  });
  window.exec();

  EXPECT_TRUE(refused);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.lblCompteur->text().toStdString(), "2/2");
  EXPECT_EQ(window.lblAction->text().toStdString(), "Génération de l'exportation (2)");
  EXPECT_EQ(window.pbAvance->maximum(), 6);
  EXPECT_EQ(window.pbAvance->value(), 6);
  EXPECT_TRUE(fs::exists(dir / "un.pdf"));
  EXPECT_FALSE(fs::exists(dir / "deux.pdf"));
  EXPECT_TRUE(fs::exists(dir / "trois.pdf"));
  EXPECT_FALSE(fs::exists(log)) << "nothing failed, nothing to tell";
  // Replaces the automation that logs into this test's folder.
  InstallDialogs(std::make_unique<AutomatedDialogs>("", ""));
}

}  // namespace
}  // namespace estampo
