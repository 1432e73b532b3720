/*
 * Combines two inputs' rows over paired columns. PairColumns pairs them by position or, with
 * CORRESPONDING, by name. When ComparesRows holds, ExecuteInputs has both inputs sorted ascending
 * on their paired columns before running them. Advance then walks the two streams: UNION ALL
 * concatenates left then right, UNION merges and drops repeats, and the filtered types move the
 * right input forward to test each left row. The current row is a copy kept in row_.
 */
#include "engine/sql/ao_union.h"

#include <algorithm>

#include "engine/base/abs_exception.h"
#include "engine/sql/query_rows.h"
#include "engine/sql/sql_params.h"

namespace estampo {

namespace {

// Columns whose values no temporary index orders.
bool Uncomparable(const TABSFieldDef& def) {
  return IsBlobType(def.FBaseFieldType) || def.FBaseFieldType == bftBytes ||
         def.FBaseFieldType == bftVarBytes || def.FAdvancedFieldType == aftGraphic ||
         def.FAdvancedFieldType == aftGuid;
}

// Returns the first case-insensitive match, or -1 when the name is absent.
int FindByName(const std::vector<TABSFieldLink>& links, const std::string& name) {
  for (std::size_t i = 0; i < links.size(); ++i)
    if (SameTextIgnoringCase(links[i].FieldName, name)) return static_cast<int>(i);
  return -1;
}

}  // namespace

TABSAOUnion::TABSAOUnion(std::unique_ptr<TABSAO> left, std::unique_ptr<TABSAO> right,
                         TABSUnionType type, bool all, bool corresponding,
                         const std::vector<std::string>& correspondingFields)
    : FLeftAO(std::move(left)), FRightAO(std::move(right)), FUnionType(type), all_(all) {
  PairColumns(corresponding, correspondingFields);
}

void TABSAOUnion::PairColumns(bool corresponding,
                              const std::vector<std::string>& correspondingFields) {
  const std::vector<TABSFieldLink>& l = FLeftAO->FieldLinks();
  const std::vector<TABSFieldLink>& r = FRightAO->FieldLinks();
  std::vector<std::pair<int, int>> pairs;
  int itemCount = static_cast<int>(correspondingFields.size());
  if (!corresponding) {
    if (l.size() != r.size())
      throw EABSException(10338, "Error - different list lengths. L1 = %d, L2 = %d",
                          {static_cast<int>(l.size()), static_cast<int>(r.size())});
    for (std::size_t i = 0; i < l.size(); ++i)
      pairs.emplace_back(static_cast<int>(i), static_cast<int>(i));
  } else {
    std::vector<std::string> names = correspondingFields;
    // With no name list, every left column name is tried, and names missing on the right are
    // skipped silently.
    if (names.empty())
      for (const TABSFieldLink& link : l) names.push_back(link.FieldName);
    itemCount = static_cast<int>(names.size());
    for (const std::string& name : names) {
      const int a = FindByName(l, name);
      const int b = FindByName(r, name);
      // A left column already paired is not paired again. For example, names "a, A" give one pair.
      const bool taken = std::any_of(pairs.begin(), pairs.end(),
                                     [&](const std::pair<int, int>& p) { return p.first == a; });
      if (a >= 0 && b >= 0 && !taken) pairs.emplace_back(a, b);
    }
  }
  for (const auto& [a, b] : pairs) {
    const TABSFieldLink& left = l[static_cast<std::size_t>(a)];
    // When rows are compared, a pair with an unorderable side is dropped from both the result and
    // the comparisons. If every pair is dropped, the empty-list error follows.
    if (ComparesRows() &&
        (Uncomparable(left.FieldType) || Uncomparable(r[static_cast<std::size_t>(b)].FieldType)))
      continue;
    FFields1.push_back(a);
    FFields2.push_back(b);
    TABSFieldLink link;
    link.FieldName = left.FieldName;
    link.DisplayName = left.DisplayName;
    link.FieldType = left.FieldType;
    link.FieldNo = a;
    FFieldLinks.push_back(std::move(link));
  }
  if (FFieldLinks.empty())
    throw EABSException(corresponding ? 10339 : 10337, "Empty field list, item count = %d",
                        {itemCount});
}

bool TABSAOUnion::ExecuteInputs() {
  if (ComparesRows()) {
    auto ascending = [](const std::vector<int>& columns) {
      std::vector<TSortColumn> sort;
      for (int column : columns) sort.push_back({column, false});
      return sort;
    };
    // The sort has to be requested before the inputs execute, since each merge in Advance relies
    // on both inputs ascending on the same paired columns.
    FLeftAO->SetIndex(ascending(FFields1));
    FRightAO->SetIndex(ascending(FFields2));
  }
  FLeftAO->Execute(false);
  FRightAO->Execute(false);
  // The inputs' results know the types of their computed columns.
  for (std::size_t i = 0; i < FFieldLinks.size(); ++i) {
    const TABSFieldDef& a = FLeftAO->ResultFields()[static_cast<std::size_t>(FFields1[i])];
    const TABSFieldDef& b = FRightAO->ResultFields()[static_cast<std::size_t>(FFields2[i])];
    // The type takes the left side's advanced type with the larger size. For example, sizes 10 and
    // 25 give 25.
    FFieldLinks[i].FieldType = MakeFieldDef(FFieldLinks[i].FieldName, a.FAdvancedFieldType,
                                            std::max(a.FFieldSize, b.FFieldSize));
  }
  return true;
}

void TABSAOUnion::ReadRow(TABSAO& side, const std::vector<int>& columns,
                          std::vector<TABSVariant>& row) {
  row.resize(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) row[i] = side.GetFieldValue(columns[i]);
}

int TABSAOUnion::CompareRows(const std::vector<TABSVariant>& a,
                             const std::vector<TABSVariant>& b) const {
  for (std::size_t i = 0; i < a.size(); ++i) {
    int c;
    try {
      c = CompareValues(a[i], b[i]);
    } catch (const std::exception& e) {
      throw EABSException(
          10335, "Cannot compare values for fields: %s, %s. Error: %s",
          {FFieldLinks[i].FieldName,
           FRightAO->FieldLinks()[static_cast<std::size_t>(FFields2[i])].FieldName, e.what()});
    }
    if (c != 0) return c;
  }
  return 0;
}

void TABSAOUnion::InternalFirst() {
  FLeftAO->First();
  FRightAO->First();
  on_right_ = false;
  has_previous_ = false;
  Advance();
}

void TABSAOUnion::InternalNext() { Advance(); }

std::int64_t TABSAOUnion::InternalGetRecordCount() {
  std::int64_t count = 0;
  // Counting replays the whole merge from First and leaves the node at eof.
  for (InternalFirst(); !eof_; InternalNext()) ++count;
  return count;
}

TABSVariant TABSAOUnion::InternalGetFieldValue(int fieldNo) {
  return row_[static_cast<std::size_t>(fieldNo)];
}

void TABSAOUnion::Emit(const std::vector<TABSVariant>& row) {
  row_ = row;
  previous_ = row;
  has_previous_ = true;
  eof_ = false;
}

void TABSAOUnion::Advance() {
  if (FUnionType == autUnion && all_) {
    // on_right_ sticks once set. These rows bypass Emit, so previous_ stays unused.
    on_right_ = on_right_ || FLeftAO->GetEof();
    TABSAO& side = on_right_ ? *FRightAO : *FLeftAO;
    eof_ = side.GetEof();
    if (eof_) return;
    ReadRow(side, on_right_ ? FFields2 : FFields1, row_);
    side.Next();
    return;
  }
  if (FUnionType == autUnion) return AdvanceUnion();
  AdvanceFiltered();
}

void TABSAOUnion::AdvanceUnion() {
  for (;;) {
    const bool leftEof = FLeftAO->GetEof();
    const bool rightEof = FRightAO->GetEof();
    if (leftEof && rightEof) {
      eof_ = true;
      return;
    }
    if (!leftEof) ReadRow(*FLeftAO, FFields1, left_);
    if (!rightEof) ReadRow(*FRightAO, FFields2, right_);
    // Ties take the left row first. With left (1) and right (1), the left row is emitted, then the
    // right one equals previous_ and is skipped.
    const bool takeLeft = rightEof || (!leftEof && CompareRows(left_, right_) <= 0);
    (takeLeft ? *FLeftAO : *FRightAO).Next();
    const std::vector<TABSVariant>& row = takeLeft ? left_ : right_;
    // Both streams ascend, so equal rows come out adjacent, and comparing with the last emitted
    // row alone removes every repeat.
    if (has_previous_ && CompareRows(row, previous_) == 0) continue;
    return Emit(row);
  }
}

void TABSAOUnion::AdvanceFiltered() {
  for (;;) {
    if (FLeftAO->GetEof()) {
      eof_ = true;
      return;
    }
    ReadRow(*FLeftAO, FFields1, left_);
    FLeftAO->Next();
    // Both inputs ascend: right rows below this left row match no later left row either.
    bool found = false;
    // Only right rows below the left row are consumed. An equal row stays current, so with ALL,
    // left 1, 1 against right 1 keeps both left rows for an intersect.
    while (!FRightAO->GetEof()) {
      ReadRow(*FRightAO, FFields2, right_);
      const int c = CompareRows(right_, left_);
      found = c == 0;
      if (c >= 0) break;
      FRightAO->Next();
    }
    // Intersect keeps left rows with a match, and the other filtered type keeps those without one.
    if (found != (FUnionType == autIntersect)) continue;
    if (!all_ && has_previous_ && CompareRows(left_, previous_) == 0) continue;
    return Emit(left_);
  }
}

}  // namespace estampo
