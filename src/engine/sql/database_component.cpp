/*
 * Connects a database component either to a process-wide store or to a file database shared
 * through its session. Setters work only while the component is closed. Open holds the session
 * lock while it chooses the path, asks again after a refused password, and may repair the file and
 * reconnect. While connected, the component holds either `store_` or `FHandle`; every data call
 * branches on which one is set and passes `FSessionID`. Close first closes the registered
 * datasets, then rolls back any open transaction, then disconnects.
 */
#include "engine/sql/database_component.h"

#include <cassert>
#include <filesystem>
#include <mutex>

#include "engine/base/abs_exception.h"
#include "engine/sql/dataset.h"
#include "engine/sql/default_value_expression.h"
#include "engine/sql/engine_error.h"
#include "engine/sql/session.h"
#include "engine/storage/memory/store_database_data.h"
#include "engine/storage/stream/memory_manager.h"
#include "engine/storage/table/database_repair.h"
#include "platform/dialogs.h"

namespace estampo {

namespace {

constexpr int kIncorrectPassword = 30445;
constexpr const char* kRepairTitle = "Database repair";
constexpr const char* kMsgNotClosedRepair =
    "Database file was not correctly closed last time. Do you want to repair it?";

}  // namespace

// Registers with the session that `FSessionName` names at construction; the destructor removes it
// from whichever session the name names by then.
TABSDatabase::TABSDatabase() { Session().AddDatabase(*this); }

TABSDatabase::~TABSDatabase() {
  try {
    // Closing comes before the removal because the disconnect itself goes through `Session()`.
    CloseWithoutReport();
  } catch (...) {
    // A destructor cannot report; the storage has given back what it could.
  }
  Session().RemoveDatabase(*this);
}

void TABSDatabase::CheckInactive() const {
  if (Connected()) throw EDatabaseError("Cannot perform this operation on an open database");
}

void TABSDatabase::CheckActive() const {
  if (!Connected()) throw EDatabaseError("Cannot perform this operation on a closed database");
}

void TABSDatabase::SetDatabaseName(const std::string& name) {
  CheckInactive();
  // The session check runs before the assignment, so a rejected name leaves the old one in place.
  Session().CheckDatabaseName(*this, name);
  FDatabaseName = name;
}

void TABSDatabase::SetDatabaseFileName(const std::string& fileName) {
  CheckInactive();
  FDatabaseFileName = fileName;
}

void TABSDatabase::SetSessionName(const std::string& name) {
  CheckInactive();
  TABSSession& target = TABSSessionList::Instance().GetSessionByName(name);
  TABSSession& current = Session();
  // When the name resolves to the current session, only the stored text changes and the
  // registration stays as it is.
  if (&target == &current) {
    FSessionName = name;
    return;
  }
  // The clash check in the target comes before leaving the current session, so a rejected move
  // leaves the component where it was. `Session()` resolves through `FSessionName`, so the name
  // has to change between the removal and the add.
  target.CheckDatabaseName(*this, FDatabaseName);
  current.RemoveDatabase(*this);
  FSessionName = name;
  target.AddDatabase(*this);
}

TABSSession& TABSDatabase::Session() const {
  return TABSSessionList::Instance().GetSessionByName(FSessionName);
}

TABSSharedDatabase& TABSDatabase::Handle() const {
  CheckActive();
  if (!FHandle) throw EDatabaseError("Cannot perform this operation on a memory database");
  return *FHandle;
}

bool TABSDatabase::NamesStore() const {
  // Both names go through `UpperKey`. For example, DatabaseName "temp" with no file name selects
  // the store, but "temp" with file "data.abs" selects a file.
  const std::string name = UpperKey(FDatabaseName);
  return (name == "MEMORY" || name == "TEMP") &&
         (FDatabaseFileName.empty() || UpperKey(FDatabaseFileName) == name);
}

bool TABSDatabase::Exists() const {
  if (NamesStore()) return true;
  std::error_code ec;
  // The `error_code` overload makes a missing or inaccessible path give false instead of throwing.
  return !FDatabaseFileName.empty() && std::filesystem::is_regular_file(FDatabaseFileName, ec);
}

void TABSDatabase::Open() {
  if (Connected()) return;
  MemoryManager().RaiseRecordedDamage();
  if (FDatabaseName.empty()) throw EDatabaseError("Database name missing");
  TABSSession& session = Session();
  session.LockSession();
  // The guard's destructor unlocks the session on every exit, including the store return and any
  // exception.
  struct Unlock {
    TABSSession& session;
    ~Unlock() { session.UnlockSession(); }
  } unlock{session};
  if (NamesStore()) {
    // Setting `store_` alone is enough for `Connected()` to report true; `FHandle` stays null for
    // stores.
    store_ = UpperKey(FDatabaseName) == "MEMORY"
                 ? static_cast<TABSStoreDatabaseData*>(&MemoryDatabase())
                 : &TemporaryDatabase();
    FSessionID = store_->ConnectSession();
    return;
  }
  // For a temporary component the existence check is skipped.
  if (!FTemporary && !Exists())
    throw EDatabaseError("Database file '" + FDatabaseFileName + "' does not exist");
  // Each refusal with `kIncorrectPassword` asks for another password and connects again. Any other
  // error, or a declined prompt, is rethrown at once.
  for (;;) {
    try {
      if (Connect()) OfferRepair();
      return;
    } catch (const EABSException& e) {
      if (e.NativeError() != kIncorrectPassword || !AskPassword()) throw;
    }
  }
}

void TABSDatabase::OfferRepair() {
  if (SilentMode) return;
  // An old format would need a conversion, which this engine does not make.
  if (Handle().Data().PageManager().GetDBHeader().Version < kMinimumSoundVersion) return;
  if (AppDialogs().Question(kRepairTitle, kMsgNotClosedRepair) != DialogAnswer::Yes) return;
  // This Close is the reporting one, so recorded memory damage can surface here before the repair
  // runs.
  Close();
  std::vector<std::string> problems;
  std::vector<std::string> log;
  try {
    log =
        RepairDatabaseAlone(FDatabaseFileName, TABSPassword{FPassword, CryptoAlgorithm}, problems);
  } catch (const EABSException& e) {
    // Another connection holding the file, for one: the file is used as it is.
    problems.emplace_back(e.what());
  }
  // Problems follow the log lines, joined by newlines. For example, log {"a"} with problems {"b"}
  // shows "a\nb".
  log.insert(log.end(), problems.begin(), problems.end());
  if (!log.empty()) {
    std::string text;
    for (const std::string& line : log) text += (text.empty() ? "" : "\n") + line;
    AppDialogs().Warning(kRepairTitle, text);
  }
  // The reconnect ignores its repair flag, so each Open offers the repair at most once.
  Connect();
}

bool TABSDatabase::Connect() {
  // Tables opened through components evaluate their columns' default expressions.
  static std::once_flag defaultsParsed;
  // `call_once` installs the parser a single time per process, even with concurrent first
  // connects.
  std::call_once(defaultsParsed, InstallDefaultValueParser);
  const TABSPassword password{FPassword, CryptoAlgorithm};
  int sessionID = -1;
  bool repairNeeded = false;
  // The callback runs against the shared database for this path. A later connection to an opened
  // encrypted file must match the stored password.
  FHandle = Session().Connect(FDatabaseFileName, [&](TABSSharedDatabase& shared) {
    if (shared.Data().IsOpened() && shared.Data().PageManager().GetEncrypted() &&
        shared.Password.Password != password.Password) {
      throw EABSException(20298, "Database password is invalid.");
    }
    sessionID =
        shared.ConnectSession(TABSDatabaseOpenOptions{password, ReadOnly, Exclusive, MultiUser});
    // The password is stored and the repair flag read only when `Connections` reads zero. Other
    // components on the same path get false.
    if (shared.Connections == 0) {
      shared.Password = password;
      repairNeeded = shared.Data().RepairNeeded();
    }
  });
  FSessionID = sessionID;
  TABSDiskDatabaseData& data = FHandle->Data();
  // ReadOnly can only become true here. After one read-only open it stays set for later opens.
  ReadOnly = ReadOnly || data.ReadOnly();
  // The file's actual geometry replaces the component's properties.
  PageSize = data.PageSize();
  PageCountInExtent = data.PageCountInExtent();
  MaxConnections = data.MaxSessionCount();
  return repairNeeded;
}

bool TABSDatabase::AskPassword() {
  // A handler takes precedence even in silent mode.
  if (OnPassword) return OnPassword(*this);
  if (SilentMode) return false;
  const std::optional<std::string> entered =
      AppDialogs().Password("Database authentication", "", "Password:");
  if (!entered) return false;
  FPassword = *entered;
  return true;
}

void TABSDatabase::Close() {
  CloseWithoutReport();
  MemoryManager().RaiseRecordedDamage();
}

void TABSDatabase::CloseWithoutReport() {
  // `closing_` stops a nested close while the datasets release the component. The `Done` guard
  // clears it even if a step throws.
  if (!Connected() || closing_) return;
  closing_ = true;
  struct Done {
    bool& closing;
    ~Done() { closing = false; }
  } done{closing_};
  // Datasets close first because they hold cursors on this connection, and any uncommitted
  // transaction is rolled back before the disconnect.
  CloseDataSets();
  if (FInTransaction) Rollback();
  if (store_) {
    store_->DisconnectSession(FSessionID);
    store_ = nullptr;
  } else {
    Session().Disconnect(FHandle, FSessionID);
  }
  FSessionID = -1;
}

void TABSDatabase::CloseDataSets() {
  // Closing a dataset removes it from the list.
  while (!data_sets_.empty()) data_sets_.back()->CloseWithoutReport();
}

void TABSDatabase::AddDataSet(TABSDataSet& dataSet) { data_sets_.push_back(&dataSet); }

// `std::erase` drops every entry for the dataset; an unknown dataset is a no-op.
void TABSDatabase::RemoveDataSet(TABSDataSet& dataSet) { std::erase(data_sets_, &dataSet); }

void TABSDatabase::CreateDatabase() {
  CheckInactive();
  // A local data object creates the file and closes it again, so the component never connects
  // here.
  TABSDiskDatabaseData data(FDatabaseFileName);
  data.CreateDatabase(TABSPassword{FPassword, CryptoAlgorithm}, PageSize, PageCountInExtent,
                      MaxConnections);
  data.CloseDatabase();
}

void TABSDatabase::DeleteDatabase() {
  CheckInactive();
  // This overload returns false for a missing file and throws `filesystem_error` on other
  // failures.
  std::filesystem::remove(FDatabaseFileName);
}

std::vector<std::string> TABSDatabase::GetTablesList() {
  CheckActive();
  // `store_` is tested first because `Handle()` throws for a store component.
  return store_ ? store_->GetTablesList() : Handle().Data().GetTablesList();
}

bool TABSDatabase::TableExists(const std::string& tableName) {
  CheckActive();
  return store_ ? store_->TableExists(tableName) : Handle().Data().TableExists(tableName);
}

void TABSDatabase::StartTransaction() {
  CheckActive();
  if (FInTransaction) throw EDatabaseError("Database is already within a transaction");
  // Only the flag is set; Commit and Rollback reach the storage with the session ID, and either
  // clears the flag.
  FInTransaction = true;
}

void TABSDatabase::Commit(bool doFlushBuffers) {
  CheckActive();
  store_ ? store_->Commit(FSessionID, doFlushBuffers) : FHandle->Commit(FSessionID, doFlushBuffers);
  FInTransaction = false;
}

void TABSDatabase::Rollback() {
  CheckActive();
  store_ ? store_->Rollback(FSessionID) : FHandle->Rollback(FSessionID);
  FInTransaction = false;
}

void TABSDatabase::FlushBuffers() {
  CheckActive();
  // A store component has no buffers to flush, so this does nothing.
  if (FHandle) FHandle->Data().FlushBuffers();
}

}  // namespace estampo
