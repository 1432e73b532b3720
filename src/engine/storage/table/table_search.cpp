// TABSDiskTableData: Locate and FindKey, the searches that move a cursor to a record.
#include <optional>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/table_data.h"

namespace estampo {

namespace {

// Error codes of the exceptions raised below.
constexpr int kNilPointer = 10272;
constexpr int kNoKeyIndex = 20258;

}  // namespace

// Releases the blob handles tied to the cursor's previous record before its buffer is overwritten,
// then leaves the cursor on `id` with neither Bof nor Eof set.
void TABSDiskTableData::MoveTo(TABSTableCursor& cursor, const TABSPageItemID& id) {
  ReleaseBlobHandles(cursor);
  FRecordManager->ReadRecord(cursor.SessionID, id, cursor.RecordBuffer);
  cursor.CurrentRecordID = id;
  cursor.Bof = cursor.Eof = false;
}

// Holds the shared table lock of a search in multi-user mode (see BeginWork).
class TABSDiskTableData::SearchWork {
 public:
  // BeginWork answers whether this search took the lock itself; that answer goes back to EndWork
  // so that only a lock taken here is released. In single-user mode nothing is taken.
  SearchWork(TABSDiskTableData& table, int sessionID)
      : table_(table), session_id_(sessionID), active_(table.IsMultiUser()) {
    if (active_) own_lock_ = table_.BeginWork(session_id_, ltS);
  }
  ~SearchWork() {
    if (!active_) return;
    // A destructor must not raise, so a failing EndWork is swallowed.
    try {
      table_.EndWork(session_id_, ltS, own_lock_);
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
  bool own_lock_ = false;
};

// For grmNext, Bof means start from the first entry and Eof means there is nothing further; other
// modes swap the two. Example: grmNext with Eof set and Bof clear answers nullopt without touching
// the index. With Bof set, GetRecordID starts from the edge instead of from CurrentRecordID.
std::optional<TABSPageItemID> TABSDiskTableData::StepInIndex(const TABSTableCursor& cursor,
                                                             TABSGetRecordMode mode) {
  const bool fromEdge = mode == grmNext ? cursor.Bof : cursor.Eof;
  const bool pastEdge = mode == grmNext ? cursor.Eof : cursor.Bof;
  if (pastEdge && !fromEdge) return std::nullopt;
  return IndexManager().GetRecordID(cursor.SessionID, cursor.IndexID, mode, fromEdge,
                                    cursor.CurrentRecordID);
}

// Tests records one by one against `condition` and stops at the first match. Without a cursor
// index (IndexID < 0) it walks the records in their stored order; otherwise it walks them in the
// index's order. When nothing matches, the cursor is left where it was and false is answered.
bool TABSDiskTableData::Locate(TABSTableCursor& cursor, TABSRecordCondition* condition) {
  std::lock_guard lock(FDatabase.CSect());
  RequireBuffer(cursor);
  if (condition == nullptr) throw EABSException(kNilPointer, "Nil pointer occured");
  const int session = cursor.SessionID;
  // The shared lock is held until return, across the scan and MoveTo.
  SearchWork work(*this, session);
  TABSByteBuffer record;
  // `record` is reused for each record read.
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
    VisitCursorIndex(cursor, [&](TABSBTreeRecordIndex& tree) {
      TABSKeyPath path;
      std::vector<std::uint8_t> ref;
      for (bool more = tree.Tree().GetFirstPosition(path); more && !found;
           more = tree.Tree().Next(path)) {
        tree.Tree().ReadEntry(path, nullptr, &ref);
        // Each index entry's reference holds the encoded page/item ID of its record.
        const TABSPageItemID id = DecodePageItemID(ref.data());
        if (matches(id)) found = id;
      }
    });
  }
  if (!found) return false;
  MoveTo(cursor, *found);
  return true;
}

// Positions the cursor on the first record the cursor's index finds for the first `keyFieldCount`
// key fields of `keyRecord` under `condition`; it answers false and leaves the cursor alone when
// none is found.
bool TABSDiskTableData::FindKey(TABSTableCursor& cursor, std::span<const std::uint8_t> keyRecord,
                                int keyFieldCount, TABSSearchCondition condition) {
  std::lock_guard lock(FDatabase.CSect());
  RequireBuffer(cursor);
  if (!HasCursorIndex(cursor)) {
    throw EABSException(kNoKeyIndex,
                        "No active index is set for Key search. Set Table.IndexName to the index "
                        "on search fields.");
  }
  // `keyRecord` must span a whole memory-layout record buffer; a shorter one raises 10272.
  if (keyRecord.size() < static_cast<std::size_t>(FFormat.MemoryBufferSize())) {
    throw EABSException(kNilPointer, "Nil pointer occured");
  }
  const int session = cursor.SessionID;
  SearchWork work(*this, session);
  std::optional<TABSPageItemID> found;
  VisitCursorIndex(cursor, [&](TABSBTreeRecordIndex& index) {
    const TABSIndexSearchInfo search = index.CreateSearchInfo(
        std::vector<std::uint8_t>(keyRecord.begin(), keyRecord.end()), keyFieldCount, condition);
    TABSKeyPath path;
    if (index.FindRecord(search, true, path))
      found = DecodePageItemID(index.GetRecordIDByIndexPosition(path).data());
  });
  if (!found) return false;
  MoveTo(cursor, *found);
  return true;
}

}  // namespace estampo
