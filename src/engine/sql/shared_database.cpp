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
  tables_.clear();
  if (data_.IsOpened()) data_.CloseDatabase();
}

TABSDiskTableData& TABSSharedDatabase::TableData(const std::string& tableName) {
  std::lock_guard lock(tables_lock_);
  auto& slot = tables_[UpperKey(tableName)];
  if (!slot) slot = std::make_unique<TABSDiskTableData>(data_, tableName);
  return *slot;
}

void TABSSharedDatabase::ForgetTable(const std::string& tableName) {
  std::lock_guard lock(tables_lock_);
  auto it = tables_.find(UpperKey(tableName));
  if (it == tables_.end()) return;
  assert(it->second->CursorCount() == 0);
  tables_.erase(it);
}

}  // namespace estampo
