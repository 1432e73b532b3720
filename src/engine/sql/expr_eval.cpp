// Evaluation of the operator nodes: constants, columns, comparisons, boolean operators, LIKE,
// arithmetic, CAST, CASE and COALESCE, aggregates.
#include <cassert>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/sql/common_type.h"
#include "engine/sql/convert_error.h"
#include "engine/sql/expr_node.h"
#include "engine/sql/select_list_item.h"
#include "engine/sql/sql_params.h"
#include "engine/sql/sql_type_names.h"
#include "platform/text_encoding.h"

namespace estampo {

namespace {

// Maps a storage base type to the advanced type GetDataType reports; base types without a case
// here report aftUnknown.
TABSAdvancedFieldType AdvancedOf(TABSBaseFieldType type) {
  switch (type) {
    case bftChar:
      return aftChar;
    case bftWideChar:
      return aftWideChar;
    case bftVarchar:
      return aftString;
    case bftWideVarchar:
      return aftWideString;
    case bftSignedInt8:
      return aftShortint;
    case bftSignedInt16:
      return aftSmallint;
    case bftSignedInt32:
      return aftInteger;
    case bftSignedInt64:
      return aftLargeint;
    case bftUnsignedInt8:
      return aftByte;
    case bftUnsignedInt16:
      return aftWord;
    case bftUnsignedInt32:
      return aftCardinal;
    case bftSingle:
      return aftSingle;
    case bftDouble:
      return aftDouble;
    case bftExtended:
      return aftExtended;
    case bftDate:
      return aftDate;
    case bftTime:
      return aftTime;
    case bftDateTime:
      return aftDateTime;
    case bftBlob:
      return aftBlob;
    case bftClob:
      return aftMemo;
    case bftWideClob:
      return aftWideMemo;
    case bftLogical:
      return aftBoolean;
    case bftCurrency:
      return aftCurrency;
    case bftBytes:
      return aftBytes;
    case bftVarBytes:
      return aftVarBytes;
    default:
      return aftUnknown;
  }
}

// Text here means any string type plus the two clob types.
bool IsText(TABSBaseFieldType t) { return IsStringType(t) || t == bftClob || t == bftWideClob; }

// Three-valued truth of a boolean value: -1 NULL, 0 false, 1 true.
int Truth(const TABSVariant& v) {
  if (v.GetIsNull()) return -1;
  return v.GetAsBoolean() ? 1 : 0;
}

void SetTruth(TABSVariant& v, int truth) {
  // A negative truth stores a NULL typed as logical, so the node keeps its logical type when the
  // answer is unknown.
  if (truth < 0)
    v.Clear(bftLogical);
  else
    v.SetAsBoolean(truth == 1);
}

// The UTF-32 characters of a text value, for character-by-character matching.
std::u32string Characters(const TABSVariant& v) {
  // A high surrogate followed by another unit is joined with it: 0xD83D, 0xDE00 gives 0x10000 +
  // (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate is kept as its own unit.
  std::u32string out;
  std::u16string w = v.GetAsWideString();
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t c = w[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size())
      c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
    out += c;
  }
  return out;
}

bool SameCharacter(char32_t a, char32_t b, bool caseInsensitive) {
  if (a == b) return true;
  if (!caseInsensitive) return false;
  // Case folding uses towupper on both characters, one character at a time, so it follows the C
  // library's current locale.
  return std::towupper(static_cast<wint_t>(a)) == std::towupper(static_cast<wint_t>(b));
}

// One element of a LIKE pattern: a character to compare, "_" (any one) or "%" (any run).
struct PatternItem {
  enum Kind { Literal, AnyOne, AnyRun } kind;
  char32_t character;
};

std::vector<PatternItem> CompilePattern(const std::u32string& pattern, char32_t escape,
                                        bool hasEscape) {
  std::vector<PatternItem> items;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char32_t p = pattern[i];
    // The escape character makes the next character literal, even % or _. An escape in last
    // position has nothing after it and falls through to the rules below.
    if (hasEscape && p == escape && i + 1 < pattern.size())
      items.push_back({PatternItem::Literal, pattern[++i]});
    else if (p == U'%')
      items.push_back({PatternItem::AnyRun, 0});
    else if (p == U'_')
      items.push_back({PatternItem::AnyOne, 0});
    else
      items.push_back({PatternItem::Literal, p});
  }
  return items;
}

