// A second process for the concurrency test of the print configuration: opens the print
// configuration window at the level (AGENCE, UTILISATEUR) on the first title of DOCUMENTS, then
// saves it COUNT times, each time with every field holding NAME and the round's number. Once its
// window is shown it creates FILE.ready.NAME and waits for FILE.go, so that the test starts every
// saver at the same moment. Boxes go to the automation log FILE.NAME.log.
// Usage: config_print_saver FILE DOCUMENTS AGENCE UTILISATEUR NAME COUNT
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "config/fiche_config_print.h"
#include "platform/dialog_automation.h"
#include "settings/data_module_abs.h"

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  const std::string file = argv[1];
  const std::string name = argv[5];
  const int count = std::atoi(argv[6]);
  QApplication app(argc, argv);
  estampo::InstallDialogs(
      std::make_unique<estampo::AutomatedDialogs>(file + "." + name + ".log", ""));
  estampo::TDataModuleAbs settings;
  estampo::TFicheConfigPrint window(nullptr, settings);
  window.SetInputs(argv[3], file, argv[4], argv[2]);
  window.show();
  QApplication::processEvents();
  std::ofstream(file + ".ready." + name) << "";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(file + ".go")) {
    if (std::chrono::steady_clock::now() > deadline) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int i = 0; i < count; ++i) {
    const QString value = QString::fromStdString(name + "-" + std::to_string(i));
    (i % 2 ? window.rbPaysage : window.rbPortrait)->setChecked(true);
    for (QLineEdit* edit : {window.edtRepertoireLogo, window.edtPiedDePage1, window.edtDebutDeLigne,
                            window.edtFinDeLigne}) {
      edit->setText(value);
    }
    for (QPlainTextEdit* memo : {window.memoCGV, window.memoQCM, window.memoPiedDePage2}) {
      memo->setPlainText(value + "\n" + value);
    }
    if (!window.EcritureBDD()) return 1;
  }
  return 0;
}
