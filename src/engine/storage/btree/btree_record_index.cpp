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

 private:
  TABSRecordKeyRef& key_;
};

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
  // Equal short keys may still hide a change past a truncated part.
  if (oldKey == newKey && !keyRef_.HasTruncatedParts()) return;
  DeleteRecord(oldBuffer, id);
  InsertRecord(newBuffer, id);
}

bool TABSBTreeRecordIndex::KeyExists(const std::uint8_t* recordBuffer, const TABSRecordID* except) {
  std::vector<std::uint8_t> key = keyRef_.ShortKey(recordBuffer), foundKey, foundRef;
  // The candidate may not be stored yet: it is read from its buffer under an ID no record has.
  const TABSRecordID candidate = MakeRecordID(-1, 0xFFFF);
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

std::int64_t TABSBTreeRecordIndex::GetRecNoByRecordID(const std::uint8_t* recordBuffer,
                                                      const TABSRecordID& id) {
  TABSKeyPath path;
  if (!tree_.FindEntry(keyRef_.ShortKey(recordBuffer).data(), id.data(), path))
    throw EABSException(kErrIndexRecordNotFound,
                        "Cannot find record position in index %d, RecordID = %d %d",
                        {tree_.RootPageNo(), LoadLE<std::int32_t>(id.data()),
                         int{LoadLE<std::uint16_t>(id.data() + 4)}});
  return tree_.GetRecNo(path);
}

TABSRecordID TABSBTreeRecordIndex::GetRecordIDByRecNo(std::int64_t recNo) {
  TABSKeyPath path;
  if (!tree_.GetFirstPosition(path))
    throw EABSException(kErrIndexEmpty, "Cannot retrieve record from empty index");
  if (!tree_.SetRecNo(recNo, path))
    throw EABSException(kErrIndexRecNoTooLarge, "Cannot set RecNo greater than RecordCount");
  std::vector<std::uint8_t> ref;
  tree_.ReadEntry(path, nullptr, &ref);
  TABSRecordID id{};
  std::copy(ref.begin(), ref.end(), id.begin());
  return id;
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

}  // namespace estampo
