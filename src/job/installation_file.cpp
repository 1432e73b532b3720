/*
 * Reads the installation file in the executable's folder into the settings database path and the
 * two template folders, or gives nullopt when the file is absent.
 */
#include "job/installation_file.h"

#include "platform/ini_file.h"
#include "platform/paths.h"

namespace estampo {

std::optional<InstallationPaths> ReadInstallationPaths(const std::string& exeFolder) {
  const std::string path = exeFolder + kInstallationFileName;
  if (!FileExists(path)) return std::nullopt;
  const TIniFile ini(path);
  InstallationPaths paths;
  paths.settingsDatabase = ini.ReadString("Database", "Fichier", "");
  // An empty or missing Fichier value falls back to the default database name in the executable's
  // folder.
  if (paths.settingsDatabase.empty()) paths.settingsDatabase = exeFolder + kSettingsDatabaseName;
  paths.documentsFolder = exeFolder + ini.ReadString("Templates", "Documents", "");
  paths.reportsFolder = exeFolder + ini.ReadString("Templates", "Rapports", "");
  return paths;
}

}  // namespace estampo