// Matches in time proportional to value times pattern length: on a mismatch the last "%"
// takes one more character, which is all the recursive form can achieve.
bool MatchLike(const std::u32string& value, const std::vector<PatternItem>& pattern,
               bool caseInsensitive) {
  // starPattern is the pattern item after the latest %, and starValue is the first value character
  // that % has not yet taken. Example, value abc and pattern a%c: a matches, % records (2,1), and
  // c fails against b. So % takes b, matching resumes at value index 2, c matches, and both ends
  // are reached.
  std::size_t vi = 0, pi = 0, starPattern = 0, starValue = 0;
  bool haveStar = false;
  while (vi < value.size()) {
    if (pi < pattern.size() && pattern[pi].kind == PatternItem::AnyRun) {
      haveStar = true;
      starPattern = ++pi;
      starValue = vi;
    } else if (pi < pattern.size() &&
               (pattern[pi].kind == PatternItem::AnyOne ||
                SameCharacter(value[vi], pattern[pi].character, caseInsensitive))) {
      ++vi;
      ++pi;
    } else if (haveStar) {
      pi = starPattern;
      vi = ++starValue;
    } else {
      return false;
    }
  }
  while (pi < pattern.size() && pattern[pi].kind == PatternItem::AnyRun) ++pi;
  return pi == pattern.size();
}

}  // namespace

// ---- base ---------------------------------------------------------------------------------

const TABSVariant& TABSExprNode::GetDataValue() {
  // The base node evaluates nothing. Each operator node overrides this, and an operator that a
  // node does not handle falls back here to raise 30116.
  throw EABSException(30116, "Unknown operator: '%s'", {std::string(DataOperatorName(Operator))});
}

void TABSExprNode::AssignCursorBuffer(const TABSRecordLayout& layout, const unsigned char* buffer) {
  // Binding walks the whole tree so that each column node below finds its place in the record
  // layout.
  for (auto& child : Children) child->AssignCursorBuffer(layout, buffer);
}

TABSAdvancedFieldType TABSExprNode::GetDataType() const { return aftUnknown; }

bool TABSExprNode::IsAggregated() const {
  // A node is aggregated when any node below it is.
  for (const auto& child : Children)
    if (child->IsAggregated()) return true;
  return false;
}

void TABSExprNode::SetCountAll(std::int64_t recordCount) {
  for (auto& child : Children) child->SetCountAll(recordCount);
}

bool TABSExprNode::CanBeUsedInGroupBy(const std::vector<TABSGroupByField>& groupByFields) const {
  // A node is valid in GROUP BY only when every child is; leaves without children, such as
  // constants, pass.
  for (const auto& child : Children)
    if (!child->CanBeUsedInGroupBy(groupByFields)) return false;
  return true;
}

bool TABSExprNodeField::CanBeUsedInGroupBy(
    const std::vector<TABSGroupByField>& groupByFields) const {
  // An outer column is fixed for the inner query, so grouping does not constrain it. Otherwise the
  // field name must match ignoring case, and the table name must match too, but only when both
  // sides give one.
  if (FOuter) return true;
  for (const TABSGroupByField& g : groupByFields)
    if (SameTextIgnoringCase(g.FieldName, FieldName) &&
        (TableName.empty() || g.TableName.empty() || SameTextIgnoringCase(g.TableName, TableName)))
      return true;
  return false;
}

void TABSExprNode::Init() {
  // Passes down the tree so that aggregates nested anywhere reset before the first row.
  for (auto& child : Children) child->Init();
}

void TABSExprNode::Accumulate() {
  // Passes down the tree so that aggregates nested anywhere see every row.
  for (auto& child : Children) child->Accumulate();
}

