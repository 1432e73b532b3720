#include "engine/storage/btree/btree_record_index.h"

#include <algorithm>
#include <cmath>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/btree/btree_errors.h"

namespace estampo {

TABSRecordID MakeRecordID(std::int32_t pageNo, std::uint16_t slot) {
  TABSRecordID id;
  StoreLE(id.data(), pageNo);
  StoreLE(id.data() + 4, slot);
  return id;
}

TABSBTreeRecordIndex::TABSBTreeRecordIndex(TABSBTreePageStore& store,
                                           const std::vector<TABSKeyColumn>& columns,
                                           const std::vector<TABSKeyFieldInfo>& fields)
    : tree_(store, keyRef_) {
  keyRef_.Assign(columns, fields);
}

namespace {

// Lets the key reference read `buffer` as record `id` while in scope.
class PendingRecord {
 public:
  PendingRecord(TABSRecordKeyRef& key, const TABSRecordID& id, const std::uint8_t* buffer)
      : key_(key) {
    key_.SetPendingRecord(id.data(), buffer);
  }
  ~PendingRecord() { key_.SetPendingRecord(nullptr, nullptr); }
  PendingRecord(const PendingRecord&) = delete;
  PendingRecord& operator=(const PendingRecord&) = delete;

 private:
  TABSRecordKeyRef& key_;
};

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

// Searched values are read from their buffer under an ID that no record has.
const TABSRecordID kSearchedRecordID = MakeRecordID(-1, 0xFFFF);

TABSRecordID RecordIDOf(const std::vector<std::uint8_t>& ref) {
  TABSRecordID id{};
  std::copy(ref.begin(), ref.end(), id.begin());
  return id;
}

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

// Where the entries meeting a condition on key k begin or end, relative to k.
int BoundSide(TABSSearchCondition condition) {
  switch (condition) {
    case scGreaterEqual:
    case scLower:
      return -1;
    case scGreater:
    case scLowerEqual:
      return 1;
    case scEqual:
      return 0;
    case scNone:
      break;
  }
  throw EABSException(kErrIndexInvalidParams, "Index error: invalid params");
}

}  // namespace

void TABSBTreeRecordIndex::InsertRecord(const std::uint8_t* recordBuffer, const TABSRecordID& id) {
  PendingRecord pending(keyRef_, id, recordBuffer);
  tree_.Insert(keyRef_.ShortKey(recordBuffer).data(), id.data());
}

void TABSBTreeRecordIndex::DeleteRecord(const std::uint8_t* recordBuffer, const TABSRecordID& id) {
  PendingRecord pending(keyRef_, id, recordBuffer);
  tree_.Delete(keyRef_.ShortKey(recordBuffer).data(), id.data());
}

void TABSBTreeRecordIndex::UpdateRecord(const std::uint8_t* oldBuffer,
                                        const std::uint8_t* newBuffer, const TABSRecordID& id) {
  std::vector<std::uint8_t> oldKey = keyRef_.ShortKey(oldBuffer);
  std::vector<std::uint8_t> newKey = keyRef_.ShortKey(newBuffer);
  // Equal short keys may still hide a change past a truncated part, which only the whole
  // values show. An update of columns outside the key leaves the entry (and its page) alone.
  if (oldKey == newKey &&
      (!keyRef_.HasTruncatedParts() || keyRef_.CompareRecordBuffers(oldBuffer, newBuffer) == 0))
    return;
  DeleteRecord(oldBuffer, id);
  InsertRecord(newBuffer, id);
}

bool TABSBTreeRecordIndex::KeyExists(const std::uint8_t* recordBuffer, const TABSRecordID* except) {
  std::vector<std::uint8_t> key = keyRef_.ShortKey(recordBuffer), foundKey, foundRef;
  // The candidate may not be stored yet: it is read from its buffer.
  const TABSRecordID& candidate = kSearchedRecordID;
  PendingRecord pending(keyRef_, candidate, recordBuffer);
  TABSKeyPath path;
  for (bool more = tree_.FindByCondition(true, key.data(), scEqual, path); more;
       more = tree_.Next(path)) {
    tree_.ReadEntry(path, &foundKey, &foundRef);
    if (keyRef_.CompareShortKeys(foundKey.data(), key.data()) != 0) return false;
    if (except != nullptr && std::equal(foundRef.begin(), foundRef.end(), except->begin()))
      continue;
    // Equal short keys may still differ past a truncated part.
    if (keyRef_.HasTruncatedParts() && keyRef_.CompareFullKeys(foundKey.data(), foundRef.data(),
                                                               key.data(), candidate.data()) != 0)
      continue;
    return true;
  }
  return false;
}

TABSKeyPath TABSBTreeRecordIndex::GetIndexPosition(const std::uint8_t* recordBuffer,
                                                   const TABSRecordID& id) {
  PendingRecord pending(keyRef_, id, recordBuffer);
  TABSKeyPath path;
  if (!tree_.FindEntry(keyRef_.ShortKey(recordBuffer).data(), id.data(), path))
    throw EABSException(kErrIndexRecordNotFound,
                        "Cannot find record position in index %d, RecordID = %d %d",
                        {tree_.RootPageNo(), LoadLE<std::int32_t>(id.data()),
                         int{LoadLE<std::uint16_t>(id.data() + 4)}});
  return path;
}

TABSRecordID TABSBTreeRecordIndex::GetRecordIDByIndexPosition(const TABSKeyPath& position) {
  std::vector<std::uint8_t> ref;
  tree_.ReadEntry(position, nullptr, &ref);
  return RecordIDOf(ref);
}

std::optional<TABSRecordID> TABSBTreeRecordIndex::GetClosestRecordID(
    const std::uint8_t* recordBuffer, const TABSRecordID& id) {
  TABSKeyPath path;
  {
    PendingRecord pending(keyRef_, id, recordBuffer);
    // Found or not, the search stops on the first entry at or after the record's place.
    tree_.FindEntry(keyRef_.ShortKey(recordBuffer).data(), id.data(), path);
  }
  if (path.PositionType == kppEOF && !tree_.GetLastPosition(path)) return std::nullopt;
  if (path.Leaf().EntryCount == 0) return std::nullopt;
  return GetRecordIDByIndexPosition(path);
}

int TABSBTreeRecordIndex::CompareRecordPositionsInIndex(const TABSKeyPath& a,
                                                        const TABSKeyPath& b) const {
  tree_.CheckPosition(a);
  tree_.CheckPosition(b);
  const int c = a.Compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::int64_t TABSBTreeRecordIndex::GetRecNoByIndexPosition(const TABSKeyPath& position) {
  return tree_.GetRecNo(position);
}

std::int64_t TABSBTreeRecordIndex::GetApproxRecNoByIndexPosition(const TABSKeyPath& position,
                                                                 std::int64_t recordCount) const {
  tree_.CheckPosition(position);
  if (recordCount <= 0) return 0;
  const double share = position.GetApproxRecNoInPercents() / 100.0;
  const std::int64_t recNo = std::llround(share * static_cast<double>(recordCount)) + 1;
  return std::clamp<std::int64_t>(recNo, 1, recordCount);
}

std::int64_t TABSBTreeRecordIndex::GetRecNoByRecordID(const std::uint8_t* recordBuffer,
                                                      const TABSRecordID& id) {
  return tree_.GetRecNo(GetIndexPosition(recordBuffer, id));
}

TABSRecordID TABSBTreeRecordIndex::GetRecordIDByRecNo(std::int64_t recNo) {
  TABSKeyPath path;
  if (!tree_.GetFirstPosition(path))
    throw EABSException(kErrIndexEmpty, "Cannot retrieve record from empty index");
  if (!tree_.SetRecNo(recNo, path))
    throw EABSException(kErrIndexRecNoTooLarge, "Cannot set RecNo greater than RecordCount");
  return GetRecordIDByIndexPosition(path);
}

std::int64_t TABSBTreeRecordIndex::GetApproxRangeRecordCount(const std::uint8_t* lowKey,
                                                             const std::uint8_t* highKey,
                                                             std::int64_t recordCount) {
  TABSKeyPath low, high;
  if (!tree_.FindByCondition(true, lowKey, scGreaterEqual, low)) return 0;
  if (!tree_.FindByCondition(false, highKey, scLowerEqual, high)) return 0;
  double share = high.GetApproxRecNoInPercents() - low.GetApproxRecNoInPercents();
  if (share < 0) return 0;
  // Both ends are inclusive: one entry more than the distance between them.
  std::int64_t estimate = std::llround(share / 100.0 * static_cast<double>(recordCount)) + 1;
  return std::min(estimate, recordCount);
}

TABSIndexSearchInfo TABSBTreeRecordIndex::CreateSearchInfo(
    const std::vector<std::uint8_t>& keyRecord, int keyFieldCount,
    TABSSearchCondition condition) const {
  if (keyFieldCount < 0 || keyFieldCount > keyRef_.ColumnCount() ||
      static_cast<int>(keyRecord.size()) < keyRef_.RecordBytesRead())
    throw EABSException(kErrIndexInvalidParams, "Index error: invalid params");
  return {keyRecord, keyRef_.ShortKey(keyRecord.data()), keyFieldCount, condition};
}

bool TABSBTreeRecordIndex::FindRecord(const TABSIndexSearchInfo& search, bool first,
                                      TABSKeyPath& path) {
  const TABSSearchCondition condition = search.Condition;
  if (condition == scNone)
    return first ? tree_.GetFirstPosition(path) : tree_.GetLastPosition(path);
  const bool lower = condition == scLower || condition == scLowerEqual;
  const bool greater = condition == scGreater || condition == scGreaterEqual;
  const int columns = search.KeyFieldCount;
  // Entries are placed by the kept bytes of the columns up to the first truncated one; within
  // a run where those agree, values past it are not in order. Start at the run (from the end
  // when looking for the last entry) and walk until the run is left.
  bool on = false;
  {
    PartialCompare placed(keyRef_, keyRef_.SearchColumnCount(columns));
    on = first ? (lower ? tree_.GetFirstPosition(path)
                        : tree_.FindByCondition(true, search.Key.data(), scGreaterEqual, path))
               : (greater ? tree_.GetLastPosition(path)
                          : tree_.FindByCondition(false, search.Key.data(), scLowerEqual, path));
  }
  std::vector<std::uint8_t> key, ref;
  for (; on; on = first ? tree_.Next(path) : tree_.Prior(path)) {
    tree_.ReadEntry(path, &key, &ref);
    int placement = 0;
    {
      PartialCompare placed(keyRef_, keyRef_.SearchColumnCount(columns));
      placement = keyRef_.CompareShortKeys(key.data(), search.Key.data());
    }
    PartialCompare compared(keyRef_, columns);
    const int comparison = keyRef_.CompareEntryWithRecord(key.data(), ref.data(), search.Key.data(),
                                                          search.KeyRecord.data());
    if (Satisfies(comparison, condition)) return true;
    // Beyond the run no further entry can meet it.
    if (first ? placement > 0 : placement < 0) return false;
  }
  return false;
}

int TABSBTreeRecordIndex::CompareConditions(const TABSIndexSearchInfo& a,
                                            const TABSIndexSearchInfo& b) {
  const int columns = keyRef_.ColumnCount();
  auto counted = [&](const TABSIndexSearchInfo& s) {
    return s.KeyFieldCount == 0 ? columns : s.KeyFieldCount;
  };
  const int sideA = BoundSide(a.Condition), sideB = BoundSide(b.Condition);
  PartialCompare partial(keyRef_, std::min(counted(a), counted(b)));
  const int c = keyRef_.CompareRecordBuffers(a.KeyRecord.data(), b.KeyRecord.data());
  if (c != 0) return c < 0 ? -1 : 1;
  return sideA < sideB ? -1 : sideA > sideB ? 1 : 0;
}

std::int64_t TABSBTreeRecordIndex::ApplyDistinctToRecordBitmap(
    int fieldCount, const std::function<bool(const TABSRecordID&)>& isVisible,
    const std::function<void(const TABSRecordID&)>& hide) {
  PartialCompare partial(keyRef_, fieldCount);
  // Equal values have equal short keys, and equal short keys are neighbours. Past a truncated
  // column a run of equal short keys may hold several values, not one after another: each
  // record of the run is compared with every record kept from it.
  const bool wholeValues = keyRef_.HasTruncatedParts();
  std::vector<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> kept;
  std::vector<std::uint8_t> key, ref;
  std::int64_t count = 0;
  TABSKeyPath path;
  for (bool on = tree_.GetFirstPosition(path); on; on = tree_.Next(path)) {
    tree_.ReadEntry(path, &key, &ref);
    const TABSRecordID id = RecordIDOf(ref);
    if (!isVisible(id)) continue;
    const bool sameRun =
        !kept.empty() && keyRef_.CompareShortKeys(key.data(), kept.front().first.data()) == 0;
    if (!sameRun) kept.clear();
    const bool repeated =
        sameRun && (!wholeValues || std::any_of(kept.begin(), kept.end(), [&](const auto& k) {
          return keyRef_.CompareFullKeys(key.data(), ref.data(), k.first.data(), k.second.data()) ==
                 0;
        }));
    if (repeated) {
      hide(id);
      continue;
    }
    kept.emplace_back(key, ref);
    ++count;
  }
  return count;
}

}  // namespace estampo
