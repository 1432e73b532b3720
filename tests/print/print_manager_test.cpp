// The print manager window over a store in memory and the automation log: the remembered
// printer, printing with the technical descriptions, the first activation and its log entry,
// the error prefixes and closing.
#include "print/print_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/dialog_automation.h"
#include "print/document_fixture.h"
#include "print/fiche_impression.h"
#include "print/printer_choice.h"
#include "report/ui/report_preview.h"
#include "settings/memory_settings_store.h"

namespace estampo::testing {
namespace {

// The printers every window test lists: with no remembered name, ChoosePrinter falls back to index
// 0, "Bureau", and "PDF" at index 2 is the one the remember test writes back.
const std::vector<std::string> kPrinters = {"Bureau", "Atelier", "PDF"};

// ChoosePrinter returns the index of the printer whose whole name equals the remembered one,
// ignoring letter case. The accented pair shows that this also holds for "é" against "É". A
// partial, unknown or empty name gives 0, and an empty printer list gives -1 whatever is
// remembered.
TEST(PrinterChoiceTest, RememberedNameOrFirstPrinter) {
  const struct {
    std::vector<std::string> printers;
    std::string remembered;
    int index;
  } cases[] = {
      {kPrinters, "Atelier", 1},
      {kPrinters, "atelier", 1},  // letter case ignored
      {{"Écran", "Étiquettes"}, "étiquettes", 1},
      {kPrinters, "Atel", 0},  // whole names only; else the first printer
      {kPrinters, "Retirée", 0},
      {kPrinters, "", 0},
      {{}, "Atelier", -1},
  };
  for (const auto& c : cases) {
    // The cases share one loop, so each failure is tagged with the remembered name that produced
    // it.
    SCOPED_TRACE(c.remembered);
    EXPECT_EQ(ChoosePrinter(c.printers, c.remembered), c.index);
  }
}

// The application's dialogs as an automation log with answers, read back line by line.
class DialogLog {
 public:
  // Installs an automation that writes to dialogs.log in this object's own folder and answers from
  // the given text, so the dialogs raised while the log lives can be read back in order.
  explicit DialogLog(const std::string& answers = "") {
    InstallDialogs(std::make_unique<AutomatedDialogs>(folder_.Path("dialogs.log"), answers));
  }
  // Installs an automation with no log path and no answers, so dialogs raised by later tests are
  // not written into this folder once it is removed.
  ~DialogLog() { InstallDialogs(std::make_unique<AutomatedDialogs>("", "")); }
  // Rereads the whole file on each call, so a test sees every entry so far. When nothing was
  // logged, or there is no file, it returns an empty vector because the first getline already
  // fails.
  std::vector<std::string> Lines() const {
    std::ifstream in(folder_.Path("dialogs.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  TemplateFolder folder_;
};

// The agency "LYON" and user "MB" match PrinterKey. Only kModeDocument turns on the document items
// and the "Prix nets" price label, and that label also names the template file the error test
// overwrites.
PrintManagerInputs DocumentInputs(const DocumentFixture& fixture, const std::string& mode) {
  PrintManagerInputs in;
  in.mode = mode;
  in.jobPath = "job.ini";
  in.job.agence = "LYON";
  in.job.utilisateur = "MB";
  in.job.xmlPath = fixture.data_;
  in.job.typeDocument = "Devis";
  in.job.typeSousDocument = "Standard";
  in.job.orientation = "Paysage";
  in.documentItems = mode == kModeDocument;
  in.priceModeLabel = in.documentItems ? "Prix nets" : "";
  return in;
}

// The first path is the settings base, which the remember test expects the store to have opened.
// The other two are the fixture's document and report template folders.
InstallationPaths Paths(const DocumentFixture& fixture) {
  return {"/base/Estampo.abs", fixture.documents_, fixture.reports_};
}

// The last-printer row for LYON/MB. The first test also adds a row with an empty user, and reading
// it would select "PDF" instead of index 1.
SettingKey PrinterKey() { return {"LYON", "MB", "Impression", "DerniereImprimante"}; }

// The user row "atelier" wins over the agency row "PDF", with case ignored. The store is opened on
// the base path for each access and is closed again after restoring and after remembering.
TEST(PrintManagerTest, RemembersThePrinterPerAgencyAndUser) {
  DocumentFixture fixture;
  MemorySettingsStore store;
  store.AddString(PrinterKey(), "atelier");
  store.AddString({"LYON", "", "Impression", "DerniereImprimante"}, "PDF");
  PrintManager manager(store, Paths(fixture), kPrinters);
  manager.SetInputs(DocumentInputs(fixture, kModeDocument));
  manager.Activate(true, false);
  EXPECT_EQ(manager.SelectedPrinter(), 1);
  // Restoring does not change the report's printer.
  EXPECT_EQ(manager.Report().PrintOptions.Printer, kDefaultPrinterName);
  EXPECT_EQ(store.OpenedPath(), "/base/Estampo.abs");
  EXPECT_FALSE(store.IsOpen());

  // Only an explicit selection sets the report's printer. RememberPrinter then replaces "atelier"
  // with the selected name as the list spells it.
  manager.SelectPrinter(2);
  EXPECT_EQ(manager.Report().PrintOptions.Printer, "PDF");
  manager.RememberPrinter();
  EXPECT_EQ(store.GetString(PrinterKey(), ""), "PDF");
  EXPECT_FALSE(store.IsOpen());
}

// The window is never activated here, so SelectPrinter(0) alone decides what is written.
// "DOCUMENT" and "RAPPORT" store "Bureau", while "AUTRE" leaves the key empty.
TEST(PrintManagerTest, OnlyTheTwoModesWriteThePrinter) {
  DocumentFixture fixture;
  for (const std::string mode : {"DOCUMENT", "RAPPORT", "AUTRE"}) {
    SCOPED_TRACE(mode);
    MemorySettingsStore store;
    PrintManager manager(store, Paths(fixture), kPrinters);
    manager.SetInputs(DocumentInputs(fixture, mode));
    manager.SelectPrinter(0);
    manager.RememberPrinter();
    EXPECT_EQ(store.GetString(PrinterKey(), "").empty(), mode == "AUTRE");
  }
  // No printer selected: nothing to write.
  MemorySettingsStore store;
  // An empty list leaves nothing selected, so no row at all is written, not even an empty one.
  PrintManager manager(store, Paths(fixture), {});
  manager.SetInputs(DocumentInputs(fixture, kModeDocument));
  manager.RememberPrinter();
  EXPECT_TRUE(store.Rows().empty());
}

// Answering "yes" opens each technical description entry of the data, in the data's order, before
// the report is printed. The fixture's data holds "fenetre.pdf" and an empty entry. Either answer
// logs the question exactly once, with the answer in the last field.
TEST(PrintManagerTest, PrintingAsksAboutTheTechnicalDescriptions) {
  const struct {
    const char* answers;
    std::vector<std::string> expected;
  } cases[] = {
      {"no", {"print"}},
      {"yes", {"open fenetre.pdf", "open ", "print"}},  // the empty entry is handed on as is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    DocumentFixture fixture;
    DialogLog log(c.answers);
    MemorySettingsStore store;
    PrintManager manager(store, Paths(fixture), kPrinters);
    std::vector<std::string> done;
    // Recorders stand in for opening files and printing, so the test captures the order of the
    // steps without the system doing either.
    manager.openFile = [&done](const std::string& entry) { done.push_back("open " + entry); };
    manager.printReport = [&done](TReport& report) {
      done.push_back("print");
      // The store is empty, so activation falls back to index 0. The report is prepared before
      // printReport is called, which is why it already has pages.
      EXPECT_EQ(report.PrintOptions.Printer, "Bureau");
      EXPECT_GT(report.PreparedPageCount(), 0);
    };
    manager.SetInputs(DocumentInputs(fixture, kModeDocument));
    manager.Activate(true, false);
    EXPECT_TRUE(manager.Print());
    EXPECT_EQ(done, c.expected);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  std::string("question|Estampo|Voulez-vous imprimer les descriptifs techniques "
                              "?|") +
                  c.answers}));
  }
}

// The same store serves both blocks. It is only read here, because nothing in them calls
// RememberPrinter or closes a window.
TEST(PrintManagerTest, PrintingWithoutPrinterOrDescriptions) {
  DocumentFixture fixture;
  MemorySettingsStore store;
  {
    SCOPED_TRACE("no printer installed");
    DialogLog log;
    PrintManager manager(store, Paths(fixture), {});
    bool printed = false;
    manager.printReport = [&printed](TReport&) { printed = true; };
    manager.SetInputs(DocumentInputs(fixture, kModeDocument));
    manager.Activate(true, false);
    // ChoosePrinter gives -1 on an empty list, so Print refuses and logs an info dialog
    // acknowledged with "ok".
    EXPECT_EQ(manager.SelectedPrinter(), -1);
    EXPECT_FALSE(manager.Print());
    EXPECT_FALSE(printed);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"info|Estampo|Veuillez choisir une imprimante.|ok"}));
  }
  {
    SCOPED_TRACE("lines without the descriptions column: no question");
    DialogLog log("yes");
    // These lines carry only Id and Modele, so the list of technical descriptions is empty. The
    // queued "yes" is therefore never consumed, and the log stays empty.
    const std::string data =
        fixture.WriteData("sans_descriptif.xml",
                          R"(<d><h table="header"><typeDocNom type="string">Devis</typeDocNom></h>
        <l table="ligne"><Id type="int">1</Id><Modele type="string">Store</Modele></l></d>)");
    PrintManager manager(store, Paths(fixture), kPrinters);
    int printed = 0;
    manager.printReport = [&printed](TReport&) { ++printed; };
    PrintManagerInputs in = DocumentInputs(fixture, kModeDocument);
    in.job.xmlPath = data;
    manager.SetInputs(in);
    manager.Activate(true, false);
    EXPECT_TRUE(manager.Print());
    EXPECT_EQ(printed, 1);
    EXPECT_TRUE(log.Lines().empty());
  }
}

