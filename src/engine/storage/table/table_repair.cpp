// TABSDiskTableData: finding and repairing a table whose record page index cannot be trusted.
#include <algorithm>
#include <cassert>
#include <numeric>

#include "engine/base/abs_exception.h"
#include "engine/storage/table/table_data.h"

namespace estampo {

bool TABSDiskTableData::RecordPageIndexMatchesPages(int sessionID,
                                                    const std::vector<std::int32_t>& candidates) {
  std::lock_guard lock(FDatabase.CSect());
  assert(Active());
  assert(std::is_sorted(candidates.begin(), candidates.end()));
  const TABSDiskRecordManager::PageCounts found = FRecordManager->ScanRecordPages(
      sessionID, FDatabase.PageManager().GetPageCount(), [&](std::int32_t pageNo) {
        return std::binary_search(candidates.begin(), candidates.end(), pageNo);
      });
  TABSDiskRecordManager::PageCounts listed;
  try {
    std::vector<std::int32_t> treePages;
    listed = FRecordManager->ListedRecordPages(sessionID, treePages);
  } catch (const EABSException&) {
    return false;
  }
  const std::int64_t records =
      std::accumulate(found.begin(), found.end(), std::int64_t{0},
                      [](std::int64_t sum, const auto& page) { return sum + page.second; });
  return listed == found && records == FRecordManager->RecordCount();
}

void TABSDiskTableData::RebuildRecordPageIndex() {
  TABSDiskPageManager& pages = FDatabase.PageManager();
  if (FFormat.DiskBufferSize() >= pages.PageDataSize()) {
    throw EABSException(10512, "Cannot repair page index for large table. Table name: \"%s\"",
                        {FTableName});
  }
  try {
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