TABSAdvancedFieldType TABSExprNodeConst::GetDataType() const {
  return AdvancedOf(Value.DataType());
}

// ---- columns ------------------------------------------------------------------------------

void TABSExprNodeField::AssignCursorBuffer(const TABSRecordLayout& layout,
                                           const unsigned char* buffer) {
  // An outer column keeps the binding BindOuter gave it, so rebinding to the inner cursor skips
  // it.
  if (FOuter) return;
  // An unknown column fails at bind time with 30115 rather than on the first read.
  if (!layout.FindColumn(TableName, FieldName, FColumn))
    throw EABSException(30115, "Field '%s' not found",
                        {TableName.empty() ? FieldName : TableName + "." + FieldName});
  FBuffer = buffer;
  // Value starts as a NULL typed as the column, which is the type the comparison binding later
  // reads.
  Value.Clear(FColumn.Type);
}

void TABSExprNodeField::BindOuter(const TABSRecordLayout& layout, const unsigned char* buffer) {
  // FOuter is cleared for the call because AssignCursorBuffer returns early on outer columns. It
  // is set again afterwards so that later inner bindings leave this binding in place.
  FOuter = false;
  AssignCursorBuffer(layout, buffer);
  FOuter = true;
}

const TABSVariant& TABSExprNodeField::GetDataValue() {
  // A column that was never bound raises the same 30115 error as an unknown one.
  if (FBuffer == nullptr)
    throw EABSException(30115, "Field '%s' not found",
                        {TableName.empty() ? FieldName : TableName + "." + FieldName});
  int no = FColumn.FieldNo;
  const unsigned char* data = FBuffer + FColumn.Offset;
  // The NULL flags are a bitmap at the start of the record: field 10 is bit 2 of byte 1.
  bool isNull = (FBuffer[no / 8] >> (no % 8)) & 1;
  // A text whose first character is zero is the empty text, which is NULL.
  if (!isNull && IsStringType(FColumn.Type))
    isNull = IsWideStringType(FColumn.Type) ? (data[0] == 0 && data[1] == 0) : data[0] == 0;
  if (isNull)
    Value.Clear(FColumn.Type);
  else
    Value.SetData(data, FColumn.Size, false, FColumn.Type);
  return Value;
}

TABSAdvancedFieldType TABSExprNodeField::GetDataType() const { return FColumn.AdvancedType; }

// ---- comparisons --------------------------------------------------------------------------

void TABSExprNodeComparison::AssignCursorBuffer(const TABSRecordLayout& layout,
                                                const unsigned char* buffer) {
  // Children are bound first, so the column node's Value already carries the column type when the
  // constant is checked.
  TABSExprNode::AssignCursorBuffer(layout, buffer);
  if (Children.size() != 2) return;
  // Both orders, column = constant and constant = column, are handled, and the constant is
  // converted once at bind time rather than on every row.
  for (int side = 0; side < 2; ++side) {
    auto* field = dynamic_cast<TABSExprNodeField*>(Children[side].get());
    auto* constant = dynamic_cast<TABSExprNodeConst*>(Children[1 - side].get());
    if (field == nullptr || constant == nullptr) continue;
    TABSBaseFieldType columnType = field->Value.DataType();
    bool eightBitColumn = columnType == bftChar || columnType == bftVarchar;
    if (eightBitColumn && IsWideStringType(constant->Value.DataType())) {
      // Characters without an 8-bit form become "?", as when the text is stored.
      std::string text = constant->Value.GetAsString();
      constant->Value.SetAsAnsiString(Utf8ToWindows1252(text));
    }
  }
}

namespace {

bool ComparisonHolds(TABSDataOperator op, TABSCompareResult r) {
  switch (op) {
    case doEQ:
      return r == cmprEqual;
    case doNE:
      return r != cmprEqual;
    case doGT:
      return r == cmprGreater;
    case doLT:
      return r == cmprLower;
    case doGE:
      return r == cmprGreater || r == cmprEqual;
    default:
      // Only the six comparison operators reach here, because GetDataValue checks IsComparison
      // first.
      assert(op == doLE);
      return r == cmprLower || r == cmprEqual;
  }
}

bool IsComparison(TABSDataOperator op) {
  return op == doEQ || op == doNE || op == doGT || op == doLT || op == doGE || op == doLE;
}

}  // namespace

