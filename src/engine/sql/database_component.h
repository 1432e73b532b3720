// TABSDatabase: the component through which a program reaches one database file. It belongs to
// a session (SessionName, "Default" when empty) under its DatabaseName, by which datasets find
// it. Open connects to the existing file (opening never creates one; CreateDatabase does):
// within a session, components naming the same path share one open database, and a second
// connection with another password to an encrypted file is refused (20298). A file that refuses
// the password (30445) is retried with the password the OnPassword handler or, unless silent,
// the application's password dialog supplies ("Database authentication", the entry labelled
// "Password:", through the application's dialogs of platform/dialogs.h); declining keeps the
// error.
//
// When the open finds the file needing repair (a batch of page writes interrupted with nothing
// to undo it), the component asks, unless silent, whether to repair it; on yes it disconnects,
// repairs the file with exclusive access, shows the repair's log as a warning and reconnects.
// A repair that cannot be made (another connection holds the file) is shown the same way and
// the file is used as it is.
//
// A component named "MEMORY" or "TEMP" without a file of another name reaches the process-wide
// store of that name instead of a file: its tables live in process memory, it needs no file and
// no password, and its transactions leave the stores' tables alone (their changes apply at once).
//
// Datasets raise the component's use count while open; with KeepConnection false it disconnects
// when the count returns to zero. Closing the component closes its datasets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/shared_database.h"

namespace estampo {

class TABSDataSet;
class TABSSession;
class TABSStoreDatabaseData;

inline constexpr const char* kCurrentVersion = "7.92 ";
inline constexpr const char* kMemoryDatabaseName = "MEMORY";

class TABSDatabase {
 public:
  TABSDatabase();
  ~TABSDatabase();
  TABSDatabase(const TABSDatabase&) = delete;
  TABSDatabase& operator=(const TABSDatabase&) = delete;

  // Names and settings; each raises "Cannot perform this operation on an open database" while
  // the component is connected.
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& name);
  const std::string& DatabaseFileName() const { return FDatabaseFileName; }
  void SetDatabaseFileName(const std::string& fileName);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& name);
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& password) { FPassword = password; }

  bool MultiUser = false;
  bool Exclusive = false;
  bool ReadOnly = false;
  bool KeepConnection = true;
  bool SilentMode = false;
  bool DisableTempFiles = false;
  int MaxConnections = kDefaultMaxSessionCount;
  int PageSize = 4096;
  int PageCountInExtent = 8;
  TABSCryptoAlgorithm CryptoAlgorithm = craRijndael_128;
  // Asked when the file refuses the password: may set Password and answers whether to retry.
  std::function<bool(TABSDatabase& sender)> OnPassword;

  std::string CurrentVersion() const { return kCurrentVersion; }
  bool Temporary() const { return FTemporary; }
  bool Exists() const;

  // Raises "Database name missing", "Database file '%s' does not exist", and the storage's
  // errors (see above).
  // Open and Close also raise the memory damage the engine recorded while freeing buffers where
  // it could not throw (see TABSMemoryManager::RaiseRecordedDamage).
  void Open();
  void Close();
  // Close without that report: for the destructor and the session's own bookkeeping.
  void CloseWithoutReport();
  bool Connected() const { return FHandle != nullptr || store_ != nullptr; }
  void SetConnected(bool connected) { connected ? Open() : Close(); }

  // Creates the file with the component's password, algorithm, page size, extent and maximal
  // connections (the component stays closed).
  void CreateDatabase();
  void DeleteDatabase();

  std::vector<std::string> GetTablesList();
  bool TableExists(const std::string& tableName);

  // Raises "Database is already within a transaction" when one is active.
  void StartTransaction();
  void Commit(bool doFlushBuffers = true);
  void Rollback();
  bool InTransaction() const { return FInTransaction; }
  void FlushBuffers();

  int DataSetCount() const { return static_cast<int>(data_sets_.size()); }
  TABSDataSet& GetDataSet(int index) const {
    return *data_sets_.at(static_cast<std::size_t>(index));
  }
  void CloseDataSets();

  TABSSession& Session() const;
  // The open database and this connection's session ID ("Cannot perform this operation on a
  // closed database" when closed; a store's component has none: "Cannot perform this operation
  // on a memory database").
  TABSSharedDatabase& Handle() const;
  int SessionID() const { return FSessionID; }
  // The store an open "MEMORY" or "TEMP" component reaches; null for a database file.
  TABSStoreDatabaseData* Store() const { return store_; }
  // Whether the component reaches a store rather than a file (decided by its names).
  bool NamesStore() const;

  // Dataset bookkeeping (the session's OpenDatabase / CloseDatabase).
  int UseCount = 0;
  void AddDataSet(TABSDataSet& dataSet);
  void RemoveDataSet(TABSDataSet& dataSet);

 private:
  friend class TABSSession;
  void CheckInactive() const;
  void CheckActive() const;
  // Answers whether this connection opened the file and found it needing repair.
  bool Connect();
  void OfferRepair();
  bool AskPassword();

  std::string FDatabaseName;
  std::string FDatabaseFileName;
  std::string FSessionName;
  std::string FPassword;
  bool FTemporary = false;
  bool FInTransaction = false;
  // Set while Close closes the datasets, whose release must not close or free it again.
  bool closing_ = false;
  int FSessionID = -1;
  std::shared_ptr<TABSSharedDatabase> FHandle;
  TABSStoreDatabaseData* store_ = nullptr;
  std::vector<TABSDataSet*> data_sets_;
};

}  // namespace estampo
