/*
 * Keeps the process-wide list of sessions and, for each session, the components registered with
 * it, the implicit components it owns, and weak links to the shared open files. Every session
 * method takes the session's recursive mutex. Because that mutex is recursive, methods such as
 * OpenDatabase and AddDatabase can call FindDatabase or CheckDatabaseName while already holding
 * it. OpenDatabase and CloseDatabase pair on a component's UseCount; Connect and Disconnect pair
 * on a shared file's Connections.
 */
#include "engine/sql/session.h"

#include <algorithm>
#include <cassert>

#include "engine/base/abs_exception.h"
#include "engine/sql/database_component.h"
#include "engine/sql/engine_error.h"
#include "engine/sql/sql_params.h"

namespace estampo {

// The implicit components are destroyed here, first, while the session's lock, component list and
// file table are all still alive.
TABSSession::~TABSSession() { implicit_.clear(); }

// Only components with a non-empty name can match, and the comparison ignores case.
TABSDatabase* TABSSession::FindDatabase(std::string_view databaseName) {
  std::lock_guard lock(lock_);
  for (TABSDatabase* database : databases_)
    if (!database->DatabaseName().empty() &&
        SameTextIgnoringCase(database->DatabaseName(), databaseName))
      return database;
  return nullptr;
}

TABSDatabase& TABSSession::OpenDatabase(const std::string& databaseName) {
  std::lock_guard lock(lock_);
  TABSDatabase* database = FindDatabase(databaseName);
  // When no component has the name, an implicit one is created, owned by implicit_ and marked
  // temporary and silent. Its name also serves as its file name.
  if (!database) {
    auto implicit = std::make_unique<TABSDatabase>();
    implicit->SetSessionName(FSessionName);
    implicit->SetDatabaseName(databaseName);
    implicit->SetDatabaseFileName(databaseName);
    implicit->FTemporary = true;
    implicit->SilentMode = true;
    implicit->KeepConnection = KeepConnections;
    database = implicit.get();
    implicit_.push_back(std::move(implicit));
  }
  try {
    database->Open();
  } catch (...) {
    // If the open fails, a temporary component that nobody uses yet is freed, so no implicit
    // component is left behind. A component that is already in use keeps its place.
    if (database->Temporary() && database->UseCount == 0)
      std::erase_if(implicit_, [&](const auto& p) { return p.get() == database; });
    throw;
  }
  // The use count is raised only after a successful open.
  ++database->UseCount;
  return *database;
}

void TABSSession::CloseDatabase(TABSDatabase& database) {
  std::lock_guard lock(lock_);
  assert(database.UseCount > 0);
  // Returns early while other users remain, when the component keeps its connection, or while it
  // is already closing.
  if (--database.UseCount > 0 || database.KeepConnection || database.closing_) return;
  database.CloseWithoutReport();
  if (database.Temporary())
    std::erase_if(implicit_, [&](const auto& p) { return p.get() == &database; });
}

std::vector<std::string> TABSSession::GetDatabaseNames() {
  std::lock_guard lock(lock_);
  std::vector<std::string> names;
  for (TABSDatabase* database : databases_)
    if (!database->DatabaseName().empty()) names.push_back(database->DatabaseName());
  return names;
}

// An empty name never conflicts. The component may carry its own name without error; only a
// different component with that name raises.
void TABSSession::CheckDatabaseName(const TABSDatabase& database, std::string_view name) {
  std::lock_guard lock(lock_);
  if (name.empty()) return;
  TABSDatabase* other = FindDatabase(name);
  if (other && other != &database)
    throw EDatabaseError("Duplicate database name '" + std::string(name) + "'");
}

void TABSSession::AddDatabase(TABSDatabase& database) {
  std::lock_guard lock(lock_);
  // The check runs before the push, so a duplicate name leaves the list unchanged.
  CheckDatabaseName(database, database.DatabaseName());
  databases_.push_back(&database);
}

void TABSSession::RemoveDatabase(TABSDatabase& database) {
  std::lock_guard lock(lock_);
  std::erase(databases_, &database);
}

std::shared_ptr<TABSSharedDatabase> TABSSession::Connect(
    const std::string& fileName, const std::function<void(TABSSharedDatabase&)>& open) {
  std::lock_guard lock(lock_);
  const std::string key = UpperKey(fileName);
  // Expired entries are pruned first, so every lock() in the loop below yields a live object.
  std::erase_if(open_files_, [](const auto& weak) { return weak.expired(); });
  for (const auto& weak : open_files_) {
    std::shared_ptr<TABSSharedDatabase> shared = weak.lock();
    // Paths match after upper-casing, so "C:\Data\a" and "c:\DATA\A" share one open database. The
    // count is raised only after `open` returns, so a throwing `open` leaves it unchanged.
    if (UpperKey(shared->Data().DatabaseName()) == key) {
      open(*shared);
      ++shared->Connections;
      return shared;
    }
  }
  // A new file is listed only after `open` succeeds. If `open` throws, the new object is freed
  // when `shared` goes out of scope.
  auto shared = std::make_shared<TABSSharedDatabase>(fileName);
  open(*shared);
  ++shared->Connections;
  open_files_.push_back(shared);
  return shared;
}

void TABSSession::Disconnect(std::shared_ptr<TABSSharedDatabase>& database, int sessionID) {
  std::lock_guard lock(lock_);
  // The connection is gone even when the storage reports a failure on the way out.
  const std::shared_ptr<TABSSharedDatabase> held = std::move(database);
  --held->Connections;
  held->DisconnectSession(sessionID);
}

TABSSessionList& TABSSessionList::Instance() {
  // Built on the first call; C++ makes that first construction thread-safe.
  static TABSSessionList list;
  return list;
}

TABSSessionList::TABSSessionList() {
  // The default session is always first, which FindSession relies on for the empty name.
  sessions_.push_back(std::make_unique<TABSSession>(kDefaultSessionName));
  current_ = sessions_.front().get();
}

TABSSession* TABSSessionList::FindSession(std::string_view name) {
  std::lock_guard lock(lock_);
  if (name.empty()) return sessions_.front().get();
  for (const auto& session : sessions_)
    if (SameTextIgnoringCase(session->SessionName(), name)) return session.get();
  return nullptr;
}

TABSSession& TABSSessionList::GetSessionByName(std::string_view name) {
  TABSSession* session = FindSession(name);
  if (!session) throw EABSException(20002, "Invalid session name '%s'", {name});
  return *session;
}

TABSSession& TABSSessionList::OpenSession(const std::string& name) {
  // Holding the list lock across both the lookup and the creation keeps two threads from creating
  // the same name twice.
  std::lock_guard lock(lock_);
  if (TABSSession* session = FindSession(name)) return *session;
  sessions_.push_back(std::make_unique<TABSSession>(name));
  return *sessions_.back();
}

std::vector<std::string> TABSSessionList::GetSessionNames() {
  std::lock_guard lock(lock_);
  std::vector<std::string> names;
  for (const auto& session : sessions_) names.push_back(session->SessionName());
  return names;
}

}  // namespace estampo
