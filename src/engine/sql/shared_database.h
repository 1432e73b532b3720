// TABSSharedDatabase: one open database file, shared by every database component of a session
// that names the same path. It holds the storage's sessions of this process on the file
// (TABSDatabaseSessions: the open database, its tables, and in multi-user mode the connection
// slots and the table lock manager), remembers the password the file was opened with, and
// connects each component as a session of its own.
//
// A component's session ID is, in multi-user mode, its connection slot: the number other
// processes see in the lock bytes, so table and record locks of the components act between
// processes. In single-user mode the storage's session is 0 for every connection; each component
// still gets its own number so that the transactions of two components stay apart.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/storage/database/database_data.h"
#include "engine/storage/table/database_sessions.h"
#include "engine/storage/table/table_data.h"

namespace estampo {

class TABSSharedDatabase {
 public:
  explicit TABSSharedDatabase(std::string fileName) : sessions_(std::move(fileName)) {}
  ~TABSSharedDatabase();
  TABSSharedDatabase(const TABSSharedDatabase&) = delete;
  TABSSharedDatabase& operator=(const TABSSharedDatabase&) = delete;

  TABSDiskDatabaseData& Data() { return sessions_.Database(); }
  bool MultiUser() const { return sessions_.MultiUser(); }
  TABSPassword Password;
  int Connections = 0;

  // Connects one component and answers its session ID. The first connection opens the file with
  // `options`; later ones must ask the same mode (20235).
  int ConnectSession(const TABSDatabaseOpenOptions& options);
  // The last connection closes the file; the session's uncommitted pages and transaction locks
  // are dropped.
  void DisconnectSession(int sessionID);
  // Raises 20233 when the tables the session changed cannot be write-locked for the commit.
  void Commit(int sessionID, bool doFlushBuffers);
  void Rollback(int sessionID);

  // The table data of a table, created on first use and kept while the file is open.
  TABSDiskTableData& TableData(const std::string& tableName);
  // Drops the table data of a table that was deleted or renamed (no cursor may hold it).
  void ForgetTable(const std::string& tableName);

 private:
  TABSDatabaseSessions sessions_;
  int next_single_user_id_ = 0;
};

// The key under which a name or path is shared: its ASCII upper-case form.
std::string UpperKey(std::string_view text);

}  // namespace estampo
