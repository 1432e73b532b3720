// TABSSQLParams: the parameter values of a query, each a TABSVariant with a name. The lexer
// copies a value into each parameter token as it scans, looking it up by name (ignoring case)
// for ":name" and by position for "?".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/abs_variant.h"

namespace estampo {

class TABSSQLParam : public TABSVariant {
 public:
  TABSSQLParam() : TABSVariant(bftUnknown) {}
  std::string Name;
};

class TABSSQLParams {
 public:
  int GetCount() const { return static_cast<int>(FList.size()); }
  TABSSQLParam* GetValue(int index) const { return FList.at(index).get(); }
  // Replaces (and frees) the parameter at `index`.
  void SetValue(int index, std::unique_ptr<TABSSQLParam> value) {
    FList.at(index) = std::move(value);
  }
  // Appends a new parameter of type bftUnknown (NULL) and returns it.
  TABSSQLParam* AddCreated();
  void Clear() { FList.clear(); }
  // The first parameter whose name equals `name` ignoring case, or none.
  TABSSQLParam* GetParamByName(std::string_view name) const;

 private:
  std::vector<std::unique_ptr<TABSSQLParam>> FList;
};

// ASCII-case-insensitive equality of two names (non-ASCII bytes compare exactly).
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

}  // namespace estampo
