/*
 * Whole-file operations on a database for tools: create, report header facts, check, repair and
 * list tables. Each operation opens the file itself and closes it before returning, working either
 * through the page manager alone or through the table layer, and every read opens read-only and
 * multi-user. The check makes separate opens in turn: it first finds whether the table layer's
 * directory exists, then surveys what repair would change, then checks the pages while passing
 * over the pages the survey found unowned, and checks the tables only when the pages were clean.
 */
#include "engine/database.h"

#include <exception>
#include <memory>
#include <stdexcept>

#include "engine/base/abs_exception.h"
#include "engine/base/field_types.h"
#include "engine/storage/database/database_data.h"
#include "engine/storage/database/system_directory.h"
#include "engine/storage/file/crypto_algorithm.h"
#include "engine/storage/page/database_check.h"
#include "engine/storage/page/disk_page_manager.h"
#include "engine/storage/page/page_types.h"
#include "engine/storage/table/database_repair.h"
#include "engine/storage/table/table_check.h"
#include "engine/storage/table/table_data.h"

namespace estampo {
namespace {

// Opens the page file for reading only, sharing it with everyone; answers RepairNeeded.
bool OpenPagesForReading(const std::string& path, const std::string& password,
                         TABSDiskPageManager& manager) {
  TABSPassword key;
  key.Password = password;
  bool readOnly = true;
  bool repairNeeded = false;
  bool multiUser = true;
  manager.OpenDatabase(path, key, readOnly, repairNeeded, false, multiUser);
  return repairNeeded;
}

TABSDatabaseOpenOptions ReadingOptions(const std::string& password) {
  TABSDatabaseOpenOptions options;
  options.Password.Password = password;
  options.ReadOnly = true;
  options.MultiUser = true;
  return options;
}

// A file made by the table layer keeps its directory of internal files at page 2.
bool HasTables(TABSDiskPageManager& manager) {
  // A file whose last used page comes before page 2 cannot hold the directory, so the page is
  // never requested.
  if (manager.GetDBHeader().LastUsedPageNo < kSystemDirectoryPageNo) return false;
  try {
    TABSPage* page = manager.GetPage(kSystemSessionID, kSystemDirectoryPageNo, kAnyPageType, true);
    const bool directory = page->PageType() == ptFileSystemDirectory;
    manager.PutPage(page);
    return directory;
  } catch (const EABSException&) {
    return false;  // the page check has its own word on an unreadable page
  }
}

std::vector<TableFieldSummary> FieldSummaries(const TABSFieldDefs& fields) {
  std::vector<TableFieldSummary> summaries;
  for (const TABSFieldDef& field : fields) {
    // A declared type out of range is listed with an empty type name, because
    // AdvancedFieldTypeEnumName gives an empty view for it.
    summaries.push_back({field.FName,
                         std::string(AdvancedFieldTypeEnumName(field.FAdvancedFieldType)),
                         field.FFieldSize});
  }
  return summaries;
}

}  // namespace

bool IsCipherName(std::string_view name) {
  TABSCryptoAlgorithm algorithm;
  return CryptoAlgorithmFromName(name, algorithm);
}

void CreateDatabaseFile(const std::string& path, const DatabaseCreateOptions& options) {
  TABSPassword password;
  password.Password = options.password;
  // An empty cipher name leaves the password's algorithm as the TABSPassword was constructed.
  if (!options.cipher.empty() &&
      !CryptoAlgorithmFromName(options.cipher, password.CryptoAlgorithm)) {
    throw std::invalid_argument("unknown cipher: " + options.cipher);
  }
  TABSDiskPageManager manager;
  manager.CreateAndOpenDatabase(path, password, options.pageSize, options.extentPages);
  manager.CloseDatabase();
}

DatabaseInfo ReadDatabaseInfo(const std::string& path, const std::string& password) {
  TABSDiskPageManager manager;
  DatabaseInfo info;
  // The manager stays open until the header, the crypto header and the last object ID have all
  // been read from it.
  info.repairNeeded = OpenPagesForReading(path, password, manager);
  const PageUsageCounts counts = CountPageUsage(manager);
  const TABSDBHeader& h = manager.GetDBHeader();
  info.signature = std::string(h.SignatureText());
  info.headerSize = h.HeaderSize;
  info.version = h.Version;
  info.pageSize = h.PageSize;
  info.pageCountInExtent = h.PageCountInExtent;
  info.totalPageCount = h.TotalPageCount;
  info.lastUsedPageNo = h.LastUsedPageNo;
  info.state = h.State;
  info.writeChangesState = h.WriteChangesState;
  info.encrypted = h.Encrypted;
  info.cipher = manager.GetEncrypted()
                    ? std::string(CryptoAlgorithmName(manager.GetCryptoHeader().CryptoAlgorithm))
                    : "none";
  info.lastObjectID = manager.ReadLastObjectID();
  info.headerOffset = manager.OffsetToDBHeader();
  info.usedPageCount = counts.used;
  info.freePageCount = counts.free;
  manager.CloseDatabase();
  return info;
}

std::vector<std::string> CheckDatabaseFile(const std::string& path, const std::string& password) {
  bool tables = false;
  {
    TABSDiskPageManager manager;
    OpenPagesForReading(path, password, manager);
    // This page manager is closed before the table layer opens the same file.
    tables = HasTables(manager);
    manager.CloseDatabase();
  }
  // What repair would do comes first, so that the page check passes over the pages nothing owns
  // (a page allocated by a transaction that never committed may never have been written).
  TABSRepairSurvey survey;
  std::unique_ptr<TABSDiskDatabaseData> database;
  std::exception_ptr openError;
  // Only a file with a system directory is surveyed; otherwise the survey stays empty and no table
  // check runs.
  if (tables) {
    try {
      database = std::make_unique<TABSDiskDatabaseData>(path);
      TABSDatabaseOpenOptions options = ReadingOptions(password);
      database->OpenDatabase(options);
      survey = SurveyRepairs(*database);
    } catch (const EABSException&) {
      // The page check has its word on the damage first.
      database.reset();
      // The survey is cleared so that the page check passes over no pages on its account.
      survey = {};
      openError = std::current_exception();
    }
  }
  std::vector<std::string> problems;
  {
    TABSDiskPageManager manager;
    OpenPagesForReading(path, password, manager);
    problems = CheckDatabase(manager, survey.UnownedPages);
    manager.CloseDatabase();
  }
  // An open failure is raised only when the page check found nothing, so page damage is reported
  // as problem lines rather than as the exception; table checks also run only on clean pages.
  if (problems.empty() && openError) std::rethrow_exception(openError);
  if (problems.empty() && database) problems = CheckTables(*database);
  // Survey findings follow the page or table problems, one line per finding; for example, 3
  // unowned pages add "pages: 3 used pages nothing owns (repair gives them back)".
  for (const std::string& name : survey.DamagedRecordPageIndexes) {
    problems.push_back("table " + name +
                       ": record page index disagrees with the record pages (repair rebuilds it)");
  }
  for (const auto& [name, indexName] : survey.DamagedIndexes) {
    problems.push_back("table " + name + ": index " + indexName +
                       " disagrees with the records (repair rebuilds it)");
  }
  if (!survey.UnownedPages.empty()) {
    problems.push_back("pages: " + std::to_string(survey.UnownedPages.size()) +
                       " used pages nothing owns (repair gives them back)");
  }
  // The table-layer database stays open through CheckTables and is closed last.
  if (database) database->CloseDatabase();
  return problems;
}

DatabaseRepairResult RepairDatabaseFile(const std::string& path, const std::string& password) {
  TABSPassword key;
  key.Password = password;
  DatabaseRepairResult result;
  // Whether the repair was done is the answer of RepairDatabaseAlone, which also fills the problem
  // list.
  result.done = RepairDatabaseAlone(path, key, result.problems);
  return result;
}

std::vector<TableSummary> ListTables(const std::string& path, const std::string& password) {
  TABSDiskDatabaseData database(path);
  TABSDatabaseOpenOptions options = ReadingOptions(password);
  database.OpenDatabase(options);
  std::vector<TableSummary> tables;
  for (const std::string& name : database.GetTablesList()) {
    // Each table is opened with its own cursor and closed before the next, and the record count
    // and field list are read while it is open.
    TABSDiskTableData table(database, name);
    TABSTableCursor cursor;
    cursor.TableName = name;
    table.OpenTable(cursor);
    tables.push_back({name, table.GetRecordCount(), FieldSummaries(table.Metadata().FFieldDefs)});
    table.CloseTable(cursor);
  }
  database.CloseDatabase();
  return tables;
}

}  // namespace estampo
