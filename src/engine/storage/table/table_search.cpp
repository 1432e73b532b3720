// TABSDiskTableData: Locate and FindKey, the searches that move a cursor to a record.
#include <optional>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/btree/btree_page_cache_store.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/table_data.h"

namespace estampo {

namespace {

constexpr int kNilPointer = 10272;
constexpr int kNoKeyIndex = 20258;

bool Satisfies(int comparison, TABSSearchCondition condition) {
  switch (condition) {
    case scEqual:
      return comparison == 0;
    case scLower:
      return comparison < 0;
    case scGreater:
      return comparison > 0;
    case scLowerEqual:
      return comparison <= 0;
    case scGreaterEqual:
      return comparison >= 0;
    case scNone:
      return true;
  }
  return false;
}

// Compares on the first columns only while in scope.
class PartialCompare {
 public:
  PartialCompare(TABSRecordKeyRef& key, int columnCount) : key_(key) {
    key_.SetPartialCompare(columnCount);
  }
  ~PartialCompare() { key_.SetPartialCompare(0); }
  PartialCompare(const PartialCompare&) = delete;
  PartialCompare& operator=(const PartialCompare&) = delete;

 private:
  TABSRecordKeyRef& key_;
};

}  // namespace

void TABSDiskTableData::MoveTo(TABSTableCursor& cursor, const TABSPageItemID& id) {
  ReleaseBlobHandles(cursor);
  FRecordManager->ReadRecord(cursor.SessionID, id, cursor.RecordBuffer);
  cursor.CurrentRecordID = id;
  cursor.Bof = cursor.Eof = false;
}

// Holds the shared table lock of a search in multi-user mode (see BeginWork).
class TABSDiskTableData::SearchWork {
 public:
  SearchWork(TABSDiskTableData& table, int sessionID)
      : table_(table), session_id_(sessionID), active_(table.IsMultiUser()) {
    if (active_) table_.BeginWork(session_id_, ltS);
  }
  ~SearchWork() {
    if (!active_) return;
    try {
      table_.EndWork(session_id_, ltS);
    } catch (...) {
      // The lock stays recorded; it goes with the session's locks or its file.
    }
  }
  SearchWork(const SearchWork&) = delete;
  SearchWork& operator=(const SearchWork&) = delete;

