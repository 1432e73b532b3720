// TABSBTreeRecordIndex: an index over a table's records. Entries are (short key built from the
// record buffer, record ID); equal keys are ordered by record ID.
//
// Besides keeping its entries it answers positions (key paths taken under the index state the
// table sets, their order, exact and approximate record numbers), key searches described by a
// search info (the searched values, the leading columns that count and a condition; whole
// values decide past truncated columns), the order of two search conditions as bounds, and the
// first record of each distinct key among the visible records of a view.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/storage/btree/btree.h"
#include "engine/storage/btree/btree_record_key.h"

namespace estampo {

using TABSRecordID = std::array<std::uint8_t, 6>;

// A record ID: page number, then slot.
TABSRecordID MakeRecordID(std::int32_t pageNo, std::uint16_t slot);

// A key search: entries whose leading `KeyFieldCount` columns (0: all) compare to the values
// of `KeyRecord` (a memory record buffer) as `Condition` says.
struct TABSIndexSearchInfo {
  std::vector<std::uint8_t> KeyRecord;
  std::vector<std::uint8_t> Key;  // the short key of KeyRecord
  int KeyFieldCount = 0;
  TABSSearchCondition Condition = scEqual;
};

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
  // The table state positions are taken under (TABSKeyPath::IndexState).
  void SetIndexState(std::int32_t state) { tree_.SetIndexState(state); }

  // The buffer is the record's own values, whether or not the record is stored yet.
  void InsertRecord(const std::uint8_t* recordBuffer, const TABSRecordID& id);
  void DeleteRecord(const std::uint8_t* recordBuffer, const TABSRecordID& id);
  // Moves the record's entry when its key changed; the stored record may hold either version.
  void UpdateRecord(const std::uint8_t* oldBuffer, const std::uint8_t* newBuffer,
                    const TABSRecordID& id);
  // Whether another record already has the key of this buffer (unique indexes).
  bool KeyExists(const std::uint8_t* recordBuffer, const TABSRecordID* except);

  // The position of a record's entry, found by its values and ID; raises "Cannot find record
  // position in index %d, RecordID = %d %d" (10616) when the index has no such entry.
  TABSKeyPath GetIndexPosition(const std::uint8_t* recordBuffer, const TABSRecordID& id);
  TABSRecordID GetRecordIDByIndexPosition(const TABSKeyPath& position);
  // The record standing where a record of these values and ID stands, or would stand, in index
  // order: that record, else the next one, else the last one; nothing in an empty index. Keeps
  // a cursor in its place when its record has just gone.
  std::optional<TABSRecordID> GetClosestRecordID(const std::uint8_t* recordBuffer,
                                                 const TABSRecordID& id);
  // -1, 0 or 1 as the first position lies before, on or after the second in index order.
  int CompareRecordPositionsInIndex(const TABSKeyPath& a, const TABSKeyPath& b) const;
  // The 1-based rank of a position: exact (from the leaf counts) or estimated from the position
  // alone for a table of `recordCount` records.
  std::int64_t GetRecNoByIndexPosition(const TABSKeyPath& position);
  std::int64_t GetApproxRecNoByIndexPosition(const TABSKeyPath& position,
                                             std::int64_t recordCount) const;

  std::int64_t GetRecNoByRecordID(const std::uint8_t* recordBuffer, const TABSRecordID& id);
  // Raises "Cannot retrieve record from empty index" and "Cannot set RecNo greater than
  // RecordCount".
  TABSRecordID GetRecordIDByRecNo(std::int64_t recNo);
  // The records whose key lies between the two keys (inclusive), estimated from the positions'
  // share of the tree and the table's record count.
  std::int64_t GetApproxRangeRecordCount(const std::uint8_t* lowKey, const std::uint8_t* highKey,
                                         std::int64_t recordCount);

  // A search for the values of `keyRecord`; a field count below 0 or above the index's columns
  // raises "Index error: invalid params" (10610).
  TABSIndexSearchInfo CreateSearchInfo(const std::vector<std::uint8_t>& keyRecord,
                                       int keyFieldCount, TABSSearchCondition condition) const;
  // The first (or last) entry in index order that meets the search, values compared part after
  // part (a truncated column by its whole values before the next column counts); false when
  // none does.
  bool FindRecord(const TABSIndexSearchInfo& search, bool first, TABSKeyPath& path);
  // Orders two searches as bounds of a range: where the entries meeting one begin or end. A key
  // k gives the point just before k for >= and <, just after k for > and <=, and k itself for
  // =. Keys compare on the fewer leading columns of the two. Answers -1, 0 or 1.
  int CompareConditions(const TABSIndexSearchInfo& a, const TABSIndexSearchInfo& b);

  // Walks the visible records in index order and hides each one whose leading `fieldCount`
  // columns (0: all) hold the whole values of a record kept before it; answers how many stay.
  std::int64_t ApplyDistinctToRecordBitmap(
      int fieldCount, const std::function<bool(const TABSRecordID&)>& isVisible,
      const std::function<void(const TABSRecordID&)>& hide);

 private:
  TABSRecordKeyRef keyRef_;
  TABSBTree tree_;
};

}  // namespace estampo
