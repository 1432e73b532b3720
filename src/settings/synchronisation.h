// The SYNCHRO run: replaces the local settings database (Estampo.abs in the executable's folder)
// by the host's reference copy, hostFolder followed directly by "Modules/Impression/Estampo.abs"
// (hostFolder is used as written, so it ends with a separator), then makes every Logo setting
// point at a copy of its picture in the local Images folder, named Agence_Utilisateur_Section_
// followed by the picture's file name.
//
// The database is replaced whole or not at all (see platform/file_replacement.h): a missing
// source, a full disk or a killed process keeps the old local file, whose logos are then
// processed. A Logo that is empty or names no file is left as it is; so is one whose picture
// cannot be copied (no Images folder, full disk): the setting keeps the path that still works
// rather than pointing at a copy that does not exist. Errors of the settings store are raised.
#pragma once

#include <string>

#include "settings/data_module_abs.h"

namespace estampo {

inline constexpr const char* kReferenceDatabase = "Modules/Impression/Estampo.abs";
inline constexpr const char* kLocalDatabase = "Estampo.abs";
inline constexpr const char* kLocalImages = "Images/";

// localFolder: the folder of the local database and of Images, with a trailing separator.
void SynchroniseSettings(TDataModuleAbs& settings, const std::string& hostFolder,
                         const std::string& localFolder);
// The same with the executable's folder.
void SynchroniseSettings(TDataModuleAbs& settings, const std::string& hostFolder);

}  // namespace estampo