const TABSVariant& TABSExprNodeComparison::GetDataValue() {
  if (!IsComparison(Operator)) return TABSExprNode::GetDataValue();
  if (Quantifier != qUNDEFINED) return QuantifiedValue();
  const TABSVariant& left = Children[0]->GetDataValue();
  const TABSVariant& right = Children[1]->GetDataValue();
  // With three-valued logic, a NULL operand gives false, not NULL.
  if (F3ValueLogic && (left.GetIsNull() || right.GetIsNull())) {
    Value.SetAsBoolean(false);
    return Value;
  }
  Value.SetAsBoolean(
      ComparisonHolds(Operator, left.Compare(right, false, FCaseInsensitive, FPartialKey)));
  return Value;
}

// ALL holds when the comparison holds for every row, ANY when it holds for one; a NULL on either
// side leaves the answer unknown unless another row settles it.
const TABSVariant& TABSExprNodeComparison::QuantifiedValue() {
  auto* subquery = dynamic_cast<TABSExprNodeSubquery*>(Children[1].get());
  if (subquery == nullptr) return TABSExprNode::GetDataValue();
  const TABSVariant left = Children[0]->GetDataValue();
  const bool all = Quantifier == qALL;
  bool unknown = false;
  for (const auto& row : subquery->Result().Rows) {
    if (left.GetIsNull() || row[0].GetIsNull()) {
      unknown = true;
      continue;
    }
    const bool holds =
        ComparisonHolds(Operator, left.Compare(row[0], false, FCaseInsensitive, FPartialKey));
    // holds != all marks the deciding row: for ALL, a row where the comparison fails gives false;
    // for ANY, a row where it holds gives true.
    if (holds != all) {
      Value.SetAsBoolean(holds);
      return Value;
    }
  }
  // If no row decided, the answer is unknown when a NULL was seen. Otherwise ALL is true and ANY
  // is false, which also covers an empty subquery.
  if (unknown)
    SetTruth(Value, -1);
  else
    Value.SetAsBoolean(all);
  return Value;
}

// ---- boolean operators --------------------------------------------------------------------

