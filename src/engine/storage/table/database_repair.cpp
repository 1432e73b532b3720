/*
 * Finds and mends three kinds of damage in an open database. SurveyRepairs reads page usage and
 * page headers and marks the pages owned by the database's own files. It also marks the pages of
 * every table whose record page index and user indexes agree. It lists the used pages nothing owns
 * only when no damage and no unreadable structure was found. RepairDatabase rebuilds record page
 * indexes, surveys again, rebuilds user indexes, surveys again, then gives back the unowned pages
 * and settles the interrupted-batch mark. A std::bad_alloc always propagates, while any other
 * std::exception becomes a line of text.
 */
#include "engine/storage/table/database_repair.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <new>

#include "engine/base/abs_exception.h"
#include "engine/storage/database/database_data.h"
#include "engine/storage/database/system_directory.h"
#include "engine/storage/database/transacted_file.h"
#include "engine/storage/page/database_check.h"
#include "engine/storage/page/page_types.h"
#include "engine/storage/table/table_data.h"

namespace estampo {

namespace {

// Every table open and page walk here runs as this one session.
constexpr int kRepairSession = kSystemSessionID;

// A table open for one cursor of the system session, closed however the work ends.
class OpenedTable {
 public:
  // Repairing is set before OpenTable, since with it set the open itself rebuilds the record page
  // index.
  OpenedTable(TABSDiskDatabaseData& database, const std::string& name, bool repairing)
      : table_(database, name) {
    cursor_.TableName = name;
    cursor_.SessionID = kRepairSession;
    table_.SetRepairing(repairing);
    table_.OpenTable(cursor_);
  }
  // The Active check keeps CloseTable from running on a table that is not open.
  ~OpenedTable() {
    if (table_.Active()) table_.CloseTable(cursor_);
  }
  OpenedTable(const OpenedTable&) = delete;
  OpenedTable& operator=(const OpenedTable&) = delete;

  TABSDiskTableData& operator*() { return table_; }
  TABSDiskTableData* operator->() { return &table_; }

