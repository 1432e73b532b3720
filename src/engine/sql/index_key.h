// TABSIndexKey: the keys of one index of an open table, built without opening the index: the
// short key of a record buffer or of leading key values, and their comparison in index order
// (descending and case-insensitive columns included) over a number of leading columns. Columns
// kept truncated in the index compare on their kept bytes only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/sql/abs_variant.h"
#include "engine/storage/btree/btree_record_key.h"
#include "engine/storage/table/table_data.h"

namespace estampo {

class TABSIndexKey {
 public:
  TABSIndexKey(TABSTableData& table, int indexID);

  int ColumnCount() const { return column_count_; }
  // The key of a record buffer (memory layout), into `key`.
  void OfRecord(std::span<const std::uint8_t> record, std::vector<std::uint8_t>& key) const;
  // The key of values for the leading columns (at most ColumnCount); the values convert to the
  // columns' types (EConvertError when one cannot).
  std::vector<std::uint8_t> OfValues(const std::vector<TABSVariant>& values) const;
  // Orders two keys by their first `columnCount` columns (-1, 0, 1).
  int Compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
              int columnCount) const;

 private:
  TABSTableData& table_;
  int index_id_;
  int column_count_;
  // Comparing sets how many columns count.
  mutable TABSRecordKeyRef key_ref_;
};

}  // namespace estampo
