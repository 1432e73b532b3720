#include "engine/sql/index_scan.h"

#include "engine/sql/field_value.h"
#include "engine/sql/sql_params.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/record/field_values.h"

namespace estampo {

namespace {

int FieldNoOf(const TABSFieldDefs& fields, const std::string& name) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (SameTextIgnoringCase(fields[i].FName, name)) return static_cast<int>(i);
  return -1;
}

// Visits the index of the condition.
void WithIndex(TABSDiskTableData& table, int sessionID, int indexID,
               const std::function<void(TABSBTreeRecordIndex&)>& visit) {
  int i = 0;
  table.ForEachIndex(sessionID, [&](TABSBTreeRecordIndex& index) {
    if (i++ == indexID) visit(index);
  });
}

// The short key of the condition's values in the index; empty when a value does not convert.
std::vector<std::uint8_t> KeyOf(TABSDiskTableData& table, const TABSScanSearchCondition& condition,
                                TABSBTreeRecordIndex& index) {
  const TABSTableMetadata& metadata = table.Metadata();
  const TABSIndexDef& def = metadata.FIndexDefs.at(static_cast<std::size_t>(condition.IndexID));
  std::vector<std::uint8_t> buffer = table.Format().NewMemoryBuffer();
  try {
    for (int k = 0; k < condition.KeyFieldCount(); ++k) {
      const int fieldNo = FieldNoOf(metadata.FFieldDefs, def.FColumns[k].FFieldName);
      if (fieldNo < 0) return {};
      WriteFieldValue(buffer, fieldNo, metadata.FFieldDefs[static_cast<std::size_t>(fieldNo)],
                      condition.Key[static_cast<std::size_t>(k)]);
    }
  } catch (const std::exception&) {
    return {};
  }
  return index.KeyRef().ShortKey(buffer.data());
}

bool TakenAlone(const TABSScanSearchCondition& condition, const TABSTableMetadata& metadata) {
  if (condition.Condition != scEqual) return false;
  const TABSIndexDef& def = metadata.FIndexDefs.at(static_cast<std::size_t>(condition.IndexID));
  if (def.FColumns.size() != 1) return false;
  if (def.FUnique || def.FPrimary) return true;
  const int fieldNo = FieldNoOf(metadata.FFieldDefs, def.FColumns[0].FFieldName);
  return fieldNo >= 0 &&
         IsAutoincType(metadata.FFieldDefs[static_cast<std::size_t>(fieldNo)].FAdvancedFieldType);
}

}  // namespace

std::optional<TABSScanSearchCondition> ChooseIndexScan(
    const TABSScanSearchConditionArray& conditions, TABSDiskTableData& table, int sessionID,
    int pageSize) {
  const TABSTableMetadata& metadata = table.Metadata();
  for (const TABSScanSearchCondition& condition : conditions)
    if (TakenAlone(condition, metadata)) return condition;

  const double recordCount = static_cast<double>(table.GetRecordCount());
  const double recordSize = table.Format().DiskBufferSize();
  double best = recordCount;
  std::optional<TABSScanSearchCondition> chosen;
  for (const TABSScanSearchCondition& condition : conditions) {
    if (condition.Condition != scEqual) continue;
    WithIndex(table, sessionID, condition.IndexID, [&](TABSBTreeRecordIndex& index) {
      const std::vector<std::uint8_t> key = KeyOf(table, condition, index);
      if (key.empty() || index.KeyRef().HasTruncatedParts()) return;
      index.KeyRef().SetPartialCompare(condition.KeyFieldCount());
      const double n = static_cast<double>(index.GetApproxRangeRecordCount(
          key.data(), key.data(), static_cast<std::int64_t>(recordCount)));
      index.KeyRef().SetPartialCompare(0);
      const double entrySize = index.KeyRef().ShortKeySize() + index.KeyRef().ReferenceSize();
      // Entries walked, then the records read to test the rest of the restriction.
      const double cost = n * (entrySize + recordSize) / pageSize;
      if (cost < best) {
        best = cost;
        chosen = condition;
      }
    });
  }
  // Walking every record in natural order may still be cheaper.
  if (chosen && recordCount * recordSize / pageSize <= best) return std::nullopt;
  return chosen;
}

bool FindIndexMatches(TABSDiskTableData& table, int sessionID,
                      const TABSScanSearchCondition& condition,
                      std::vector<TABSPageItemID>& recordIDs) {
  bool built = false;
  WithIndex(table, sessionID, condition.IndexID, [&](TABSBTreeRecordIndex& index) {
    const std::vector<std::uint8_t> key = KeyOf(table, condition, index);
    if (key.empty()) return;
    built = true;
    TABSRecordKeyRef& keyRef = index.KeyRef();
    // A whole key of a unique index names one record at most: no need to look past it (which
    // may read the next leaf).
    const TABSIndexDef& def =
        table.Metadata().FIndexDefs.at(static_cast<std::size_t>(condition.IndexID));
    const bool single = (def.FUnique || def.FPrimary) &&
                        condition.KeyFieldCount() == static_cast<int>(def.FColumns.size());
    keyRef.SetPartialCompare(condition.KeyFieldCount());
    TABSKeyPath path;
    std::vector<std::uint8_t> entryKey;
    std::vector<std::uint8_t> ref;
    for (bool on = index.Tree().FindByCondition(true, key.data(), scEqual, path); on;
         on = index.Tree().Next(path)) {
      index.Tree().ReadEntry(path, &entryKey, &ref);
      if (keyRef.CompareShortKeys(entryKey.data(), key.data()) != 0) break;
      recordIDs.push_back(DecodePageItemID(ref.data()));
      if (single) break;
    }
    keyRef.SetPartialCompare(0);
  });
  return built;
}

}  // namespace estampo
