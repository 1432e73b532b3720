// The SYNCHRO run: replaces the local settings database by the host's reference copy below
// hostFolder. Returns when done.
#pragma once

#include <string>

namespace estampo {

void SynchroniseSettings(const std::string& hostFolder);

}  // namespace estampo