const TABSVariant& TABSExprNodeBoolean::GetDataValue() {
  switch (Operator) {
    case doTRUE:
    case doFALSE:
      Value.SetAsBoolean(Operator == doTRUE);
      return Value;
    case doNOT: {
      int t = Truth(Children[0]->GetDataValue());
      // NOT keeps NULL and swaps 0 and 1.
      SetTruth(Value, t < 0 ? -1 : 1 - t);
      return Value;
    }
    case doAND:
    case doOR: {
      // stop is the truth that settles the result: false for AND, true for OR. Example: TRUE AND
      // NULL AND FALSE gives false at the third child, while TRUE AND NULL gives NULL. Children
      // after the settling one are not evaluated.
      int stop = Operator == doAND ? 0 : 1;
      bool sawNull = false;
      for (auto& child : Children) {
        int t = Truth(child->GetDataValue());
        if (t == stop) {
          SetTruth(Value, stop);
          return Value;
        }
        if (t < 0) sawNull = true;
      }
      SetTruth(Value, sawNull ? -1 : 1 - stop);
      return Value;
    }
    case doISNULL:
    case doISNOTNULL: {
      // IS NULL and IS NOT NULL are two-valued and never return NULL.
      bool isNull = Children[0]->GetDataValue().GetIsNull();
      Value.SetAsBoolean(Operator == doISNULL ? isNull : !isNull);
      return Value;
    }
    case doIN:
    case doNOTIN: {
      const TABSVariant& v = Children[0]->GetDataValue();
      // A NULL tested value makes IN and NOT IN unknown. A NULL list item only fails to match.
      if (v.GetIsNull()) {
        SetTruth(Value, -1);
        return Value;
      }
      bool found = false;
      // Items are evaluated only up to the first match, and the comparison ignores case.
      for (std::size_t i = 1; i < Children.size() && !found; ++i) {
        const TABSVariant& item = Children[i]->GetDataValue();
        found = !item.GetIsNull() && v.Compare(item, true, true, false) == cmprEqual;
      }
      Value.SetAsBoolean(Operator == doIN ? found : !found);
      return Value;
    }
    case doBETWEEN:
    case doNOTBETWEEN: {
      const TABSVariant& v = Children[0]->GetDataValue();
      const TABSVariant& low = Children[1]->GetDataValue();
      const TABSVariant& high = Children[2]->GetDataValue();
      // Any NULL among the value and the two bounds gives unknown.
      if (v.GetIsNull() || low.GetIsNull() || high.GetIsNull()) {
        SetTruth(Value, -1);
        return Value;
      }
      TABSCompareResult a = v.Compare(low, true, true, false);
      TABSCompareResult b = v.Compare(high, true, true, false);
      // Both ends are included: 5 BETWEEN 1 AND 5 is true, because the second comparison is equal,
      // not greater.
      bool inside = a != cmprLower && b != cmprGreater;
      Value.SetAsBoolean(Operator == doBETWEEN ? inside : !inside);
      return Value;
    }
    case doLIKE:
    case doNOTLIKE: {
      const TABSVariant& v = Children[0]->GetDataValue();
      const TABSVariant& pattern = Children[1]->GetDataValue();
      // Only a NULL pattern gives unknown; a NULL value is handled in Like.
      if (pattern.GetIsNull()) {
        SetTruth(Value, -1);
        return Value;
      }
      bool match = Like(v, pattern);
      Value.SetAsBoolean(Operator == doLIKE ? match : !match);
      return Value;
    }
    default:
      return TABSExprNode::GetDataValue();
  }
}

bool TABSExprNodeBoolean::Like(const TABSVariant& value, const TABSVariant& pattern) const {
  TABSBaseFieldType valueType = value.GetIsNull() ? bftVarchar : value.DataType();
  // The type check uses the common comparison type of value and pattern, with a NULL value counted
  // as varchar; a non-text result raises 30120.
  if (!IsText(CommonBaseType(valueType, pattern.DataType(), TCombineKind::Comparison)))
    throw EABSException(30120, "Non-string argument in function '%s'", {std::string("LIKE")});
  // A NULL value is matched as the empty text.
  std::u32string v = value.GetIsNull() ? std::u32string() : Characters(value);
  std::u32string p = Characters(pattern);
  char32_t escape = 0;
  if (!EscapeStr.empty()) {
    TABSVariant e;
    e.SetAsString(EscapeStr);
    // Only the first character of the escape text is used.
    escape = Characters(e)[0];
  }
  return MatchLike(v, CompilePattern(p, escape, !EscapeStr.empty()), FCaseInsensitive);
}

// ---- CAST, CASE, COALESCE -----------------------------------------------------------------

const TABSVariant& TABSExprNodeCast::GetDataValue() {
  const TABSVariant& v = Children[0]->GetDataValue();
  Value.Assign(v, true);
  TABSBaseFieldType target = AdvancedToBaseType(TargetType);
  try {
    Value.Cast(target);
  } catch (const EConvertError& e) {
    throw EABSException(30077, "Cannot convert an expression to specified type: '%s'",
                        {std::string(SQLTypeOfAdvancedType(TargetType)->Name)});
  }
  // A text longer than the target size is cut to its first TargetSize units and cast again,
  // because setting the shortened text may leave it as another string type. Example: CAST('abcdef'
  // AS CHAR(3)) gives abc.
  if (TargetSize > 0 && IsStringType(target) && Value.StrLen() > TargetSize) {
    if (IsWideStringType(target))
      Value.SetAsWideString(Value.GetAsWideString().substr(0, TargetSize));
    else
      Value.SetAsAnsiString(Value.GetAsAnsiString().substr(0, TargetSize));
    Value.Cast(target);
  }
  return Value;
}

