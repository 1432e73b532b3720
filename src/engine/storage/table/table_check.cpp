/*
 * Checks every table of a database and collects the problems as text instead of stopping at the
 * first. For each table, a TableChecker opens its own TABSDiskTableData under the system session
 * and walks all records in natural order, keeping their IDs and buffers and checking each blob
 * reference. It then compares the kept record count and the page-index count with the records
 * walked, and checks each index's tree integrity, its entry count and one entry per record.
 */
#include "engine/storage/table/table_check.h"

#include <exception>
#include <new>
#include <set>

#include "engine/base/abs_exception.h"
#include "engine/storage/btree/btree.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/database/database_data.h"
#include "engine/storage/table/table_data.h"

namespace estampo {

namespace {

constexpr int kCheckSession = kSystemSessionID;

std::string RecordText(const TABSPageItemID& id) {
  return "record " + std::to_string(id.PageNo) + ":" + std::to_string(id.ItemNo);
}

class TableChecker {
 public:
  TableChecker(TABSDiskDatabaseData& database, const std::string& name,
               std::vector<std::string>& problems)
      : table_(database, name), name_(name), problems_(problems) {
    cursor_.TableName = name;
    cursor_.SessionID = kCheckSession;
  }
  // Closes the table even when Run raised partway, provided OpenTable left it active.
  ~TableChecker() {
    if (table_.Active()) table_.CloseTable(cursor_);
  }

  void Run() {
    table_.OpenTable(cursor_);
    std::vector<TABSPageItemID> ids;
    std::vector<TABSByteBuffer> records;
    // The walk ends at the first answer other than grrOK from First or next.
    for (auto r = table_.First(cursor_); r == grrOK; r = table_.GetRecordBuffer(cursor_, grmNext)) {
      ids.push_back(cursor_.CurrentRecordID);
      // A copy of each buffer is kept so index entries can later be searched by the record's
      // stored values.
      records.push_back(cursor_.RecordBuffer);
      CheckBlobs();
    }
    const auto found = static_cast<std::int64_t>(ids.size());
    CheckCount("record count", table_.GetRecordCount(), found);
    CheckCount("record page index count", table_.CountRecordsInPageIndex(kCheckSession), found);
    CheckIndexes(ids, records);
  }

 private:
  void Report(const std::string& problem) {
    problems_.push_back("table " + name_ + ": " + problem);
  }

  void CheckCount(const char* what, std::int64_t kept, std::int64_t found) {
    if (kept != found) {
      Report(std::string(what) + " " + std::to_string(kept) + ", records found " +
             std::to_string(found));
    }
  }

  void CheckBlobs() {
    const TABSRecordFormat& format = table_.Format();
    for (int i = 0; i < format.FieldCount(); ++i) {
      if (!IsBlobType(format.FieldAt(i).baseType)) continue;
      const std::string where = RecordText(cursor_.CurrentRecordID) + " field " +
                                table_.Metadata().FFieldDefs[static_cast<std::size_t>(i)].FName;
      const TABSPageItemID ref = format.BlobReference(cursor_.RecordBuffer, i);
      // A field holding no blob is skipped before the sharing check.
      if (IsNoBlob(ref)) continue;
      // blobRefs_ spans the whole table, so a blob referenced twice, by two records or two fields,
      // is reported when the second reference is met.
      if (!blobRefs_.insert(ref).second) Report(where + ": blob value shared with another record");
      try {
        // Reading the value is the check itself; its content is discarded.
        table_.GetBlobValue(cursor_, i);
      } catch (const std::bad_alloc&) {
        throw;  // a shortage of memory is no fault of the table
      } catch (const EABSException& e) {
        if (e.NativeError() == 30015) throw;  // nor is the memory manager refusing a block
        Report(where + ": " + e.what());
      } catch (const std::exception& e) {
        Report(where + ": " + e.what());
      }
    }
  }

  void CheckIndexes(const std::vector<TABSPageItemID>& ids,
                    const std::vector<TABSByteBuffer>& records) {
    std::size_t indexNo = 0;
    table_.ForEachIndex(kCheckSession, [&](TABSBTreeRecordIndex& index) {
      // Index names are taken by visit position from the definitions list.
      const std::string name = "index " + table_.Metadata().FIndexDefs[indexNo++].FName + ": ";
      try {
        index.Tree().CheckIntegrity();
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception& e) {
        Report(name + e.what());
        // A tree that fails its integrity check is not searched any further.
        return;
      }
      const std::int64_t entries = index.Tree().EntryCount();
      if (entries != static_cast<std::int64_t>(ids.size())) {
        Report(name + std::to_string(entries) + " entries for " + std::to_string(ids.size()) +
               " records");
      }
      for (std::size_t r = 0; r < ids.size(); ++r) {
        try {
          // Each record is looked up by its values and ID; any failure other than out-of-memory
          // reports it as missing.
          index.GetRecNoByRecordID(records[r].data(), MakeRecordID(ids[r].PageNo, ids[r].ItemNo));
        } catch (const std::bad_alloc&) {
          throw;
        } catch (const std::exception&) {
          Report(name + "no entry for " + RecordText(ids[r]));
        }
      }
    });
  }

  TABSDiskTableData table_;
  std::string name_;
  std::vector<std::string>& problems_;
  TABSTableCursor cursor_;
  std::set<TABSPageItemID> blobRefs_;
};

}  // namespace

std::vector<std::string> CheckTables(TABSDiskDatabaseData& database) {
  std::vector<std::string> problems;
  for (const std::string& name : database.GetTablesList()) {
    try {
      // A table that cannot be opened or walked adds one line and the check moves on to the next
      // table; only out-of-memory stops everything.
      TableChecker(database, name, problems).Run();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      problems.push_back("table " + name + ": " + e.what());
    }
  }
  return problems;
}

}  // namespace estampo
