// The program's settings data module, created apart: its engine headers and the document tables
// of the batch run do not meet in one source file.
#pragma once

#include <memory>
#include <string>

#include "settings/settings_store.h"

namespace estampo {

std::unique_ptr<SettingsStore> NewSettingsModule();
std::string SettingsPassword();

}  // namespace estampo
