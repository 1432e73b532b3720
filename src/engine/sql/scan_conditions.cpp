/*
 * Derives index search conditions from a filter and intersects them per index. Conjuncts splits a
 * top-level AND, and AddComparison and AddBooleanTest turn each conjunct into
 * column-versus-constant comparisons. CreateIndexScanConditions matches those to every index whose
 * first column they name, extending equalities over its later columns. MergeScanConditions then
 * folds each index's conditions together with Combine, which compares keys over their common
 * leading columns, and reports a combination no record can meet.
 */
#include "engine/sql/scan_conditions.h"

#include <algorithm>
#include <cassert>

#include "engine/sql/sql_params.h"
#include "engine/storage/record/field_storage.h"

namespace estampo {

namespace {

// A conjunct that compares one column with a constant: column op value. IS NULL is an
// equality with NULL (NULL keys are stored in indexes, lowest of all).
struct ColumnComparison {
  const TABSExprNode* node;
  std::string fieldName;
  TABSSearchCondition condition;
  const TABSVariant* value;
  bool caseInsensitive;
};

// A single shared NULL that IS NULL comparisons point at, since ColumnComparison keeps a pointer
// rather than a copy.
const TABSVariant& NullValue() {
  static const TABSVariant null;
  return null;
}

// Gives the condition on the column; with the constant on the left the inequality flips, e.g. 5 <
// col gives scGreater (col > 5). Any operator other than these five gives scNone.
TABSSearchCondition ConditionOf(TABSDataOperator op, bool constantOnLeft) {
  switch (op) {
    case doEQ:
      return scEqual;
    case doLT:
      return constantOnLeft ? scGreater : scLower;
    case doGT:
      return constantOnLeft ? scLower : scGreater;
    case doLE:
      return constantOnLeft ? scGreaterEqual : scLowerEqual;
    case doGE:
      return constantOnLeft ? scLowerEqual : scGreaterEqual;
    default:
      return scNone;
  }
}

// A column of the cursor's table (not an enclosing query's, which is no column of this table).
const TABSExprNodeField* AsField(const TABSExprNode* node) {
  const auto* field = dynamic_cast<const TABSExprNodeField*>(node);
  return field && !field->IsOuter() ? field : nullptr;
}

const TABSExprNodeConst* AsNonNullConst(const TABSExprNode* node) {
  const auto* constant = dynamic_cast<const TABSExprNodeConst*>(node);
  return constant && !constant->Value.GetIsNull() ? constant : nullptr;
}

void AddComparison(const TABSExprNode& node, std::vector<ColumnComparison>& out) {
  const auto* comparison = dynamic_cast<const TABSExprNodeComparison*>(&node);
  // Quantified comparisons, those flagged FPartialKey, and those without exactly two operands are
  // not used.
  if (!comparison || comparison->Quantifier != qUNDEFINED || comparison->FPartialKey ||
      comparison->Children.size() != 2)
    return;
  // Tries column op constant, then constant op column. The first side pairing a column with a
  // non-NULL constant decides, and the return stops the other side even when the operator maps to
  // scNone.
  for (int side = 0; side < 2; ++side) {
    const auto* field = AsField(comparison->Children[side].get());
    const auto* constant = AsNonNullConst(comparison->Children[1 - side].get());
    if (!field || !constant) continue;
    const TABSSearchCondition condition = ConditionOf(comparison->Operator, side == 1);
    if (condition != scNone)
      out.push_back({comparison, field->FieldName, condition, &constant->Value,
                     comparison->FCaseInsensitive});
    return;
  }
}

// column IS NULL; column BETWEEN low AND high (which compares texts ignoring case).
void AddBooleanTest(const TABSExprNode& node, std::vector<ColumnComparison>& out) {
  if (!dynamic_cast<const TABSExprNodeBoolean*>(&node) || node.Children.empty()) return;
  const auto* field = AsField(node.Children[0].get());
  if (!field) return;
  if (node.Operator == doISNULL && node.Children.size() == 1) {
    out.push_back({&node, field->FieldName, scEqual, &NullValue(), false});
    return;
  }
  if (node.Operator != doBETWEEN || node.Children.size() != 3) return;
  const auto* low = AsNonNullConst(node.Children[1].get());
  const auto* high = AsNonNullConst(node.Children[2].get());
  if (!low || !high) return;
  // BETWEEN yields two conditions from one node, both case-insensitive, so on a text column only a
  // case-insensitive index can use them.
  out.push_back({&node, field->FieldName, scGreaterEqual, &low->Value, true});
  out.push_back({&node, field->FieldName, scLowerEqual, &high->Value, true});
}

std::vector<const TABSExprNode*> Conjuncts(const TABSExpression& filter) {
  std::vector<const TABSExprNode*> conjuncts;
  const TABSExprNode* root = filter.Root();
  if (!root) return conjuncts;
  // Only the top level is split: a nested AND stays a single conjunct, which neither AddComparison
  // nor AddBooleanTest accepts. Any other root is one conjunct.
  if (root->Operator == doAND && dynamic_cast<const TABSExprNodeBoolean*>(root)) {
    for (const auto& child : root->Children) conjuncts.push_back(child.get());
  } else {
    conjuncts.push_back(root);
  }
  return conjuncts;
}

const TABSFieldDef* FindField(const TABSFieldDefs& fieldDefs, const std::string& name) {
  for (const TABSFieldDef& field : fieldDefs)
    if (SameTextIgnoringCase(field.FName, name)) return &field;
  return nullptr;
}

// The comparison may use the index column.
bool Usable(const ColumnComparison& c, const TABSFieldDef& field, const TABSIndexColumn& column) {
  // Blob columns never key a condition. NULL keys and non-text columns always qualify; text needs
  // matching case rules and a non-negative length below the column size, e.g. a 10-character value
  // on a 10-character column is refused.
  if (IsBlobType(field.FBaseFieldType)) return false;
  if (c.value->GetIsNull() || !IsStringType(field.FBaseFieldType)) return true;
  if (c.caseInsensitive != column.FCaseInsensitive) return false;
  return c.value->StrLen() >= 0 && c.value->StrLen() < field.FFieldSize;
}

// Compares the first `count` key values under each index column's case rule. A NULL sorts below
// any value, matching the NULLs-lowest index order, and the result is -1, 0 or 1.
int CompareKeys(const TABSScanSearchCondition& a, const TABSScanSearchCondition& b, int count,
                const TABSIndexDef& index) {
  for (int i = 0; i < count; ++i) {
    const bool caseInsensitive = index.FColumns[static_cast<std::size_t>(i)].FCaseInsensitive;
    switch (a.Key[i].Compare(b.Key[i], false, caseInsensitive, false)) {
      case cmprLower:
      case cmprLeftNull:
        return -1;
      case cmprGreater:
      case cmprRightNull:
        return 1;
      default:
        break;
    }
  }
  return 0;
}

bool IsLowerBound(TABSSearchCondition c) { return c == scGreater || c == scGreaterEqual; }

// Whether a key that compares `cmp` (-1, 0, 1) with the bound's key satisfies the bound.
bool Satisfies(int cmp, TABSSearchCondition bound) {
  switch (bound) {
    case scLower:
      return cmp < 0;
    case scLowerEqual:
      return cmp <= 0;
    case scGreater:
      return cmp > 0;
    case scGreaterEqual:
      return cmp >= 0;
    default:
      return cmp == 0;
  }
}

enum class Combined { KeepBoth, DropFirst, DropSecond, Empty, BecomeEqual };

// Intersects two conditions of one index.
Combined Combine(const TABSScanSearchCondition& a, const TABSScanSearchCondition& b,
                 const TABSIndexDef& index) {
  // Keys are compared only over the shorter key's columns. Two equalities must agree, and the
  // longer one stays. An equality facing a bound stays if its key meets the bound, e.g. col = 5
  // with col > 3 keeps the equality, while col = 5 with col > 7 is empty.
  const int m = std::min(a.KeyFieldCount(), b.KeyFieldCount());
  const int cmp = CompareKeys(a, b, m, index);
  if (a.Condition == scEqual && b.Condition == scEqual) {
    if (cmp != 0) return Combined::Empty;
    return a.KeyFieldCount() >= b.KeyFieldCount() ? Combined::DropSecond : Combined::DropFirst;
  }
  if (a.Condition == scEqual || b.Condition == scEqual) {
    const bool aIsEqual = a.Condition == scEqual;
    const TABSScanSearchCondition& equal = aIsEqual ? a : b;
    const TABSScanSearchCondition& bound = aIsEqual ? b : a;
    const int equalVsBound = aIsEqual ? cmp : -cmp;
    // Equal prefixes over fewer columns than the bound decide nothing.
    if (equal.KeyFieldCount() < bound.KeyFieldCount() && equalVsBound == 0)
      return Combined::KeepBoth;
    if (!Satisfies(equalVsBound, bound.Condition)) return Combined::Empty;
    return aIsEqual ? Combined::DropSecond : Combined::DropFirst;
  }
  // Bounds over different numbers of columns are not compared, so both stay.
  if (a.KeyFieldCount() != b.KeyFieldCount()) return Combined::KeepBoth;
  if (IsLowerBound(a.Condition) == IsLowerBound(b.Condition)) {
    // Two bounds on one side: the tighter one implies the other.
    if (cmp == 0) {
      const bool aStrict = a.Condition == scGreater || a.Condition == scLower;
      return aStrict ? Combined::DropSecond : Combined::DropFirst;
    }
    // Otherwise the larger lower bound or the smaller upper bound is kept, e.g. > 7 with > 3 keeps
    // > 7.
    const bool aTighter = IsLowerBound(a.Condition) ? cmp > 0 : cmp < 0;
    return aTighter ? Combined::DropSecond : Combined::DropFirst;
  }
  const TABSScanSearchCondition& lower = IsLowerBound(a.Condition) ? a : b;
  const int lowerVsUpper = IsLowerBound(a.Condition) ? cmp : -cmp;
  // Opposite bounds with the lower key above the upper key, e.g. >= 8 with <= 3, leave nothing.
  // Equal keys leave that single key only when both bounds are inclusive (>= 5 with <= 5 becomes =
  // 5).
  if (lowerVsUpper > 0) return Combined::Empty;
  if (lowerVsUpper == 0) {
    const TABSScanSearchCondition& upper = IsLowerBound(a.Condition) ? b : a;
    if (lower.Condition == scGreaterEqual && upper.Condition == scLowerEqual)
      return Combined::BecomeEqual;
    return Combined::Empty;
  }
  return Combined::KeepBoth;
}

}  // namespace

void CreateIndexScanConditions(const TABSExpression& filter, const TABSFieldDefs& fieldDefs,
                               const TABSIndexDefs& indexDefs,
                               TABSScanSearchConditionArray& conditions) {
  std::vector<ColumnComparison> comparisons;
  for (const TABSExprNode* conjunct : Conjuncts(filter)) {
    AddComparison(*conjunct, comparisons);
    AddBooleanTest(*conjunct, comparisons);
  }
  // Each comparison is tried against every index, so one conjunct can give conditions for several
  // indexes.
  for (const ColumnComparison& c : comparisons) {
    for (std::size_t indexID = 0; indexID < indexDefs.size(); ++indexID) {
      const TABSIndexDef& index = indexDefs[indexID];
      if (index.FColumns.empty()) continue;
      const TABSFieldDef* first = FindField(fieldDefs, index.FColumns[0].FFieldName);
      // Only a comparison on an index's first column starts a condition; one on a later column can
      // only extend an equality below.
      if (!first || !SameTextIgnoringCase(c.fieldName, first->FName) ||
          !Usable(c, *first, index.FColumns[0]))
        continue;
      TABSScanSearchCondition condition;
      condition.IndexID = static_cast<int>(indexID);
      condition.Condition = c.condition;
      condition.Key.push_back(*c.value);
      condition.Conjuncts.push_back(c.node);
      // Equalities on the next columns extend an equality.
      for (std::size_t col = 1; condition.Condition == scEqual && col < index.FColumns.size();
           ++col) {
        const TABSFieldDef* field = FindField(fieldDefs, index.FColumns[col].FFieldName);
        // The first equality or IS NULL found on the column is taken. The extension stops at the
        // first index column that has none, so the bound key columns stay contiguous.
        auto next = std::find_if(comparisons.begin(), comparisons.end(), [&](const auto& e) {
          return field && e.condition == scEqual &&
                 SameTextIgnoringCase(e.fieldName, field->FName) &&
                 Usable(e, *field, index.FColumns[col]);
        });
        if (next == comparisons.end()) break;
        condition.Key.push_back(*next->value);
        condition.Conjuncts.push_back(next->node);
      }
      conditions.push_back(std::move(condition));
    }
  }
}

// Each condition is compared in turn with the kept conditions of its index; it may remove kept
// ones, be absorbed, or turn into an equality that keeps being compared with the rest.
bool MergeScanConditions(TABSScanSearchConditionArray& conditions, const TABSIndexDefs& indexDefs) {
  std::vector<int> order;
  for (const TABSScanSearchCondition& c : conditions)
    if (std::find(order.begin(), order.end(), c.IndexID) == order.end()) order.push_back(c.IndexID);
  TABSScanSearchConditionArray merged;
  for (TABSScanSearchCondition& condition : conditions) {
    if (condition.IndexID < 0) {
      merged.push_back(std::move(condition));
      continue;
    }
    const TABSIndexDef& index = indexDefs.at(static_cast<std::size_t>(condition.IndexID));
    bool keep = true;
    for (std::size_t i = 0; keep && i < merged.size();) {
      TABSScanSearchCondition& kept = merged[i];
      if (kept.IndexID != condition.IndexID) {
        ++i;
        continue;
      }
      switch (Combine(kept, condition, index)) {
        case Combined::Empty:
          // An empty intersection means no record can match, so the merge stops and answers false.
          return false;
        case Combined::DropSecond:
          keep = false;
          break;
        case Combined::DropFirst:
          merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(i));
          // After the erase, `i` already names the next kept condition, so it is not advanced.
          continue;
        case Combined::BecomeEqual:
          // The incoming condition takes the equality and inherits the removed bound's conjuncts,
          // so both source conjuncts stay covered.
          condition.Condition = scEqual;
          condition.Conjuncts.insert(condition.Conjuncts.end(), kept.Conjuncts.begin(),
                                     kept.Conjuncts.end());
          merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        case Combined::KeepBoth:
          break;
      }
      ++i;
    }
    if (keep) merged.push_back(std::move(condition));
  }
  // Equal conditions combine above, so no exact duplicate is left. The kept conditions are
  // grouped by index, in the order the indexes first appeared.
  auto rank = [&](int indexID) {
    return std::find(order.begin(), order.end(), indexID) - order.begin();
  };
  // stable_sort keeps the merge order within each index's group.
  std::stable_sort(merged.begin(), merged.end(),
                   [&](const auto& a, const auto& b) { return rank(a.IndexID) < rank(b.IndexID); });
  conditions = std::move(merged);
  return true;
}

}  // namespace estampo
