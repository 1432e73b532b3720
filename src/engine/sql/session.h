// The session registry. TABSSessionList (one per process) holds the sessions; the default one,
// "Default", exists from the start. A session is found by name ignoring case, the empty name
// meaning the default session. It knows the database components that belong to it (by
// DatabaseName, ignoring case), shares one open database among its connections to the same
// file path, and creates an implicit, temporary component for a name that no component carries.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sql/shared_database.h"

namespace estampo {

class TABSDatabase;

class TABSSession {
 public:
  explicit TABSSession(std::string name) : FSessionName(std::move(name)) {}
  ~TABSSession();
  TABSSession(const TABSSession&) = delete;
  TABSSession& operator=(const TABSSession&) = delete;

  const std::string& SessionName() const { return FSessionName; }
  // The keep-connection setting of the implicit components this session creates.
  bool KeepConnections = false;

  // The component of that name, or null.
  TABSDatabase* FindDatabase(std::string_view databaseName);
  // The component of that name (an implicit one when there is none), opened, its use count raised.
  TABSDatabase& OpenDatabase(const std::string& databaseName);
  // Lowers the use count; at zero, unless it keeps its connection, an application component is
  // closed and an implicit one is freed.
  void CloseDatabase(TABSDatabase& database);
  std::vector<std::string> GetDatabaseNames();

  void LockSession() { lock_.lock(); }
  void UnlockSession() { lock_.unlock(); }

  // Component bookkeeping. AddDatabase raises "Duplicate database name '%s'" when another
  // component of the session carries the name.
  void AddDatabase(TABSDatabase& database);
  void RemoveDatabase(TABSDatabase& database);
  void CheckDatabaseName(const TABSDatabase& database, std::string_view name);

  // The open database of a file path (compared upper-cased), shared with the other connections
  // of this session; `open` connects the caller to it. The connection count is raised.
  std::shared_ptr<TABSSharedDatabase> Connect(const std::string& fileName,
                                              const std::function<void(TABSSharedDatabase&)>& open);
  // Disconnects the connection's session and lets go of the database.
  void Disconnect(std::shared_ptr<TABSSharedDatabase>& database, int sessionID);

 private:
  std::string FSessionName;
  std::recursive_mutex lock_;
  std::vector<TABSDatabase*> databases_;
  std::vector<std::unique_ptr<TABSDatabase>> implicit_;
  std::vector<std::weak_ptr<TABSSharedDatabase>> open_files_;
};

class TABSSessionList {
 public:
  static TABSSessionList& Instance();

  // Raises "Invalid session name '%s'" (20002) for an unknown name.
  TABSSession& GetSessionByName(std::string_view name);
  TABSSession* FindSession(std::string_view name);
  // The session of that name, created when it does not exist.
  TABSSession& OpenSession(const std::string& name);
  std::vector<std::string> GetSessionNames();
  TABSSession& GetCurrentSession() { return *current_; }
  void SetCurrentSession(TABSSession& session) { current_ = &session; }

 private:
  TABSSessionList();

  std::recursive_mutex lock_;
  std::vector<std::unique_ptr<TABSSession>> sessions_;
  TABSSession* current_ = nullptr;
};

inline constexpr const char* kDefaultSessionName = "Default";

}  // namespace estampo
