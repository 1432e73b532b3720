// A new random (version 4) GUID in its braced upper-case text form, for names that must not
// collide: "{8F0C5E7A-1B2C-4D3E-9F00-112233445566}".
#pragma once

#include <string>

namespace estampo {

std::string NewGuidText();

}  // namespace estampo
