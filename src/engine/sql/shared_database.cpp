#include "engine/sql/shared_database.h"

#include <cassert>
#include <cctype>

namespace estampo {

std::string UpperKey(std::string_view text) {
  std::string key(text);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

TABSSharedDatabase::~TABSSharedDatabase() {
  FTables.clear();
  if (FData.IsOpened()) FData.CloseDatabase();
}

TABSDiskTableData& TABSSharedDatabase::TableData(const std::string& tableName) {
  std::lock_guard lock(FTablesLock);
  auto& slot = FTables[UpperKey(tableName)];
  if (!slot) slot = std::make_unique<TABSDiskTableData>(FData, tableName);
  return *slot;
}

void TABSSharedDatabase::ForgetTable(const std::string& tableName) {
  std::lock_guard lock(FTablesLock);
  auto it = FTables.find(UpperKey(tableName));
  if (it == FTables.end()) return;
  assert(it->second->CursorCount() == 0);
  FTables.erase(it);
}

}  // namespace estampo