const TABSVariant& TABSExprNodeCase::GetDataValue() {
  // COALESCE returns the first non-NULL child, or NULL when all are NULL, and evaluates children
  // only up to that one.
  if (IsCoalesce) {
    for (auto& child : Children) {
      const TABSVariant& v = child->GetDataValue();
      if (!v.GetIsNull()) {
        Value.Assign(v, true);
        return Value;
      }
    }
    Value.SetNull();
    return Value;
  }
  // Children are [operand,] WHEN, THEN, ... [, ELSE]. Example: a simple CASE with two pairs and
  // ELSE has 6 children, so pairsEnd is 5, the pairs start at 1 and 3, and child 5 is the ELSE.
  std::size_t first = IsSimple ? 1 : 0;
  std::size_t pairsEnd = Children.size() - (HasElse ? 1 : 0);
  for (std::size_t i = first; i + 1 < pairsEnd; i += 2) {
    bool taken;
    if (IsSimple) {
      // Two-valued and ignoring case: a NULL value selects a NULL WHEN value.
      taken = Children[0]->GetDataValue().Compare(Children[i]->GetDataValue(), false, true,
                                                  false) == cmprEqual;
    } else {
      // A searched WHEN is taken only when it is true; NULL counts as not taken.
      taken = Truth(Children[i]->GetDataValue()) == 1;
    }
    if (taken) {
      Value.Assign(Children[i + 1]->GetDataValue(), true);
      return Value;
    }
  }
  if (HasElse)
    Value.Assign(Children.back()->GetDataValue(), true);
  else
    Value.SetNull();
  return Value;
}

TABSAdvancedFieldType TABSExprNodeCase::GetDataType() const {
  // The result type is that of the first THEN (or the first COALESCE argument): child 2 for a
  // simple CASE, child 1 for a searched one.
  std::size_t first = IsCoalesce ? 0 : (IsSimple ? 2 : 1);
  return first < Children.size() ? Children[first]->GetDataType() : aftUnknown;
}

// ---- aggregates ---------------------------------------------------------------------------

void TABSExprNodeAggregated::Init() {
  // Init must run before the first Accumulate of each group, or counts and sums carry over from
  // the previous group.
  FCount = 0;
  FSum = 0;
  FIntegerSum = 0;
  FBest.Clear();
  FSeen.clear();
}

void TABSExprNodeAggregated::Accumulate() {
  // COUNT(*) counts every row, NULL or not, without evaluating a child.
  if (Operator == doCOUNTALL) {
    ++FCount;
    return;
  }
  const TABSVariant& v = Children[0]->GetDataValue();
  // Every other aggregate skips NULL values, so COUNT(x) counts only non-NULL values.
  if (v.GetIsNull()) return;
  if (Distinct) {
    // DISTINCT compares each value with every one kept so far and counts only the first of equal
    // values.
    for (const TABSVariant& seen : FSeen)
      if (seen.Compare(v, false, false, false) == cmprEqual) return;
    FSeen.push_back(v);
  }
  ++FCount;
  switch (Operator) {
    case doSUM:
    case doAVG:
      if (!v.IsNumericDataType() && v.DataType() != bftLogical)
        throw EABSException(Operator == doSUM ? 30132 : 30133,
                            "Non-numeric argument in numeric operator '%s'",
                            {std::string(Operator == doSUM ? "SUM" : "AVG")});
      // Integer and logical values add into the 64-bit FIntegerSum and all others into FSum, so
      // integer sums stay exact.
      if (IsIntegerType(v.DataType()) || v.DataType() == bftLogical)
        FIntegerSum += v.GetAsInt64();
      else
        FSum += v.GetAsExtended();
      break;
    case doMIN:
    case doMAX: {
      // A NULL FBest means no value yet, so the first non-NULL value becomes the best.
      if (FBest.GetIsNull()) {
        FBest = v;
        break;
      }
      // MIN and MAX compare ignoring case.
      TABSCompareResult r = v.Compare(FBest, false, true, false);
      if ((Operator == doMIN && r == cmprLower) || (Operator == doMAX && r == cmprGreater))
        FBest = v;
      break;
    }
    default:
      break;
  }
}

