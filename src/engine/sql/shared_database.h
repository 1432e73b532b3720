// TABSSharedDatabase: one open database file, shared by every database component of a session
// that names the same path. It owns the storage object, remembers the password it was opened
// with, hands each connection its own session ID and keeps the table data of the file's tables
// (one object per table name, ignoring case), which cursors of all its connections share.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/storage/database/database_data.h"
#include "engine/storage/table/table_data.h"

namespace estampo {

class TABSSharedDatabase {
 public:
  explicit TABSSharedDatabase(std::string fileName) : data_(std::move(fileName)) {}
  ~TABSSharedDatabase();
  TABSSharedDatabase(const TABSSharedDatabase&) = delete;
  TABSSharedDatabase& operator=(const TABSSharedDatabase&) = delete;

  TABSDiskDatabaseData& Data() { return data_; }
  TABSPassword Password;
  int Connections = 0;

  int NewSessionID() { return next_session_id_++; }

  // The table data of a table, created on first use.
  TABSDiskTableData& TableData(const std::string& tableName);
  // Drops the table data of a table that was deleted or renamed (no cursor may hold it).
  void ForgetTable(const std::string& tableName);

 private:
  TABSDiskDatabaseData data_;
  std::recursive_mutex tables_lock_;
  std::map<std::string, std::unique_ptr<TABSDiskTableData>> tables_;
  int next_session_id_ = 0;
};

// The key under which a name or path is shared: its ASCII upper-case form.
std::string UpperKey(std::string_view text);

}  // namespace estampo
