// TABSDiskTableData: repairing a table whose record page index cannot be trusted.
#include "engine/base/abs_exception.h"
#include "engine/storage/table/table_data.h"

namespace estampo {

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
