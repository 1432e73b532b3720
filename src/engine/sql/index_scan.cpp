#include "engine/sql/index_scan.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>
#include <numeric>

#include "engine/sql/field_value.h"
#include "engine/sql/sql_params.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/record/field_values.h"

namespace estampo {

namespace {

using Key = std::vector<std::uint8_t>;

int FieldNoOf(const TABSFieldDefs& fields, const std::string& name) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (SameTextIgnoringCase(fields[i].FName, name)) return static_cast<int>(i);
  return -1;
}

// Visits the index of the condition.
void WithIndex(TABSTableData& table, int sessionID, int indexID,
               const std::function<void(TABSBTreeRecordIndex&)>& visit) {
  table.VisitIndex(sessionID, indexID, visit);
}

// The short key of the condition's values in the index; empty when a value does not convert,
// or, for a bound, when the column cannot hold it exactly (a bound cut to fit would order
// differently from the value).
Key KeyOf(TABSTableData& table, const TABSScanSearchCondition& condition,
          TABSBTreeRecordIndex& index) {
  const TABSTableMetadata& metadata = table.Metadata();
  const TABSIndexDef& def = metadata.FIndexDefs.at(static_cast<std::size_t>(condition.IndexID));
  TABSByteBuffer buffer = table.Format().NewMemoryBuffer();
  try {
    for (int k = 0; k < condition.KeyFieldCount(); ++k) {
      const int fieldNo = FieldNoOf(metadata.FFieldDefs, def.FColumns[k].FFieldName);
      if (fieldNo < 0) return {};
      const TABSFieldDef& field = metadata.FFieldDefs[static_cast<std::size_t>(fieldNo)];
      const TABSVariant& value = condition.Key[static_cast<std::size_t>(k)];
      WriteFieldValue(buffer, fieldNo, field, value);
      if (condition.Condition != scEqual &&
          ReadFieldValue(buffer, fieldNo, field).Compare(value, false, false, false) != cmprEqual)
        return {};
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

bool IsLower(TABSSearchCondition c) { return c == scGreater || c == scGreaterEqual; }
bool IsUpper(TABSSearchCondition c) { return c == scLower || c == scLowerEqual; }

// The scans worth estimating: each equality, each bound alone, and each lower bound with an
// upper bound of its index.
std::vector<TABSIndexScan> Candidates(const TABSScanSearchConditionArray& conditions,
                                      const TABSTableMetadata& metadata) {
  std::vector<TABSIndexScan> scans;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    const TABSScanSearchCondition& c = conditions[i];
    if (c.IndexID < 0) continue;
    if (c.Condition == scEqual) {
      scans.push_back(EqualityScan(c));
      continue;
    }
    // A descending column orders its keys against their values.
    if (metadata.FIndexDefs.at(static_cast<std::size_t>(c.IndexID)).FColumns[0].FDescending)
      continue;
    if (IsUpper(c.Condition)) scans.push_back({c.IndexID, std::nullopt, c});
    if (!IsLower(c.Condition)) continue;
    scans.push_back({c.IndexID, c, std::nullopt});
    for (std::size_t j = 0; j < conditions.size(); ++j)
      if (conditions[j].IndexID == c.IndexID && IsUpper(conditions[j].Condition))
        scans.push_back({c.IndexID, c, conditions[j]});
  }
  return scans;
}

// The scan is an equality on its index: both ends are the same key.
bool IsEquality(const TABSIndexScan& scan) { return scan.Low && scan.Low->Condition == scEqual; }

// The keys of a scan's bounds in its index (empty for an open end). False when one cannot be
// built.
bool BoundKeys(TABSTableData& table, const TABSIndexScan& scan, TABSBTreeRecordIndex& index,
               Key& low, Key& high) {
  if (scan.Low && (low = KeyOf(table, *scan.Low, index)).empty()) return false;
  // Only EqualityScan puts an equality at the low end, the same condition at both ends: one
  // key, built once.
  if (IsEquality(scan)) {
    assert(scan.High && scan.High->Condition == scEqual &&
           scan.High->KeyFieldCount() == scan.Low->KeyFieldCount());
    high = low;
    return true;
  }
  if (scan.High && (high = KeyOf(table, *scan.High, index)).empty()) return false;
  return true;
}

// Stands on the first entry the scan walks; false when none is there.
bool FindStart(TABSBTreeRecordIndex& index, const TABSIndexScan& scan, const Key& low,
               TABSKeyPath& path) {
  if (!scan.Low) return index.Tree().GetFirstPosition(path);
  const TABSSearchCondition c =
      scan.Low->Condition == scEqual ? scGreaterEqual : scan.Low->Condition;
  index.KeyRef().SetPartialCompare(scan.Low->KeyFieldCount());
  const bool found = index.Tree().FindByCondition(true, low.data(), c, path);
  index.KeyRef().SetPartialCompare(0);
  return found;
}

// Stands on the last entry the scan walks; false when none is there.
bool FindEnd(TABSBTreeRecordIndex& index, const TABSIndexScan& scan, const Key& high,
             TABSKeyPath& path) {
  if (!scan.High) return index.Tree().GetLastPosition(path);
  const TABSSearchCondition c =
      scan.High->Condition == scEqual ? scLowerEqual : scan.High->Condition;
  index.KeyRef().SetPartialCompare(scan.High->KeyFieldCount());
  const bool found = index.Tree().FindByCondition(false, high.data(), c, path);
  index.KeyRef().SetPartialCompare(0);
  return found;
}

// The entry lies beyond the scan's upper bound.
bool PastEnd(TABSBTreeRecordIndex& index, const TABSIndexScan& scan, const Key& high,
             const Key& entry) {
  if (!scan.High) return false;
  index.KeyRef().SetPartialCompare(scan.High->KeyFieldCount());
  const int c = index.KeyRef().CompareShortKeys(entry.data(), high.data());
  index.KeyRef().SetPartialCompare(0);
  return scan.High->Condition == scLower ? c >= 0 : c > 0;
}

// Short keys keep only the first characters of a long text: entries whose values share them
// follow each other, so an equality still walks a contiguous run (the caller tests the whole
// value), but a bound would compare the cut value.
bool OrdersAsValues(const TABSIndexScan& scan, TABSBTreeRecordIndex& index) {
  const bool equality = scan.Low && scan.Low->Condition == scEqual;
  return equality || !index.KeyRef().HasTruncatedParts();
}

// The entries between the scan's ends, estimated from the ends' share of the tree.
double ApproxEntries(TABSBTreeRecordIndex& index, const TABSIndexScan& scan, const Key& low,
                     const Key& high, std::int64_t recordCount) {
  TABSKeyPath start, end;
  if (!FindStart(index, scan, low, start) || !FindEnd(index, scan, high, end)) return 0;
  const double share = end.GetApproxRecNoInPercents() - start.GetApproxRecNoInPercents();
  if (share < 0) return 0;
  // Both ends are inclusive: one entry more than the distance between them.
  const double count = std::round(share / 100.0 * static_cast<double>(recordCount)) + 1;
  return std::min(count, static_cast<double>(recordCount));
}

// Whether the scan walks at most one entry: one step past the start tells, where estimating its
// share of the tree takes a descent to each end.
bool AtMostOneEntry(TABSBTreeRecordIndex& index, const TABSIndexScan& scan, const Key& low,
                    const Key& high) {
  TABSKeyPath path;
  if (!FindStart(index, scan, low, path)) return true;
  Key entry;
  index.Tree().ReadEntry(path, &entry, nullptr);
  if (PastEnd(index, scan, high, entry)) return true;
  if (!index.Tree().Next(path)) return true;
  index.Tree().ReadEntry(path, &entry, nullptr);
  return PastEnd(index, scan, high, entry);
}

}  // namespace

TABSIndexScan EqualityScan(const TABSScanSearchCondition& condition) {
  assert(condition.Condition == scEqual);
  return {condition.IndexID, condition, condition};
}

std::optional<TABSIndexScan> ChooseIndexScan(const TABSScanSearchConditionArray& conditions,
                                             TABSTableData& table, int sessionID, int pageSize,
                                             std::int64_t recordCount) {
  const TABSTableMetadata& metadata = table.Metadata();
  for (const TABSScanSearchCondition& condition : conditions)
    if (TakenAlone(condition, metadata)) return EqualityScan(condition);

  const double records = static_cast<double>(recordCount);
  const double recordSize = table.Format().DiskBufferSize();
  double best = records;
  std::optional<TABSIndexScan> chosen;
  const std::vector<TABSIndexScan> scans = Candidates(conditions, metadata);
  // Equalities on the most columns first: the likeliest point lookups. The scans stay in place
  // and their order is sorted (moving optional conditions around trips GCC's uninitialized-use
  // analysis).
  auto equalityColumns = [&](std::size_t i) {
    return IsEquality(scans[i]) ? scans[i].Low->KeyFieldCount() : 0;
  };
  std::vector<std::size_t> order(scans.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return equalityColumns(a) > equalityColumns(b);
  });
  bool pointLookup = false;
  for (const std::size_t i : order) {
    const TABSIndexScan& scan = scans[i];
    if (pointLookup) break;  // no scan reads less than one entry and its record
    WithIndex(table, sessionID, scan.IndexID, [&](TABSBTreeRecordIndex& index) {
      Key low, high;
      if (!OrdersAsValues(scan, index) || !BoundKeys(table, scan, index, low, high)) return;
      pointLookup = IsEquality(scan) && AtMostOneEntry(index, scan, low, high);
      const double n = pointLookup ? 1 : ApproxEntries(index, scan, low, high, recordCount);
      const double entrySize = index.KeyRef().ShortKeySize() + index.KeyRef().ReferenceSize();
      // Entries walked, then the records read to test the rest of the restriction.
      const double cost = n * (entrySize + recordSize) / pageSize;
      if (cost < best) {
        best = cost;
        chosen = scan;
      }
    });
  }
  // Walking every record in natural order may still be cheaper.
  if (chosen && records * recordSize / pageSize <= best) return std::nullopt;
  return chosen;
}

bool FindIndexMatches(TABSTableData& table, int sessionID, const TABSIndexScan& scan,
                      std::vector<TABSPageItemID>& recordIDs) {
  bool built = false;
  WithIndex(table, sessionID, scan.IndexID, [&](TABSBTreeRecordIndex& index) {
    Key low, high;
    if (!BoundKeys(table, scan, index, low, high)) return;
    built = true;
    // A whole key of a unique index names one record at most: no need to look past it (which
    // may read the next leaf).
    const TABSIndexDef& def =
        table.Metadata().FIndexDefs.at(static_cast<std::size_t>(scan.IndexID));
    const bool single = scan.Low && scan.Low->Condition == scEqual &&
                        (def.FUnique || def.FPrimary) &&
                        scan.Low->KeyFieldCount() == static_cast<int>(def.FColumns.size());
    TABSKeyPath path;
    Key entryKey;
    Key ref;
    for (bool on = FindStart(index, scan, low, path); on; on = index.Tree().Next(path)) {
      index.Tree().ReadEntry(path, &entryKey, &ref);
      if (PastEnd(index, scan, high, entryKey)) break;
      recordIDs.push_back(DecodePageItemID(ref.data()));
      if (single) break;
    }
  });
  return built;
}

}  // namespace estampo
