// Program entry: exactly two arguments, a job file and a mode word, or "SYNCHRO" and the host
// application's folder. The process always ends with exit code 0.
#include <QApplication>
#include <QStyleFactory>
#include <exception>
#include <string>
#include <vector>

#include "launcher/fiche_module.h"
#include "launcher/job_dispatch.h"
#include "platform/qt/qt_dialogs.h"
#include "settings/data_module_abs.h"
#include "settings/synchronisation.h"

namespace {

constexpr const char* kMsgBadArguments =
    "Verifiez vos paramètres !\n1. Fichier de paramétrage.\n2. Mode d'impression.";

std::string Upper(const std::string& text) {
  return QString::fromStdString(text).toUpper().toStdString();
}

int Run(QApplication& app, const std::vector<std::string>& args) {
  using namespace estampo;
  if (args.size() != 2) {
    AppDialogs().Info(kApplicationTitle, kMsgBadArguments);
    return 0;
  }
  if (QStyle* style = QStyleFactory::create("Fusion")) app.setStyle(style);
  TDataModuleAbs dataModule;
  if (Upper(args[0]) == "SYNCHRO") {
    SynchroniseSettings(dataModule, args[1]);
    return 0;
  }
  // Each window opens the installation's settings database around its own work.
  TFicheModule startup(args[0], Upper(args[1]), dataModule);
  startup.show();
  app.exec();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt takes its own options out of argv; the job arguments are counted as the host gave them.
  const std::vector<std::string> args(argv + 1, argv + argc);
  QApplication app(argc, argv);
  estampo::UseApplicationDialogs();
  try {
    return Run(app, args);
  } catch (const std::exception& e) {
    estampo::AppDialogs().Error(estampo::kApplicationTitle, e.what());
  } catch (...) {
    estampo::AppDialogs().Error(estampo::kApplicationTitle, "");
  }
  return 0;
}