// The window, driven as a person would, without a display.
class FicheImpressionTest : public ::testing::Test {
 protected:
  // One QApplication serves the whole suite and is created only if none exists. argc and argv are
  // static because QApplication keeps referring to them after its constructor returns.
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "print_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }
};

TEST_F(FicheImpressionTest, FirstActivationLoadsOnceAndLogsThePageCount) {
  DocumentFixture fixture;
  DialogLog log;
  MemorySettingsStore store;
  // The global Devis orientation replaces the job's "Paysage", but only once the window is shown;
  // before that, the labels come from the inputs alone.
  store.AddString({"", "", "Devis", "Orientation"}, "Portrait");
  store.AddString(PrinterKey(), "Atelier");
  TFicheImpression window(nullptr, store, Paths(fixture), kPrinters);
  window.SetVersion("V");
  PrintManagerInputs in = DocumentInputs(fixture, kModeDocument);
  in.job.croquis = false;
  window.SetInputs(in);
  // The title joins the document type, the sub-type and the price label with " - ".
  EXPECT_EQ(window.lblTitre->text(), "Devis - Standard - Prix nets");
  EXPECT_EQ(window.lblOrientation->text(), "Mise en page : Paysage");
  window.show();
  QApplication::processEvents();
  // The stored orientation replaces the job's; the job's unticked sketch box does not reach
  // the configuration row until the box is clicked.
  EXPECT_EQ(window.lblOrientation->text(), "Mise en page : Portrait");
  EXPECT_EQ(window.cbbImprimante->currentText(), "Atelier");
  EXPECT_FALSE(window.chkCroquis->isChecked());
  EXPECT_EQ(TextOf(window.Manager().Report(), "Flags"), "True/True/False");
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  // An rfind at position 0 is a starts-with check. The title carries the version, and the job
  // details are joined by a literal backslash-n.
  EXPECT_EQ(lines[0].rfind("window|Gestionnaire d'impression - V|job=job.ini\\nmode=DOCUMENT", 0),
            0u)
      << lines[0];
  // The page count, 1 here, comes just before the dialog's "shown" answer.
  EXPECT_NE(lines[0].find("\\npages=1|shown"), std::string::npos) << lines[0];

  // A second activation reloads nothing.
  window.hide();
  // Hiding and showing again activates the window again, but loading happens only on the first
  // activation, so no second entry is logged.
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(log.Lines().size(), 1u);

  // The wheel turned over the window, outside the preview, scrolls the preview down and up.
  const auto turn = [&window](int delta) {
    // The wheel is sent at (5,5) in the window's own coordinates, away from the preview. A delta
    // of -120, one notch, must raise the scroll value, and +120 must lower it again.
    QWheelEvent wheel(QPointF(5, 5), window.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&window, &wheel);
    return window.frxPreview->verticalScrollBar()->value();
  };
  const int top = window.frxPreview->verticalScrollBar()->value();
  const int down = turn(-120);
  EXPECT_GT(down, top);
  EXPECT_LT(turn(120), down);

  window.chkCroquis->click();
  window.chkCroquis->click();
  // Two clicks leave the box unticked, as it started, yet the first flag turns from True to False.
  // Clicking writes the box's state to the configuration row, which loading alone did not.
  EXPECT_EQ(TextOf(window.Manager().Report(), "Flags"), "False/True/False");

  // "Aperçu" shows the report in its own window, then embeds the preview again.
  QTimer::singleShot(0, [] {
    // The preview opens as a modal window, so the click would not return. This zero timer fires
    // once the modal loop runs and closes that window.
    if (QWidget* preview = QApplication::activeModalWidget()) preview->close();
  });
  window.btnApercu->click();
  EXPECT_EQ(log.Lines().back(), "window|Aperçu|pages=1|shown");
  // After the separate preview, the report renders into the embedded preview again and the window
  // is enabled again.
  EXPECT_EQ(window.Manager().Report().View(), window.frxPreview);
  EXPECT_TRUE(window.isEnabled());
  window.close();
}

