/*
 * Builds and compares the short keys of one index of an open table. The constructor gathers the
 * index's columns and the record format's fields into one key reference. OfValues writes leading
 * values into a new record buffer and keys it through OfRecord. Compare orders two keys over a
 * chosen number of leading columns.
 */
#include "engine/sql/index_key.h"

#include <cassert>

#include "engine/sql/field_value.h"
#include "engine/sql/sql_params.h"

namespace estampo {

TABSIndexKey::TABSIndexKey(TABSTableData& table, int indexID) : table_(table), index_id_(indexID) {
  const TABSTableMetadata& metadata = table.Metadata();
  const TABSIndexDef& index = metadata.FIndexDefs.at(static_cast<std::size_t>(indexID));
  std::vector<TABSKeyColumn> columns;
  // Key columns follow index order, each keeping its direction, case rule and kept size.
  for (const TABSIndexColumn& column : index.FColumns)
    columns.push_back(
        {column.FFieldName, column.FDescending, column.FCaseInsensitive, column.FMaxIndexedSize});
  const TABSRecordFormat& format = table.Format();
  std::vector<TABSKeyFieldInfo> fields;
  // Fields follow record order with their memory offset and size, so each key column can be found
  // in a buffer by name.
  for (int i = 0; i < format.FieldCount(); ++i) {
    const TABSRecordFormat::Field& field = format.FieldAt(i);
    fields.push_back({metadata.FFieldDefs[static_cast<std::size_t>(i)].FName, field.baseType,
                      field.memoryOffset, field.memorySize});
  }
  key_ref_.Assign(columns, fields);
  column_count_ = static_cast<int>(columns.size());
}

void TABSIndexKey::OfRecord(std::span<const std::uint8_t> record,
                            std::vector<std::uint8_t>& key) const {
  key.resize(key_ref_.ShortKeySize());
  key_ref_.BuildShortKey(record.data(), key.data());
}

std::vector<std::uint8_t> TABSIndexKey::OfValues(const std::vector<TABSVariant>& values) const {
  assert(static_cast<int>(values.size()) <= column_count_);
  const TABSTableMetadata& metadata = table_.Metadata();
  const TABSIndexDef& index = metadata.FIndexDefs.at(static_cast<std::size_t>(index_id_));
  TABSByteBuffer record = table_.Format().NewMemoryBuffer();
  // Value k goes to every field named like index column k, ignoring case; unset columns keep the
  // new buffer's contents.
  for (std::size_t k = 0; k < values.size(); ++k) {
    for (std::size_t f = 0; f < metadata.FFieldDefs.size(); ++f) {
      if (!SameTextIgnoringCase(metadata.FFieldDefs[f].FName, index.FColumns[k].FFieldName))
        continue;
      WriteFieldValue(record, static_cast<int>(f), metadata.FFieldDefs[f], values[k]);
    }
  }
  std::vector<std::uint8_t> key;
  OfRecord(record, key);
  return key;
}

int TABSIndexKey::Compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                          int columnCount) const {
  // The limit is reset to 0 afterwards because key_ref_ is shared by every later comparison.
  key_ref_.SetPartialCompare(columnCount);
  const int c = key_ref_.CompareShortKeys(a.data(), b.data());
  key_ref_.SetPartialCompare(0);
  // Any sign collapses to one step, e.g. 7 becomes 1.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace estampo
