// The installation file, Estampo.ini beside the executable: where the settings database and the
// report template folders are. The database path is used as written (relative to the current
// folder when relative); the template folders are the executable's folder followed by the values
// exactly as written, with no separator added.
#pragma once

#include <optional>
#include <string>

namespace estampo {

inline constexpr const char* kInstallationFileName = "Estampo.ini";
inline constexpr const char* kSettingsDatabaseName = "Estampo.abs";

struct InstallationPaths {
  std::string settingsDatabase;  // Database/Fichier, or <exe folder>Estampo.abs when empty
  std::string documentsFolder;   // <exe folder> + Templates/Documents
  std::string reportsFolder;     // <exe folder> + Templates/Rapports
};

// exeFolder ends with a separator. nullopt when the installation file does not exist there.
std::optional<InstallationPaths> ReadInstallationPaths(const std::string& exeFolder);

}  // namespace estampo
