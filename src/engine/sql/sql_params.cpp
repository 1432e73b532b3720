/*
 * Case-insensitive name comparison and the parameter list's append and lookup by name.
 */
#include "engine/sql/sql_params.h"

#include <cctype>

namespace estampo {

// Lengths are compared first; bytes go through unsigned char because a negative char passed to
// toupper is undefined. "Abc" equals "aBC".
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

TABSSQLParam* TABSSQLParams::AddCreated() {
  FList.push_back(std::make_unique<TABSSQLParam>());
  return FList.back().get();
}

TABSSQLParam* TABSSQLParams::GetParamByName(std::string_view name) const {
  for (const auto& param : FList)
    if (SameTextIgnoringCase(param->Name, name)) return param.get();
  return nullptr;
}

}  // namespace estampo
