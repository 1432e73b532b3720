// The price presentation label of a DOCUMENT job, named after its TypeImpression; it is also a
// folder level of the document template path.
#pragma once

#include <optional>
#include <string>

namespace estampo {

// "Prix nets", "Prix tarifs et remises", "Prix marges", "Prix TTC", "Prix publics" for 0 to 4;
// nullopt for any other value.
std::optional<std::string> PriceModeLabel(int typeImpression);

}  // namespace estampo
