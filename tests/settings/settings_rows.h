// The rows a test leaves in a real settings file, read back through the data module, one text per
// row: "Agence/Utilisateur Section.Cle TYPE value" (the value of the row's own type), sorted.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "settings/data_module_abs.h"
#include "settings/settings_session.h"

namespace estampo::testing {

inline std::vector<std::string> SettingsRows(TDataModuleAbs& module, const std::string& path) {
  return WithOpenSettings(module, path, [&] {
    auto query = module.NewSettingsQuery();
    query->SetSQL(
        {"SELECT `Agence`, `Utilisateur`, `Section`, `Cle`, `ValeurType`, "
         "`ValeurChaine`, `ValeurEntier`, `ValeurMemo` FROM Parametres"});
    query->Open();
    std::vector<std::string> rows;
    const auto text = [&query](int i) {
      return query->Fields(i).IsNull() ? std::string() : query->Fields(i).AsString();
    };
    for (query->First(); !query->Eof(); query->Next()) {
      const std::string type = text(4);
      const int value = type == kValeurTypeEntier ? 6 : type == kValeurTypeMemo ? 7 : 5;
      rows.push_back(text(0) + "/" + text(1) + " " + text(2) + "." + text(3) + " " + type + " " +
                     text(value));
    }
    query->Close();
    std::sort(rows.begin(), rows.end());
    return rows;
  });
}

// The rows whose text starts with the prefix ("LYON/MB Devis.").
inline std::vector<std::string> RowsStarting(const std::vector<std::string>& rows,
                                             const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& row : rows) {
    if (row.rfind(prefix, 0) == 0) found.push_back(row);
  }
  return found;
}

}  // namespace estampo::testing
