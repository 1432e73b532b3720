/*
 * Keeps per-page counts in a tree keyed by page number, with a 2-byte value per page. Reads and
 * changes try the remembered room position first and fall back to a fresh descent through
 * FindEntry. StoreValue then deletes, updates or inserts the entry. Room searches fill that
 * position for the next read or change. The record index adds record numbering by summing counts
 * in page order.
 */
#include "engine/storage/btree/btree_page_index.h"

#include <utility>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/btree/btree_errors.h"

namespace estampo {

namespace {

struct PageKey {
  explicit PageKey(std::int32_t pageNo) { StoreLE(bytes, pageNo); }
  std::uint8_t bytes[4];
};

struct Value {
  // Keeps only the low 16 bits; values reach here already checked against 0..0xFFFF.
  explicit Value(int value) { StoreLE(bytes, static_cast<std::uint16_t>(value)); }
  std::uint8_t bytes[2];
};

std::int32_t PageAt(TABSBTree& tree, const TABSKeyPath& path) {
  std::uint8_t key[4];
  // A null target skips that part of the entry, so only the page number is copied.
  tree.CopyEntry(path, key, nullptr);
  return LoadLE<std::int32_t>(key);
}

int ValueAt(TABSBTree& tree, const TABSKeyPath& path) {
  std::uint8_t ref[2];
  tree.CopyEntry(path, nullptr, ref);
  return LoadLE<std::uint16_t>(ref);
}

}  // namespace

std::vector<std::pair<std::int32_t, int>> TABSBTreePageIndex::Entries() {
  std::vector<std::pair<std::int32_t, int>> entries;
  TABSKeyPath path;
  for (bool more = tree_.GetFirstPosition(path); more; more = tree_.Next(path)) {
    entries.emplace_back(PageAt(tree_, path), ValueAt(tree_, path));
  }
  return entries;
}

int TABSBTreePageIndex::GetValue(std::int32_t pageNo) {
  // A room search just before this call answers without a descent.
  if (const int value = ValueAtFoundRoom(pageNo); value >= 0) return value;
  TABSKeyPath path;
  PageKey key(pageNo);
  return tree_.FindEntry(key.bytes, nullptr, path) ? ValueAt(tree_, path) : -1;
}

void TABSBTreePageIndex::SetValue(std::int32_t pageNo, int value) {
  if (ChangeAtFoundRoom(pageNo, value)) return;
  PageKey key(pageNo);
  TABSKeyPath path;
  const bool found = tree_.FindEntry(key.bytes, nullptr, path);
  StoreValue(key.bytes, found, path, value);
}

int TABSBTreePageIndex::ValueAtFoundRoom(std::int32_t pageNo) {
  if (!RoomFoundFor(pageNo)) return -1;
  // Otherwise the entry at the remembered path is read only if it still holds this page's key.
  if (roomKept_) return room_->value;  // every change of the tree went through the kept room
  PageKey key(pageNo);
  std::uint8_t ref[2];
  if (!tree_.ReadReferenceIfKey(room_->path, key.bytes, ref)) {
    ForgetRoom();
    return -1;
  }
  room_->value = LoadLE<std::uint16_t>(ref);
  return room_->value;
}

bool TABSBTreePageIndex::ChangeAtFoundRoom(std::int32_t pageNo, int value) {
  const bool found = RoomFoundFor(pageNo);
  // The value is read before the room is forgotten, because the replace below must find that same
  // value still stored.
  const int old = room_->value;
  ForgetRoom();
  // A value of 0 removes the entry, which takes a descent; a value out of range is refused
  // there.
  if (!found || value <= 0 || value > 0xFFFF) return false;
  PageKey key(pageNo);
  Value was(old), v(value);
  // Fails when the entry at the path no longer holds this key with the old value, and the caller
  // then searches the tree.
  if (!tree_.ReplaceReference(room_->path, key.bytes, was.bytes, v.bytes)) return false;
  if (roomKept_) {
    // ForgetRoom cleared the page number, so a kept room gets it back along with the new value.
    room_->pageNo = pageNo;
    room_->value = value;
  }
  return true;
}

void TABSBTreePageIndex::StoreValue(const std::uint8_t* key, bool found, const TABSKeyPath& path,
                                    int value) {
  // An insert or delete may split or merge pages and move entries, so the remembered path cannot
  // be trusted after it.
  ForgetRoom();
  if (value < 0 || value > 0xFFFF)
    throw EABSException(kErrIndexInvalidParams, "Index error: invalid params");
  Value v(value);
  if (value == 0) {
    if (found) tree_.Delete(key, nullptr);
  } else if (found) {
    tree_.UpdateReference(path, v.bytes);
  } else {
    tree_.Insert(key, v.bytes);
  }
}

// One descent finds the entry for both the read and the change, none when a room search just
// found it.
void TABSBTreePageIndex::ChangeValue(std::int32_t pageNo, int delta) {
  // Example: the room holds page 7 with 3 records and delta is 1, so 4 is written in place. A
  // delta that brings the value to 0 is refused there and goes through the descent, which deletes
  // the entry.
  if (RoomFoundFor(pageNo) && ChangeAtFoundRoom(pageNo, room_->value + delta)) return;
  PageKey key(pageNo);
  TABSKeyPath path;
  const bool found = tree_.FindEntry(key.bytes, nullptr, path);
  // A page without an entry counts from 0, so a negative delta on it gives a negative value, which
  // StoreValue rejects.
  StoreValue(key.bytes, found, path, (found ? ValueAt(tree_, path) : 0) + delta);
}

// The last leaf from its end, then the first leaf from its start: each leaf read under one hold.
template <class HasRoom>
std::int32_t TABSBTreePageIndex::FindPageWithRoom(HasRoom hasRoom) {
  // A kept room answers again while its value still has room, with no read of the tree.
  if (roomKept_ && RoomFoundFor(room_->pageNo) && hasRoom(room_->value)) return room_->pageNo;
  ForgetRoom();
  TABSPageIndexRoom found;
  const auto roomy = [&](const std::uint8_t* key, const std::uint8_t* ref) {
    // The value is stored for every entry looked at, but pageNo only for one that has room.
    found.value = LoadLE<std::uint16_t>(ref);
    if (!hasRoom(found.value)) return false;
    found.pageNo = LoadLE<std::int32_t>(key);
    return true;
  };
  TABSKeyPath& path = found.path;
  // Searches the last leaf from its end, then the first leaf from its start; entries in the other
  // leaves are not looked at.
  if ((tree_.GetLastPosition(path) && tree_.FindInLeaf(path, true, roomy)) ||
      (tree_.GetFirstPosition(path) && tree_.FindInLeaf(path, false, roomy))) {
    // The root is recorded so that, once the index is opened on another root, RoomFoundFor rejects
    // this room.
    found.rootPageNo = tree_.RootPageNo();
    *room_ = std::move(found);
    return room_->pageNo;
  }
  return -1;
}

std::int32_t TABSBTreeRecordPageIndex::FindPageForNewRecord(int recordsPerPage) {
  // Example: with 10 records per page, a page holding 9 qualifies and one holding 10 does not.
  return FindPageWithRoom([&](int count) { return count < recordsPerPage; });
}

void TABSBTreeRecordPageIndex::AddRecord(std::int32_t pageNo, int addCount) {
  ChangeValue(pageNo, addCount);
}

void TABSBTreeRecordPageIndex::DeleteRecord(std::int32_t pageNo, int newItemCount) {
  // The page's new count replaces the stored one; 0 removes the page's entry.
  SetValue(pageNo, newItemCount);
}

std::int32_t TABSBTreeRecordPageIndex::GetFirstRecordPage() {
  TABSKeyPath path;
  return tree_.GetFirstPosition(path) ? PageAt(tree_, path) : -1;
}

std::int32_t TABSBTreeRecordPageIndex::GetLastRecordPage() {
  TABSKeyPath path;
  return tree_.GetLastPosition(path) ? PageAt(tree_, path) : -1;
}

std::int32_t TABSBTreeRecordPageIndex::GetNextRecordPage(std::int32_t pageNo) {
  TABSKeyPath path;
  PageKey key(pageNo);
  // The first entry with a page number strictly above pageNo, whether or not pageNo itself is
  // listed.
  return tree_.FindByCondition(true, key.bytes, scGreater, path) ? PageAt(tree_, path) : -1;
}

std::int32_t TABSBTreeRecordPageIndex::GetPriorRecordPage(std::int32_t pageNo) {
  TABSKeyPath path;
  PageKey key(pageNo);
  return tree_.FindByCondition(false, key.bytes, scLower, path) ? PageAt(tree_, path) : -1;
}

bool TABSBTreeRecordPageIndex::GetRecordByRecNo(std::int64_t recNo, std::int32_t& pageNo,
                                                int& recNoOnPage) {
  TABSKeyPath path;
  if (recNo < 1 || !tree_.GetFirstPosition(path)) return false;
  std::int64_t before = 0;
  // Sums counts in page order. Example: counts 3 and 5 with recNo 6 pass the first page (before =
  // 3), and 6 <= 8 picks the second page at rank 3.
  do {
    int count = ValueAt(tree_, path);
    if (recNo <= before + count) {
      pageNo = PageAt(tree_, path);
      recNoOnPage = static_cast<int>(recNo - before);
      return true;
    }
    before += count;
  } while (tree_.Next(path));
  return false;
}

std::int64_t TABSBTreeRecordPageIndex::GetRecNoByRecord(std::int32_t pageNo, int recNoOnPage) {
  TABSKeyPath path;
  std::int64_t before = 0;
  for (bool more = tree_.GetFirstPosition(path); more; more = tree_.Next(path)) {
    // Numbers a record by the counts of all pages listed before its page; a page with no entry
    // throws below.
    if (PageAt(tree_, path) == pageNo) return before + recNoOnPage;
    before += ValueAt(tree_, path);
  }
  throw EABSException(kErrIndexInvalidPosition, "Index error: invalid position");
}

std::int64_t TABSBTreeRecordPageIndex::GetRecordCount() {
  TABSKeyPath path;
  std::int64_t count = 0;
  for (bool more = tree_.GetFirstPosition(path); more; more = tree_.Next(path))
    count += ValueAt(tree_, path);
  return count;
}

void TABSBTreeRecordPageIndex::Validate(std::int64_t storedRecordCount) {
  std::int64_t count = GetRecordCount();
  // The counts summed over every page must equal the record count stored for the table.
  if (count != storedRecordCount)
    throw EABSException(kErrRecordPageIndexInvalid,
                        "Invalid table RecordPageIndex or MostUpdated. "
                        "RecordPageIndex.RecordCount=%d, MostUpdated.RecordCount=%d",
                        {count, storedRecordCount});
}

std::int32_t TABSBTreeBlobPageIndex::FindPageForNewBlob(int blobSize, int pageDataSize) {
  // Example: 100 bytes taken, a 50-byte blob and a 200-byte data area give 150 < 198, so the page
  // is picked.
  return FindPageWithRoom([&](int taken) { return taken + blobSize < pageDataSize - 2; });
}

}  // namespace estampo
