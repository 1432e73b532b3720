// Page indexes of a table: one entry per record page (value: records on it) or per blob page
// (value: bytes taken on it), keyed by page number. Their per-page values turn record numbers
// into pages and find room for new records and small blobs without reading those pages.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/storage/btree/btree.h"
#include "engine/storage/btree/btree_key.h"

namespace estampo {

class TABSBTreePageIndex {
 public:
  explicit TABSBTreePageIndex(TABSBTreePageStore& store) : tree_(store, keyRef_) {}

  std::int32_t CreateIndex() { return tree_.CreateIndex(); }
  void DropIndex() { tree_.DropIndex(); }
  void EmptyIndex() { tree_.EmptyIndex(); }
  void OpenIndex(std::int32_t rootPageNo) { tree_.OpenIndex(rootPageNo); }
  std::int32_t RootPageNo() const { return tree_.RootPageNo(); }
  TABSBTree& Tree() { return tree_; }
  // Every page the index lists, with its value, in page order.
  std::vector<std::pair<std::int32_t, int>> Entries();

 protected:
  // The value kept for a page; -1 when the page has no entry.
  int GetValue(std::int32_t pageNo);
  // Adds `delta` to the page's value, creating the entry for a new page and removing it when
  // the value falls to 0.
  void ChangeValue(std::int32_t pageNo, int delta);
  void SetValue(std::int32_t pageNo, int value);
  // Walks back over the entries of the last leaf, then forward over those of the first leaf;
  // the first page whose value satisfies `hasRoom`, else -1.
  template <class HasRoom>
  std::int32_t FindPageWithRoom(HasRoom hasRoom);

  TABSPageKeyRef keyRef_;
  TABSBTree tree_;
};

class TABSBTreeRecordPageIndex : public TABSBTreePageIndex {
 public:
  using TABSBTreePageIndex::TABSBTreePageIndex;

  // A record page with fewer than recordsPerPage records, or -1.
  std::int32_t FindPageForNewRecord(int recordsPerPage);
  void AddRecord(std::int32_t pageNo, int addCount = 1);
  // Sets the page's count; 0 removes the page's entry.
  void DeleteRecord(std::int32_t pageNo, int newItemCount);
  int GetRecordCountOnPage(std::int32_t pageNo) { return GetValue(pageNo); }
  std::int32_t GetFirstRecordPage();
  std::int32_t GetLastRecordPage();
  std::int32_t GetNextRecordPage(std::int32_t pageNo);
  std::int32_t GetPriorRecordPage(std::int32_t pageNo);
  // The page holding 1-based record number recNo and the record's 1-based rank on it; false
  // beyond the last record.
  bool GetRecordByRecNo(std::int64_t recNo, std::int32_t& pageNo, int& recNoOnPage);
  std::int64_t GetRecNoByRecord(std::int32_t pageNo, int recNoOnPage);
  std::int64_t GetRecordCount();
  // Raises when the counts do not add up to the stored record count.
  void Validate(std::int64_t storedRecordCount);
};

class TABSBTreeBlobPageIndex : public TABSBTreePageIndex {
 public:
  using TABSBTreePageIndex::TABSBTreePageIndex;

  // A blob page where blobSize more bytes fit (taken + needed < data area - 2), or -1.
  std::int32_t FindPageForNewBlob(int blobSize, int pageDataSize);
  void AddBlob(std::int32_t pageNo, int size) { ChangeValue(pageNo, size); }
  void DeleteBlob(std::int32_t pageNo, int size) { ChangeValue(pageNo, -size); }
  int GetBlobPageAllocatedSpace(std::int32_t pageNo) { return GetValue(pageNo); }
};

}  // namespace estampo