 private:
  TABSDiskTableData& table_;
  int session_id_;
  bool active_;
};

std::optional<TABSPageItemID> TABSDiskTableData::StepInIndex(const TABSTableCursor& cursor,
                                                             TABSGetRecordMode mode) {
  const bool fromEdge = mode == grmNext ? cursor.Bof : cursor.Eof;
  const bool pastEdge = mode == grmNext ? cursor.Eof : cursor.Bof;
  if (pastEdge && !fromEdge) return std::nullopt;
  return IndexManager().GetRecordID(cursor.SessionID, cursor.IndexID, mode, fromEdge,
                                    cursor.CurrentRecordID);
}

bool TABSDiskTableData::Locate(TABSTableCursor& cursor, TABSRecordCondition* condition) {
  std::lock_guard lock(FDatabase.CSect());
  RequireBuffer(cursor);
  if (condition == nullptr) throw EABSException(kNilPointer, "Nil pointer occured");
  const int session = cursor.SessionID;
  SearchWork work(*this, session);
  std::vector<std::uint8_t> record;
  auto matches = [&](const TABSPageItemID& id) {
    ReadInto(session, id, record);
    return condition->Matches(record);
  };
  std::optional<TABSPageItemID> found;
  if (cursor.IndexID < 0) {
    for (auto id = FRecordManager->FirstRecord(session); id && !found;
         id = FRecordManager->NextRecord(session, *id)) {
      if (matches(*id)) found = id;
    }
  } else {
    TABSBaseIndexManager manager = IndexManager();
    const int position = manager.FindIndexByID(cursor.IndexID);
    if (position < 0) throw EABSException(10617, "Cannot find index by ID = %d", {cursor.IndexID});
    TABSBTreePageCacheStore store(FDatabase.PageManager(), session, FEntry.TableID);
    auto tree =
        manager.OpenIndex(store, FMetadata.FIndexDefs[static_cast<std::size_t>(position)], session);
    TABSKeyPath path;
    std::vector<std::uint8_t> ref;
    for (bool more = tree->Tree().GetFirstPosition(path); more && !found;
         more = tree->Tree().Next(path)) {
      tree->Tree().ReadEntry(path, nullptr, &ref);
      const TABSPageItemID id = DecodePageItemID(ref.data());
      if (matches(id)) found = id;
    }
  }
  if (!found) return false;
  MoveTo(cursor, *found);
  return true;
}

bool TABSDiskTableData::FindKey(TABSTableCursor& cursor, std::span<const std::uint8_t> keyRecord,
                                int keyFieldCount, TABSSearchCondition condition) {
  std::lock_guard lock(FDatabase.CSect());
  RequireBuffer(cursor);
  TABSBaseIndexManager manager = IndexManager();
  const int position = cursor.IndexID < 0 ? -1 : manager.FindIndexByID(cursor.IndexID);
  if (position < 0) {
    throw EABSException(kNoKeyIndex,
                        "No active index is set for Key search. Set Table.IndexName to the index "
                        "on search fields.");
  }
  if (keyRecord.size() < static_cast<std::size_t>(FFormat.MemoryBufferSize())) {
    throw EABSException(kNilPointer, "Nil pointer occured");
  }
  const int session = cursor.SessionID;
  SearchWork work(*this, session);
  TABSBTreePageCacheStore store(FDatabase.PageManager(), session, FEntry.TableID);
  auto index =
      manager.OpenIndex(store, FMetadata.FIndexDefs[static_cast<std::size_t>(position)], session);
  TABSRecordKeyRef& keyRef = index->KeyRef();
  TABSBTree& tree = index->Tree();
  PartialCompare partial(keyRef, keyFieldCount);
  const std::vector<std::uint8_t> key = keyRef.ShortKey(keyRecord.data());
  // The searched values may lie past a truncated column: the key record takes part in full
  // comparisons under an ID no record has.
  const TABSRecordID searched = MakeRecordID(-1, 0xFFFF);
  keyRef.SetPendingRecord(searched.data(), keyRecord.data());
  struct ClearPending {
    TABSRecordKeyRef& key;
    ~ClearPending() { key.SetPendingRecord(nullptr, nullptr); }
  } clearPending{keyRef};
  std::vector<std::uint8_t> entryKey, entryRef;
  auto compare = [&](const TABSKeyPath& path, int& shortComparison) {
    tree.ReadEntry(path, &entryKey, &entryRef);
    shortComparison = keyRef.CompareShortKeys(entryKey.data(), key.data());
    if (shortComparison != 0 || !keyRef.HasTruncatedParts()) return shortComparison;
    return keyRef.CompareFullKeys(entryKey.data(), entryRef.data(), key.data(), searched.data());
  };
  TABSKeyPath path;
  std::optional<TABSPageItemID> found;
  int shortComparison = 0;
  if (condition == scLower || condition == scLowerEqual || condition == scNone) {
    // The first entry is the lowest: it answers, or nothing does.
    if (tree.GetFirstPosition(path) && Satisfies(compare(path, shortComparison), condition)) {
      found = DecodePageItemID(entryRef.data());
    }
  } else {
    for (bool more = tree.FindByCondition(true, key.data(), scGreaterEqual, path); more;
         more = tree.Next(path)) {
      if (Satisfies(compare(path, shortComparison), condition)) {
        found = DecodePageItemID(entryRef.data());
        break;
      }
      if (condition == scEqual && shortComparison > 0) break;
    }
  }
  if (!found) return false;
  MoveTo(cursor, *found);
  return true;
}

}  // namespace estampo
