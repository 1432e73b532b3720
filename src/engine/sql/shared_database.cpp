/*
 * Forwards the calls of one shared file to its storage sessions and maps session IDs between the
 * two modes. In multi-user mode the storage slot is the ID. In single-user mode each connection
 * gets a local counter value, while the storage always sees session 0.
 */
#include "engine/sql/shared_database.h"

#include <cassert>
#include <cctype>

namespace estampo {

std::string UpperKey(std::string_view text) {
  std::string key(text);
  // The cast to unsigned char keeps bytes above 127 valid for toupper; in the C locale only a–z
  // change.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

TABSSharedDatabase::~TABSSharedDatabase() { assert(sessions_.SessionCount() == 0); }

int TABSSharedDatabase::ConnectSession(const TABSDatabaseOpenOptions& options) {
  const int slot = sessions_.ConnectSession(options);
  if (sessions_.MultiUser()) return slot;
  // In single-user mode the storage slot is ignored and connections get 0, 1, 2 in order.
  return next_single_user_id_++;
}

void TABSSharedDatabase::DisconnectSession(int sessionID) {
  // A single-user ID is mapped back to the storage's one session, 0.
  sessions_.DisconnectSession(sessions_.MultiUser() ? sessionID : 0);
}

void TABSSharedDatabase::Commit(int sessionID, bool doFlushBuffers) {
  sessions_.Commit(sessionID, doFlushBuffers);
}

void TABSSharedDatabase::Rollback(int sessionID) { sessions_.Rollback(sessionID); }

TABSDiskTableData& TABSSharedDatabase::TableData(const std::string& tableName) {
  return sessions_.FindOrCreateTableData(tableName);
}

void TABSSharedDatabase::ForgetTable(const std::string& tableName) {
  TABSDiskTableData* table = sessions_.FindTableData(tableName);
  // An unknown table does nothing.
  if (!table) return;
  assert(table->CursorCount() == 0);
  sessions_.FreeIfNoCursorsConnected(*table);
}

}  // namespace estampo
