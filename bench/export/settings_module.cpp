/*
 * Creates the settings store as a TDataModuleAbs and returns the settings password constant.
 */
#include "settings_module.h"

#include "settings/data_module_abs.h"

namespace estampo {

std::unique_ptr<SettingsStore> NewSettingsModule() { return std::make_unique<TDataModuleAbs>(); }

std::string SettingsPassword() { return kSettingsPassword; }

}  // namespace estampo