// A store whose writes fail, as a settings file on a read-only share does.
class RefusingSettingsStore : public MemorySettingsStore {
 public:
  // The close error must end with exactly this text.
  static constexpr const char* kRefusal = "Impossible d'écrire dans la base de paramètres";
  // Every write throws, while reads behave as in the memory store.
  bool SetString(const SettingKey&, const std::string&) override {
    throw std::runtime_error(kRefusal);
  }
};

// A non-numeric height breaks the template after the printer is restored. The load error carries
// the FormActivate prefix, and the window entry then logs 0 pages.
TEST_F(FicheImpressionTest, ErrorsCarryTheOperationsName) {
  DocumentFixture fixture;
  DialogLog log;
  RefusingSettingsStore store;
  TFicheImpression window(nullptr, store, Paths(fixture), kPrinters);
  window.SetVersion("V");
  // The template breaks once the printer is restored: the printer stays selected.
  fixture.folder_.Write("Documents/Devis/Standard/Caldrine/Portrait/Prix nets.fr3",
                        "<report><page><reportTitle height=\"x\"/></page></report>");
  window.SetInputs(DocumentInputs(fixture, kModeDocument));
  window.show();
  QApplication::processEvents();
  // No row is remembered, so the first printer is selected, and the load failure afterwards does
  // not undo that choice.
  EXPECT_EQ(window.cbbImprimante->currentText(), "Bureau");
  window.close();
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("error|Estampo|TFicheImpression::FormActivate : ", 0), 0u) << lines[0];
  EXPECT_NE(lines[1].find("pages=0|shown"), std::string::npos) << lines[1];
  // The store refuses the printer; the window closes all the same.
  EXPECT_EQ(lines[2], std::string("error|Estampo|TFicheImpression::FormCloseQuery : ") +
                          RefusingSettingsStore::kRefusal + "|ok");
  // RememberPrinter throws on close. The error is logged with the FormCloseQuery prefix and
  // acknowledged, and the window still hides.
  EXPECT_FALSE(window.isVisible());
}

