// The engine's front door for tools and the application: create a database file, describe it,
// check and repair it and list its tables, without reaching into the storage layers. Each call
// opens the file, does its work and closes it again; reading calls open it read-only and shared,
// so they work beside other processes that have it open. Engine errors arrive as EABSException.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace estampo {

struct DatabaseCreateOptions {
  std::string password;  // empty: no encryption
  std::string cipher;    // an enumeration name such as "craRijndael_128"; empty: the default
  int pageSize = 4096;
  int extentPages = 8;
};

// False for a name that is not one of the engine's ciphers.
bool IsCipherName(std::string_view name);

void CreateDatabaseFile(const std::string& path, const DatabaseCreateOptions& options);

struct DatabaseInfo {
  std::string signature;
  std::int64_t headerSize = 0;
  double version = 0;
  std::int64_t pageSize = 0;
  std::int64_t pageCountInExtent = 0;
  std::int64_t totalPageCount = 0;
  std::int64_t lastUsedPageNo = 0;
  std::int64_t state = 0;
  int writeChangesState = 0;
  int encrypted = 0;   // the header's flag byte as stored (255 when encrypted)
  std::string cipher;  // "none" when not encrypted
  bool repairNeeded = false;
  std::int64_t lastObjectID = 0;
  std::int64_t headerOffset = 0;
  std::int64_t usedPageCount = 0;
  std::int64_t freePageCount = 0;
};

DatabaseInfo ReadDatabaseInfo(const std::string& path, const std::string& password);

// The problems found, one line each; empty when the file is sound. The pages and free-space maps
// come first; the tables are checked only when the pages are sound. Then what repair would do:
// the tables whose record page index it would rebuild and the count of used pages nothing owns
// that it would give back (on a file others have open, these include the pages of their
// transactions not yet committed).
std::vector<std::string> CheckDatabaseFile(const std::string& path, const std::string& password);

struct DatabaseRepairResult {
  std::vector<std::string> done;      // one line per action taken
  std::vector<std::string> problems;  // what kept a repair from being done
};

// Opens the file exclusively (it fails while another process has it open), rebuilds the record
// page indexes that disagree with their record pages and gives back the pages nothing owns.
DatabaseRepairResult RepairDatabaseFile(const std::string& path, const std::string& password);

struct TableFieldSummary {
  std::string name;
  std::string type;  // the declared type's enumeration name ("aftInteger")
  int size = 0;      // the declared size, 0 for types without one
};

struct TableSummary {
  std::string name;
  std::int64_t recordCount = 0;
  std::vector<TableFieldSummary> fields;
};

std::vector<TableSummary> ListTables(const std::string& path, const std::string& password);

}  // namespace estampo
