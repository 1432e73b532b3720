// A second process for the concurrency tests: sets the keys "K0" to "K<count-1>" of section
// "Course" at the global level in the settings file, each to the writer's name. Once its
// database is open it creates FILE.ready.NAME and waits for FILE.go, so that the test can start
// every writer at the same moment.
// Usage: settings_writer FILE NAME COUNT
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "settings/data_module_abs.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  try {
    estampo::TDataModuleAbs settings;
    const std::string file = argv[1];
    settings.OpenSettings(file);
    std::ofstream(file + ".ready." + argv[2]) << "";
    while (!std::filesystem::exists(file + ".go")) std::this_thread::yield();
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i)
      settings.SetString({"", "", "Course", "K" + std::to_string(i)}, argv[2]);
    settings.CloseSettings();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
