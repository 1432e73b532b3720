/*
 * Maps TypeImpression 0 to 4 to a fixed label by array index. The range check keeps negatives and
 * values of 5 or more out of the array.
 */
#include "launcher/price_mode.h"

#include <array>

namespace estampo {

std::optional<std::string> PriceModeLabel(int typeImpression) {
  static const std::array<const char*, 5> kLabels = {"Prix nets", "Prix tarifs et remises",
                                                     "Prix marges", "Prix TTC", "Prix publics"};
  if (typeImpression < 0 || typeImpression >= static_cast<int>(kLabels.size())) {
    return std::nullopt;
  }
  return kLabels[typeImpression];
}

}  // namespace estampo