 private:
  TABSDiskTableData table_;
  TABSTableCursor cursor_;
};

// The used pages whose header says they are live record pages, by the table ID they carry. Only
// headers are read: they are never encrypted.
std::map<std::int32_t, std::vector<std::int32_t>> RecordPagesByTable(
    TABSDiskPageManager& pages, const std::vector<bool>& used) {
  std::map<std::int32_t, std::vector<std::int32_t>> byTable;
  TABSPage header;
  // One page-sized buffer serves every page, and only its first kPageHeaderSize bytes are read.
  header.AllocPageBuffer(pages.PageSize());
  for (std::int32_t n = 0; n < static_cast<std::int32_t>(used.size()); ++n) {
    if (!used[static_cast<std::size_t>(n)] || pages.IsSystemPage(n)) continue;
    pages.ReadPageRegion(header.PageBuffer().data(), n, 0, kPageHeaderSize);
    // A page that does not start with this 4-byte signature is skipped without error.
    if (std::memcmp(header.PageBuffer().data(), "ABSP", 4) != 0) continue;
    // Pages are visited in ascending order, so each table's list is ascending.
    if (header.PageType() == ptTableRecord && header.PageState() != kRemovedPageState)
      byTable[header.TableID()].push_back(n);
  }
  return byTable;
}

// The database's own files: the directory, the sessions file and the table list.
std::vector<std::int32_t> DatabaseFilePages(TABSDiskDatabaseData& database) {
  // Walks the directory at its fixed page and adds the sessions file's pages, then opens the table
  // list through the directory. Any failure propagates to SurveyRepairs.
  TABSDiskPageManager& pages = database.PageManager();
  TABSInternalDBTransactedAccessFile directoryFile(pages, ptFileSystemDirectory);
  directoryFile.OpenFile(kSystemDirectoryPageNo);
  std::vector<std::int32_t> owned = directoryFile.PageNumbers(kRepairSession);
  const std::vector<std::int32_t>& sessions = database.ActiveSessionsFile().FilePages();
  owned.insert(owned.end(), sessions.begin(), sessions.end());
  TABSSystemDirectory directory(pages);
  directory.OpenFile();
  TABSInternalDBTransactedAccessFile tableList(pages, ptTableList);
  tableList.OpenFile(directory.GetFirstPageNo(dbftTablesList));
  const std::vector<std::int32_t> listPages = tableList.PageNumbers(kRepairSession);
  owned.insert(owned.end(), listPages.begin(), listPages.end());
  return owned;
}

}  // namespace

TABSRepairSurvey SurveyRepairs(TABSDiskDatabaseData& database) {
  TABSRepairSurvey survey;
  TABSDiskPageManager& pages = database.PageManager();
  const std::vector<bool> used = ReadPageUsage(pages);
  const auto recordPages = RecordPagesByTable(pages, used);
  std::vector<bool> owned(used.size(), false);
  // Page numbers outside the usage map are ignored, so a damaged list cannot write past the end of
  // owned.
  const auto own = [&](const std::vector<std::int32_t>& list) {
    for (const std::int32_t pageNo : list) {
      if (pageNo >= 0 && pageNo < static_cast<std::int32_t>(owned.size()))
        owned[static_cast<std::size_t>(pageNo)] = true;
    }
  };
  try {
    own(DatabaseFilePages(database));
  } catch (const std::bad_alloc&) {
    throw;  // a shortage of memory says nothing about the file
  } catch (const std::exception& e) {
    survey.Unwalkable.push_back(std::string("database files: ") + e.what());
  }
  for (const std::string& name : database.GetTablesList()) {
    try {
      OpenedTable table(database, name, false);
      const auto found = recordPages.find(table->TableID());
      // A table with no record pages is compared against an empty list. On disagreement, its user
      // indexes and pages are not examined.
      if (!table->RecordPageIndexMatchesPages(kRepairSession, found == recordPages.end()
                                                                  ? std::vector<std::int32_t>{}
                                                                  : found->second)) {
        survey.DamagedRecordPageIndexes.push_back(name);
        continue;
      }
      const std::vector<std::int32_t> damaged =
          table->IndexesDisagreeingWithRecords(kRepairSession);
      for (const TABSIndexDef& index : table->Metadata().FIndexDefs) {
        if (std::find(damaged.begin(), damaged.end(), index.FObjectID) != damaged.end())
          survey.DamagedIndexes.emplace_back(name, index.FName);
      }
      // A table with a damaged index adds no pages. This does no harm, because the survey stops
      // below before listing unowned pages.
      if (!damaged.empty()) continue;
      own(table->OwnedPages(kRepairSession));
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      survey.Unwalkable.push_back("table " + name + ": " + e.what());
    }
  }
  // Any damage ends the survey here, because the pages of a table that was not walked would be
  // counted as unowned and given back.
  if (!survey.DamagedRecordPageIndexes.empty() || !survey.DamagedIndexes.empty() ||
      !survey.Unwalkable.empty()) {
    return survey;
  }
  // The list comes out ascending, which the removal loop relies on when it walks it from the end.
  for (std::int32_t n = 0; n < static_cast<std::int32_t>(used.size()); ++n) {
    const auto at = static_cast<std::size_t>(n);
    if (used[at] && !owned[at] && !pages.IsSystemPage(n)) survey.UnownedPages.push_back(n);
  }
  return survey;
}

std::vector<std::string> RepairDatabase(TABSDiskDatabaseData& database,
                                        std::vector<std::string>& problems) {
  std::vector<std::string> done;
  TABSDiskPageManager& pages = database.PageManager();
  // The header is read afresh so that the mark is sampled before any repair commits.
  pages.ReadDBHeader();
  const bool interrupted = pages.GetDBHeader().WriteChangesState != kWriteChangesClean;
  TABSRepairSurvey survey = SurveyRepairs(database);
  for (const std::string& name : survey.DamagedRecordPageIndexes) {
    try {
      OpenedTable table(database, name, true);  // the open rebuilds and commits the index
      done.push_back("table " + name + ": record page index rebuilt, " +
                     std::to_string(table->GetRecordCount()) + " records");
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      problems.push_back("table " + name + ": record page index not rebuilt: " + e.what());
    }
  }
  // Surveying again makes the index checks and the unowned pages rest on the rebuilt record page
  // indexes. Tables still listed become problems.
  if (!survey.DamagedRecordPageIndexes.empty()) survey = SurveyRepairs(database);
  for (const std::string& name : survey.DamagedRecordPageIndexes)
    problems.push_back("table " + name + ": record page index still disagrees with its pages");
  for (const auto& [name, indexName] : survey.DamagedIndexes) {
    try {
      OpenedTable table(database, name, false);
      table->ReplaceIndexFromRecords(table->RequireIndexID(indexName));
      done.push_back("table " + name + ": index " + indexName + " rebuilt from " +
                     std::to_string(table->GetRecordCount()) + " records");
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      problems.push_back("table " + name + ": index " + indexName + " not rebuilt: " + e.what());
    }
  }
  if (!survey.DamagedIndexes.empty()) survey = SurveyRepairs(database);
  for (const auto& [name, indexName] : survey.DamagedIndexes)
    problems.push_back("table " + name + ": index " + indexName +
                       " still disagrees with the records");
  // Taken from the latest survey, so a table that the rebuilds made readable is not reported.
  problems.insert(problems.end(), survey.Unwalkable.begin(), survey.Unwalkable.end());
  // Non-empty only when the latest survey found nothing damaged and nothing unwalkable.
  if (!survey.UnownedPages.empty()) {
    // From the highest down, so that the file is cut short as soon as its end is free.
    for (auto it = survey.UnownedPages.rbegin(); it != survey.UnownedPages.rend(); ++it)
      pages.InternalRemovePage(*it);
    database.FlushBuffers();
    done.push_back("gave back " + std::to_string(survey.UnownedPages.size()) +
                   " pages nothing owned");
  }
  // problems may already hold lines the caller put there, and any line in it keeps the mark set.
  if (interrupted) {
    // The commits above end their batches clean; a file still damaged keeps its mark.
    pages.SetInterruptedBatchMark(!problems.empty());
    if (problems.empty()) done.push_back("header: interrupted batch of page writes cleared");
  }
  return done;
}

std::vector<std::string> RepairDatabaseAlone(const std::string& path, const TABSPassword& password,
                                             std::vector<std::string>& problems) {
  TABSDiskDatabaseData database(path);
  TABSDatabaseOpenOptions options;
  options.Password = password;
  options.Exclusive = true;
  database.OpenDatabase(options);
  std::vector<std::string> done = RepairDatabase(database, problems);
  database.CloseDatabase();
  return done;
}

}  // namespace estampo