TEST_F(FicheImpressionTest, ReportModeHidesTheDocumentControls) {
  DocumentFixture fixture;
  fixture.folder_.Write("Rapports/Planning.fr3", DocumentTemplate("Planning"));
  DialogLog log;
  MemorySettingsStore store;
  TFicheImpression window(nullptr, store, Paths(fixture), kPrinters);
  window.SetInputs(DocumentInputs(fixture, kModeRapport));
  window.show();
  QApplication::processEvents();
  // Report mode shows "Rapport", leaves the title empty and hides the orientation label and the
  // chkUw box.
  EXPECT_EQ(window.lblMode->text(), "Rapport");
  EXPECT_EQ(window.lblTitre->text(), "");
  EXPECT_TRUE(window.lblOrientation->isHidden());
  EXPECT_TRUE(window.chkUw->isHidden());
  EXPECT_EQ(window.cbbImprimante->currentText(), "Bureau");
  // The report road leaves the terms page in.
  EXPECT_EQ(window.frxPreview->PageCount(), 2);
  window.close();
  // "RAPPORT" is one of the two modes that write, so closing stores the first printer, "Bureau",
  // under LYON/MB.
  EXPECT_EQ(store.GetString(PrinterKey(), ""), "Bureau");
}

}  // namespace
}  // namespace estampo::testing