const TABSVariant& TABSExprNodeAggregated::GetDataValue() {
  switch (Operator) {
    case doCOUNT:
    case doCOUNTALL:
      // The count is reported as a 32-bit integer.
      Value.SetAsInteger(static_cast<std::int32_t>(FCount));
      break;
    case doSUM:
      // SUM over no values is a typed NULL. An integer SUM adds the integer part of FSum to
      // FIntegerSum; any other SUM adds both as floating point and casts the total to the result
      // type.
      if (FCount == 0)
        Value.Clear(AdvancedToBaseType(GetDataType()));
      else if (GetDataType() == aftLargeint)
        Value.SetAsInt64(FIntegerSum + static_cast<std::int64_t>(FSum));
      else {
        Value.SetAsDouble(static_cast<double>(FSum + FIntegerSum));
        Value.Cast(AdvancedToBaseType(GetDataType()));
      }
      break;
    case doAVG:
      if (FCount == 0)
        Value.Clear(bftDouble);
      else
        Value.SetAsDouble(static_cast<double>((FSum + FIntegerSum) / FCount));
      break;
    default:
      Value = FBest;
      break;
  }
  return Value;
}

TABSAdvancedFieldType TABSExprNodeAggregated::GetDataType() const {
  switch (Operator) {
    case doCOUNT:
    case doCOUNTALL:
      return aftInteger;
    case doAVG:
      return aftDouble;
    case doSUM: {
      TABSAdvancedFieldType t = Children[0]->GetDataType();
      // SUM keeps a floating or currency argument type and widens every other type to a 64-bit
      // integer.
      return t == aftSingle || t == aftDouble || t == aftExtended || t == aftCurrency ? t
                                                                                      : aftLargeint;
    }
    default:
      return Children[0]->GetDataType();
  }
}

// ---- subqueries ---------------------------------------------------------------------------

const TABSExprNodeSubquery::TResult& TABSExprNodeSubquery::Result() {
  // Subqueries run through statement execution, which gives them their runner.
  if (!Runner) throw EABSException(10420, "Subquery is not bound to a running statement");
  return Runner();
}

void TABSExprNodeSubquery::AssignCursorBuffer(const TABSRecordLayout& layout,
                                              const unsigned char* buffer) {
  TABSExprNode::AssignCursorBuffer(layout, buffer);
  FOuterLayout = &layout;
  FOuterBuffer = buffer;
}

const TABSVariant& TABSExprNodeSubquery::GetDataValue() {
  if (Operator == doEXISTS) {
    // EXISTS is true when the subquery returns any row, and its column count is not checked.
    Value.SetAsBoolean(!Result().Rows.empty());
    return Value;
  }
  const TResult& result = Result();
  // Every other form needs exactly one result column.
  if (result.ColumnCount != 1)
    throw EABSException(20248,
                        "Subquery must have only one result field, but subquery's FieldCount=%d",
                        {result.ColumnCount});
  if (Operator == doIN || Operator == doNOTIN) {
    const TABSVariant& v = Children[0]->GetDataValue();
    // IN over a subquery follows the list form: a NULL tested value gives unknown, NULL rows never
    // match, and matching ignores case.
    if (v.GetIsNull()) {
      SetTruth(Value, -1);
      return Value;
    }
    bool found = false;
    for (std::size_t i = 0; i < result.Rows.size() && !found; ++i) {
      const TABSVariant& item = result.Rows[i][0];
      found = !item.GetIsNull() && v.Compare(item, true, true, false) == cmprEqual;
    }
    Value.SetAsBoolean(Operator == doIN ? found : !found);
    return Value;
  }
  // A scalar subquery needs exactly one row: none raises 20249, and more than one raises 20247.
  if (result.Rows.empty())
    throw EABSException(20249, "Subquery must have one row, but it contains 0 rows");
  if (result.Rows.size() > 1) throw EABSException(20247, "Subquery must have only one row");
  Value = result.Rows[0][0];
  return Value;
}

}  // namespace estampo
