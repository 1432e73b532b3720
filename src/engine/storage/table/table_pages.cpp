// TABSDiskTableData: the pages a table owns, walked for checks and repair.
#include <cassert>

#include "engine/storage/blob/blob_store.h"
#include "engine/storage/btree/btree_page_cache_store.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/database/direct_file.h"
#include "engine/storage/page/page_types.h"
#include "engine/storage/table/table_data.h"

namespace estampo {

namespace {

// Copies all of `pages` onto the end of `to`; nothing is sorted or deduplicated here.
void Append(std::vector<std::int32_t>& to, const std::vector<std::int32_t>& pages) {
  to.insert(to.end(), pages.begin(), pages.end());
}

}  // namespace

// Gathers the page numbers the table owns: its metadata and most-updated files, its locks file,
// the record pages listed by the record page index and that index's own tree pages, and each
// index's tree pages. With blob fields, it also adds the blob page index tree, the pages that
// index lists and the pages of every record's blob values.
std::vector<std::int32_t> TABSDiskTableData::OwnedPages(int sessionID) {
  std::lock_guard lock(FDatabase.CSect());
  assert(Active());
  TABSDiskPageManager& pages = FDatabase.PageManager();
  std::vector<std::int32_t> owned;
  Append(owned, FMetadataFile->PageNumbers(sessionID));
  Append(owned, FMostUpdatedFile->PageNumbers(sessionID));
  TABSInternalDBDirectAccessFile locks(pages, ptTableLocks);
  locks.OpenFile(FEntry.LocksFilePageNo);
  Append(owned, locks.FilePages());

  std::vector<std::int32_t> treePages;
  // ListedRecordPages answers page/count pairs and fills `treePages` with the page index's own
  // tree pages; only the page numbers are kept here.
  for (const auto& [pageNo, count] : FRecordManager->ListedRecordPages(sessionID, treePages))
    owned.push_back(pageNo);
  Append(owned, treePages);
  ForEachIndex(sessionID,
               [&](TABSBTreeRecordIndex& index) { Append(owned, index.Tree().CheckIntegrity()); });
  // A table without blob fields has no blob page index to open (its root is -1).
  if (!HasBlobFields()) return owned;

  TABSBTreePageCacheStore store(pages, sessionID, FEntry.TableID);
  TABSBTreeBlobPageIndex blobIndex(store);
  blobIndex.OpenIndex(FMetadata.FBlobPageIndexRoot);
  Append(owned, blobIndex.Tree().CheckIntegrity());
  for (const auto& [pageNo, taken] : blobIndex.Entries()) owned.push_back(pageNo);
  // Chained values are found only through the records that reference them.
  TABSDiskBlobStore blobs(pages, sessionID, FEntry.TableID, blobIndex);
  // One buffer of the memory-layout size is refilled by each FirstRecord/NextRecord call.
  TABSByteBuffer record(static_cast<std::size_t>(FFormat.MemoryBufferSize()));
  for (auto id = FRecordManager->FirstRecord(sessionID, record); id;
       id = FRecordManager->NextRecord(sessionID, *id, record)) {
    for (int i = 0; i < FFormat.FieldCount(); ++i) {
      // Only blob-typed fields hold a reference that BlobReference can read from the record.
      if (IsBlobType(FFormat.FieldAt(i).baseType))
        Append(owned, blobs.PagesOf(FFormat.BlobReference(record, i)));
    }
  }
  return owned;
}

}  // namespace estampo
