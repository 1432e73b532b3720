// TABSDiskTableData: finding and repairing a table whose record page index cannot be trusted.
#include <algorithm>
#include <cassert>
#include <numeric>

#include "engine/base/abs_exception.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/table_data.h"

namespace estampo {

// Scans every page number below the page count, limited to `candidates`, for record pages, then
// compares the page/count pairs found with those the record page index lists. It answers true only
// when both lists are equal and the counts found sum to RecordCount.
bool TABSDiskTableData::RecordPageIndexMatchesPages(int sessionID,
                                                    const std::vector<std::int32_t>& candidates) {
  std::lock_guard lock(FDatabase.CSect());
  assert(Active());
  // The binary_search below needs `candidates` in ascending order.
  assert(std::is_sorted(candidates.begin(), candidates.end()));
  const TABSDiskRecordManager::PageCounts found = FRecordManager->ScanRecordPages(
      sessionID, FDatabase.PageManager().GetPageCount(), [&](std::int32_t pageNo) {
        return std::binary_search(candidates.begin(), candidates.end(), pageNo);
      });
  TABSDiskRecordManager::PageCounts listed;
  // A page index that cannot even be read counts as a mismatch rather than an error.
  try {
    std::vector<std::int32_t> treePages;
    listed = FRecordManager->ListedRecordPages(sessionID, treePages);
  } catch (const EABSException&) {
    return false;
  }
  // Example: found {(5,3),(9,2)} sums to 5, so RecordCount must also be 5.
  const std::int64_t records =
      std::accumulate(found.begin(), found.end(), std::int64_t{0},
                      [](std::int64_t sum, const auto& page) { return sum + page.second; });
  return listed == found && records == FRecordManager->RecordCount();
}

// Answers the object IDs of the indexes whose tree fails CheckIntegrity, whose entry count differs
// from the number of records, or that lack an entry for some record. The records and their IDs are
// all read first, then every index is checked against them.
std::vector<std::int32_t> TABSDiskTableData::IndexesDisagreeingWithRecords(int sessionID) {
  std::lock_guard lock(FDatabase.CSect());
  assert(Active());
  std::vector<TABSRecordID> ids;
  std::vector<TABSByteBuffer> records;
  TABSByteBuffer record(static_cast<std::size_t>(FFormat.MemoryBufferSize()));
  for (auto id = FRecordManager->FirstRecord(sessionID, record); id;
       id = FRecordManager->NextRecord(sessionID, *id, record)) {
    ids.push_back(MakeRecordID(id->PageNo, id->ItemNo));
    records.push_back(record);
  }
  std::vector<std::int32_t> damaged;
  for (std::size_t position = 0; position < FMetadata.FIndexDefs.size(); ++position) {
    bool agrees = false;
    try {
      VisitIndex(sessionID, static_cast<int>(position), [&](TABSBTreeRecordIndex& index) {
        index.Tree().CheckIntegrity();
        // When the entry count differs, `agrees` is already false and the per-record lookups are
        // skipped.
        agrees = index.Tree().EntryCount() == static_cast<std::int64_t>(ids.size());
        for (std::size_t r = 0; agrees && r < ids.size(); ++r)
          index.GetRecNoByRecordID(records[r].data(), ids[r]);  // raises for a missing entry
      });
    } catch (const EABSException&) {
      // Any raise while opening, checking or probing an index marks it damaged.
      agrees = false;
    }
    if (!agrees) damaged.push_back(FMetadata.FIndexDefs[position].FObjectID);
  }
  return damaged;
}

void TABSDiskTableData::ReplaceIndexFromRecords(std::int32_t indexID) {
  std::lock_guard lock(FDatabase.CSect());
  // The index is rebuilt under the system session through ChangeIndexes.
  ChangeIndexes(
      [&](TABSBaseIndexManager& manager) { manager.ReplaceIndex(kSystemSessionID, indexID); });
}

void TABSDiskTableData::RebuildRecordPageIndex() {
  TABSDiskPageManager& pages = FDatabase.PageManager();
  // Raises 10512 when a record's disk buffer does not fit below a page's data size.
  if (FFormat.DiskBufferSize() >= pages.PageDataSize()) {
    throw EABSException(10512, "Cannot repair page index for large table. Table name: \"%s\"",
                        {FTableName});
  }
  try {
    // Every page that is not a system page is a candidate. The new root goes into the metadata,
    // then the metadata and the most-updated data are saved and committed together; any raise
    // rolls the system session back and is raised again.
    FMetadata.FRecordPageIndexRoot = FRecordManager->RebuildRecordPageIndex(
        kSystemSessionID, pages.GetPageCount(),
        [&](std::int32_t pageNo) { return !pages.IsSystemPage(pageNo); });
    SaveMetadata(kSystemSessionID);
    SaveMostUpdated(kSystemSessionID);
    FDatabase.Commit(kSystemSessionID, true);
  } catch (...) {
    FDatabase.Rollback(kSystemSessionID);
    throw;
  }
}

}  // namespace estampo
