// TABSBTreeRecordIndex: an index over a table's records. Entries are (short key built from the
// record buffer, record ID); equal keys are ordered by record ID.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/storage/btree/btree.h"
#include "engine/storage/btree/btree_record_key.h"

namespace estampo {

using TABSRecordID = std::array<std::uint8_t, 6>;

// A record ID: page number, then slot.
TABSRecordID MakeRecordID(std::int32_t pageNo, std::uint16_t slot);

class TABSBTreeRecordIndex {
 public:
  TABSBTreeRecordIndex(TABSBTreePageStore& store, const std::vector<TABSKeyColumn>& columns,
                       const std::vector<TABSKeyFieldInfo>& fields);

  std::int32_t CreateIndex() { return tree_.CreateIndex(); }
  void OpenIndex(std::int32_t rootPageNo) { tree_.OpenIndex(rootPageNo); }
  void DropIndex() { tree_.DropIndex(); }
  void EmptyIndex() { tree_.EmptyIndex(); }
  std::int32_t RootPageNo() const { return tree_.RootPageNo(); }
  TABSRecordKeyRef& KeyRef() { return keyRef_; }
  TABSBTree& Tree() { return tree_; }

  // The buffer is the record's own values, whether or not the record is stored yet.
  void InsertRecord(const std::uint8_t* recordBuffer, const TABSRecordID& id);
  void DeleteRecord(const std::uint8_t* recordBuffer, const TABSRecordID& id);
  // Moves the record's entry when its key changed; the stored record may hold either version.
  void UpdateRecord(const std::uint8_t* oldBuffer, const std::uint8_t* newBuffer,
                    const TABSRecordID& id);
  // Whether another record already has the key of this buffer (unique indexes).
  bool KeyExists(const std::uint8_t* recordBuffer, const TABSRecordID* except);

  std::int64_t GetRecNoByRecordID(const std::uint8_t* recordBuffer, const TABSRecordID& id);
  // Raises "Cannot retrieve record from empty index" and "Cannot set RecNo greater than
  // RecordCount".
  TABSRecordID GetRecordIDByRecNo(std::int64_t recNo);
  // The records whose key lies between the two keys (inclusive), estimated from the positions'
  // share of the tree and the table's record count.
  std::int64_t GetApproxRangeRecordCount(const std::uint8_t* lowKey, const std::uint8_t* highKey,
                                         std::int64_t recordCount);

 private:
  TABSRecordKeyRef keyRef_;
  TABSBTree tree_;
};

}  // namespace estampo
