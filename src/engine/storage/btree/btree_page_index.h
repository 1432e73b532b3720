// Page indexes of a table: one entry per record page (value: records on it) or per blob page
// (value: bytes taken on it), keyed by page number. Their per-page values turn record numbers
// into pages and find room for new records and small blobs without reading those pages.
//
// A room search remembers where it found the page, so that reading and changing that page's
// value right after (the usual order when a record or blob is added) need no second descent.
// Each use checks that the remembered position still holds the page's entry (and, for a change,
// the value it read), and searches again when it does not.
//
// The owner of a tree may keep the found room across the index objects it opens over the tree
// (a TABSPageIndexRoom handed to each). It vouches that between two uses nothing changes the tree
// but those objects (each change updates or forgets the room) and that they see the same pages
// (one session, no other process writing). A room search then answers the kept page again,
// without reading, while its value has room: the page the full search would find, since no
// entry it passes over changed. Adding to the kept page changes its entry in place; any other
// change of the tree forgets the room.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/storage/btree/btree.h"
#include "engine/storage/btree/btree_key.h"

namespace estampo {

// The page a room search found last, its value and the position of its entry in the tree whose
// root is `rootPageNo`.
struct TABSPageIndexRoom {
  std::int32_t rootPageNo = -1;
  std::int32_t pageNo = -1;
  int value = 0;
  TABSKeyPath path;
};

// The room an owner keeps for the index objects that one session opens over one tree in turn:
// none in multi-user mode, where other processes change the tree between two calls, and a fresh
// one for a session other than the last one's, which sees other pages.
class TABSKeptPageIndexRoom {
 public:
  TABSPageIndexRoom* For(int sessionID, bool multiUser) {
    if (multiUser) return nullptr;
    if (sessionID != sessionID_) {
      Forget();
      sessionID_ = sessionID;
    }
    return &room_;
  }
  void Forget() { room_ = {}; }

 private:
  TABSPageIndexRoom room_;
  int sessionID_ = -1;
};

class TABSBTreePageIndex {
 public:
  explicit TABSBTreePageIndex(TABSBTreePageStore& store) : tree_(store, keyRef_) {}
  // `keptRoom`, when given, outlives the index and is shared by the owner's index objects (see
  // above); without it the index remembers its own room.
  TABSBTreePageIndex(TABSBTreePageStore& store, TABSPageIndexRoom* keptRoom)
      : tree_(store, keyRef_),
        room_(keptRoom != nullptr ? keptRoom : &ownRoom_),
        roomKept_(keptRoom != nullptr) {}
  TABSBTreePageIndex(const TABSBTreePageIndex&) = delete;
  TABSBTreePageIndex& operator=(const TABSBTreePageIndex&) = delete;

  std::int32_t CreateIndex() {
    ForgetRoom();
    return tree_.CreateIndex();
  }
  void DropIndex() {
    ForgetRoom();
    tree_.DropIndex();
  }
  void EmptyIndex() {
    ForgetRoom();
    tree_.EmptyIndex();
  }
  void OpenIndex(std::int32_t rootPageNo) {
    if (room_->rootPageNo != rootPageNo) ForgetRoom();
    tree_.OpenIndex(rootPageNo);
  }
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
  // Writes a value for the entry `path` found (or not) for `key`: 0 removes it.
  void StoreValue(const std::uint8_t* key, bool found, const TABSKeyPath& path, int value);
  // Walks back over the entries of the last leaf, then forward over those of the first leaf;
  // the first page whose value satisfies `hasRoom`, else -1.
  template <class HasRoom>
  std::int32_t FindPageWithRoom(HasRoom hasRoom);

  TABSPageKeyRef keyRef_;
  TABSBTree tree_;

 private:
  void ForgetRoom() { room_->pageNo = -1; }
  bool RoomFoundFor(std::int32_t pageNo) const {
    return pageNo >= 0 && room_->pageNo == pageNo && room_->rootPageNo == tree_.RootPageNo();
  }
  // The page's value read at the remembered position, or -1 when it is not there any more.
  int ValueAtFoundRoom(std::int32_t pageNo);
  // Sets the page's value at the remembered position when that still holds the page with the
  // value read there; answers whether it did. A kept room follows the change; otherwise the room
  // is forgotten.
  bool ChangeAtFoundRoom(std::int32_t pageNo, int value);

  TABSPageIndexRoom ownRoom_;
  TABSPageIndexRoom* room_ = &ownRoom_;
  bool roomKept_ = false;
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
