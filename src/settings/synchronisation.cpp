#include "settings/synchronisation.h"

namespace estampo {

// The settings database engine is not there yet: nothing to copy.
void SynchroniseSettings(const std::string&) {}

}  // namespace estampo
