// Runs the database check on a file the way the estampo-db tool does (read-only, shared) and
// answers its problem lines.
#pragma once

#include <string>
#include <vector>

#include "engine/storage/page/database_check.h"
#include "engine/storage/page/disk_page_manager.h"

namespace estampo::testing {

inline std::vector<std::string> CheckFile(const std::string& name,
                                          const std::string& password = "") {
  TABSDiskPageManager manager;
  TABSPassword record{password, craRijndael_128};
  bool readOnly = true;
  bool repair = false;
  bool multiUser = true;
  manager.OpenDatabase(name, record, readOnly, repair, false, multiUser);
  return CheckDatabase(manager);
}

}  // namespace estampo::testing
