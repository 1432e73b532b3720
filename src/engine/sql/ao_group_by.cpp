/*
 * Builds the rows of a grouping node in ExecuteInputs and keeps them in rows_, one vector of
 * values per kept group, which the Internal* operations walk by index. The input is executed first
 * and then read once, either as a single group (GroupWhole) or into a map of groups ordered by
 * their key (GroupByKeys). In the map, each group owns clones of the computed columns and HAVING,
 * plus a copy of its first record image. EmitGroup turns a group into a row after HAVING:
 * expression values come in the order Expressions() lists them, and group-column values come from
 * their position in the GROUP BY list.
 */
#include "engine/sql/ao_group_by.h"

#include <algorithm>
#include <cassert>
#include <compare>
#include <map>

#include "engine/base/abs_exception.h"
#include "engine/base/field_types.h"
#include "engine/sql/ao_table.h"
#include "engine/sql/query_rows.h"
#include "engine/storage/stream/memory_allocator.h"

namespace estampo {

TABSAOGroupBy::TABSAOGroupBy(std::unique_ptr<TABSAO> input, std::vector<int> groupFields)
    : FLeftAO(std::move(input)), FFields(std::move(groupFields)) {
  assert(FLeftAO->RowLayout() != nullptr);
}

TABSAOGroupBy::~TABSAOGroupBy() = default;

void TABSAOGroupBy::AddColumn(int inputFieldNo, const std::string& name) {
  TABSFieldLink link = FLeftAO->FieldLinks().at(static_cast<std::size_t>(inputFieldNo));
  if (std::find(FFields.begin(), FFields.end(), inputFieldNo) == FFields.end())
    throw EABSException(
        20268,
        "Field is not included in GROUP BY list. Table name = '%s', Field name = "
        "'%s', FieldNo = %d, Found field name = '%s'",
        {link.FieldType.FName, link.FieldName, static_cast<int>(FFieldLinks.size()), name});
  link.FieldName = name;
  link.DisplayName = name;
  // FieldNo keeps the input's column number, so EmitGroup can find the column's place in the GROUP
  // BY list and take its value from the group key.
  link.FieldNo = inputFieldNo;
  FFieldLinks.push_back(std::move(link));
}

void TABSAOGroupBy::AddExpression(TABSExpression& expr, const std::string& name) {
  TABSFieldLink link;
  link.FieldName = name;
  link.DisplayName = name;
  link.IsExpression = true;
  link.IsAggregate = expr.IsAggregated();
  // Only the pointer is stored, so the expression must outlive the node; the per-group copies in
  // GroupByKeys are clones of it.
  link.Expr = &expr;
  FFieldLinks.push_back(std::move(link));
}

std::vector<TABSExpression*> TABSAOGroupBy::Expressions() const {
  std::vector<TABSExpression*> expressions;
  for (const TABSFieldLink& link : FFieldLinks)
    if (link.IsExpression) expressions.push_back(link.Expr);
  // HAVING comes last, so EmitGroup finds its result at expressions.back() and the computed
  // columns keep the positions of their links.
  if (having_) expressions.push_back(having_);
  return expressions;
}

TABSVariant TABSAOGroupBy::InternalGetFieldValue(int fieldNo) {
  return rows_[current_][static_cast<std::size_t>(fieldNo)];
}

bool TABSAOGroupBy::ExecuteInputs() {
  FLeftAO->Execute(false);
  rows_.clear();
  if (FFields.empty())
    GroupWhole();
  else
    GroupByKeys();
  // Always true: the grouped rows are then materialized by the base class.
  return true;
}

void TABSAOGroupBy::EmitGroup(const std::vector<TABSExpression*>& expressions,
                              const std::vector<TABSVariant>& key) {
  // Set before HAVING and the columns are evaluated, so ROWNUM reads the number the row would
  // take, and a rejected group takes none. With 2 groups kept, a third rejected by HAVING and a
  // fourth kept, the third and fourth both see 3.
  row_number_ = static_cast<std::int64_t>(rows_.size()) + 1;
  if (having_ && !expressions.back()->GetResult()) return;
  std::vector<TABSVariant> row;
  row.reserve(FFieldLinks.size());
  std::size_t next = 0;
  for (const TABSFieldLink& link : FFieldLinks) {
    if (link.IsExpression) {
      // `next` walks the computed columns in link order; HAVING's expression, last in the list, is
      // never read here.
      row.emplace_back(expressions[next++]->GetValue(true));
      continue;
    }
    const auto group = std::find(FFields.begin(), FFields.end(), link.FieldNo);
    assert(group != FFields.end());
    // Key value i belongs to FFields[i]: with GROUP BY columns 4 and 1, a link with FieldNo 1
    // takes key[1].
    row.push_back(key[static_cast<std::size_t>(group - FFields.begin())]);
  }
  rows_.push_back(std::move(row));
}

bool TABSAOGroupBy::CountAllOnly() const {
  return !having_ && dynamic_cast<const TABSAOTable*>(FLeftAO.get()) != nullptr &&
         std::all_of(FFieldLinks.begin(), FFieldLinks.end(), [](const TABSFieldLink& link) {
           return link.IsExpression && link.Expr->IsAggregatedCountAll();
         });
}

void TABSAOGroupBy::GroupWhole() {
  const std::vector<TABSExpression*> expressions = Expressions();
  if (CountAllOnly()) {
    // The table's count is taken without reading its rows, and each COUNT(*) expression is told it
    // instead of accumulating.
    const std::int64_t count = FLeftAO->GetRecordCount();
    for (TABSExpression* expr : expressions) expr->SetCountAll(count);
    return EmitGroup(expressions, {});
  }
  const std::uint8_t* boundTo = nullptr;
  auto bind = [&] {
    boundTo = FLeftAO->RowBuffer();
    for (TABSExpression* expr : expressions)
      expr->AssignCursorBuffer(*FLeftAO->RowLayout(), boundTo);
  };
  bind();
  // Init runs once even when the input is empty, so the single group row is still emitted.
  for (TABSExpression* expr : expressions) expr->Init();
  for (FLeftAO->First(); !FLeftAO->GetEof(); FLeftAO->Next()) {
    // The input's buffer may move as it reads; expressions read it in place.
    if (boundTo != FLeftAO->RowBuffer()) bind();
    for (TABSExpression* expr : expressions) expr->Accumulate();
  }
  EmitGroup(expressions, {});
}

namespace {

// A group column's value when every group column holds integers: NULL first, then by value,
// the order CompareValues gives, at the cost of an integer comparison.
struct IntegerKeyPart {
  bool present = false;
  std::int64_t value = 0;
  // The defaulted comparison looks at `present` first: a NULL part (absent, value 0) sorts below
  // any present one, and two NULLs compare equal.
  auto operator<=>(const IntegerKeyPart&) const = default;
};

struct GroupKey {
  std::vector<TABSVariant> values;
  // Filled when every group column is of an integer type; the order then comes from these.
  std::vector<IntegerKeyPart> integers;
};

bool KeyLess(const GroupKey& a, const GroupKey& b) {
  // Both keys come from the same run, so either both have integer parts or neither does; the
  // vector's lexicographic order compares column by column.
  if (!a.integers.empty()) return a.integers < b.integers;
  for (std::size_t i = 0; i < a.values.size(); ++i)
    if (const int c = CompareValues(a.values[i], b.values[i]); c != 0) return c < 0;
  return false;
}

}  // namespace

void TABSAOGroupBy::GroupByKeys() {
  struct Group {
    std::vector<std::unique_ptr<TABSExpression>> expressions;
    TABSByteBuffer row;
  };
  std::map<GroupKey, Group, decltype(&KeyLess)> groups(&KeyLess);
  const std::vector<TABSExpression*> originals = Expressions();
  const TABSRecordLayout& layout = *FLeftAO->RowLayout();
  const std::uint8_t* boundTo = FLeftAO->RowBuffer();
  GroupKey key;
  key.values.resize(FFields.size());
  // Decided once from the input's column types before reading; the assert below holds each row's
  // values to it.
  const bool integers = std::all_of(FFields.begin(), FFields.end(), [&](int field) {
    return IsIntegerType(
        FLeftAO->FieldLinks()[static_cast<std::size_t>(field)].FieldType.FBaseFieldType);
  });
  if (integers) key.integers.resize(FFields.size());
  for (FLeftAO->First(); !FLeftAO->GetEof(); FLeftAO->Next()) {
    for (std::size_t i = 0; i < FFields.size(); ++i) {
      key.values[i] = FLeftAO->GetFieldValue(FFields[i]);
      if (!integers) continue;
      const TABSVariant& value = key.values[i];
      assert(value.GetIsNull() || IsIntegerType(value.DataType()));
      key.integers[i] =
          value.GetIsNull() ? IntegerKeyPart{} : IntegerKeyPart{true, value.GetAsInt64()};
    }
    if (boundTo != FLeftAO->RowBuffer()) {
      // The input's buffer moved: every group's expressions follow it.
      boundTo = FLeftAO->RowBuffer();
      // Only existing groups need rebinding; a new group is bound to boundTo when it is created.
      for (auto& [groupKey, group] : groups)
        for (auto& expr : group.expressions) expr->AssignCursorBuffer(layout, boundTo);
    }
    auto found = groups.find(key);
    if (found == groups.end()) {
      Group group;
      for (const TABSExpression* original : originals) {
        // The clones include HAVING, so each group's list keeps the order of Expressions(), which
        // EmitGroup relies on.
        group.expressions.push_back(original->Clone());
        TABSExpression& copy = *group.expressions.back();
        // Binds the clones' system functions and subqueries the way the builder bound the
        // originals.
        if (bind_expression_) bind_expression_(copy.Root());
        copy.AssignCursorBuffer(layout, boundTo);
        copy.Init();
      }
      // The first row's image is kept so the group's columns can be read after the input has moved
      // on.
      group.row.assign(boundTo, boundTo + FLeftAO->RowSize());
      // The key is copied into the map; `key` itself is reused for the next row.
      found = groups.emplace(key, std::move(group)).first;
    }
    for (auto& expr : found->second.expressions) expr->Accumulate();
  }
  std::vector<TABSExpression*> expressions;
  // The map iterates in ascending key order, so rows come out in group-column order with NULL
  // first.
  for (auto& [groupKey, group] : groups) {
    expressions.clear();
    for (auto& expr : group.expressions) {
      // Outside aggregates the expressions read the group's columns on its own row.
      expr->AssignCursorBuffer(layout, group.row.data());
      expressions.push_back(expr.get());
    }
    EmitGroup(expressions, groupKey.values);
  }
}

}  // namespace estampo
