#include "engine/sql/ao_group_by.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/base/abs_exception.h"
#include "engine/sql/field_value.h"
#include "engine/sql/local_cursor.h"
#include "engine/sql/query_rows.h"
#include "engine/sql/result_table.h"
#include "engine/storage/record/record_format.h"

namespace estampo {

namespace {

// Finds columns through another layout and notes which ones were asked for, so that only the
// input columns the expressions read are copied.
class TColumnRecorder : public TABSRecordLayout {
 public:
  TColumnRecorder(const TABSRecordLayout& inner, std::vector<int>& found)
      : inner_(inner), found_(found) {}

  bool FindColumn(const std::string& tableName, const std::string& fieldName,
                  TABSBoundColumn& column) const override {
    if (!inner_.FindColumn(tableName, fieldName, column)) return false;
    if (std::find(found_.begin(), found_.end(), column.FieldNo) == found_.end())
      found_.push_back(column.FieldNo);
    return true;
  }

 private:
  const TABSRecordLayout& inner_;
  std::vector<int>& found_;
};

}  // namespace

TABSAOGroupBy::TABSAOGroupBy(std::unique_ptr<TABSAOTable> input, std::vector<int> groupFields)
    : FLeftAO(std::move(input)), FFields(std::move(groupFields)) {}

TABSAOGroupBy::~TABSAOGroupBy() = default;

void TABSAOGroupBy::AddColumn(int inputFieldNo, const std::string& name) {
  TABSFieldLink link = FLeftAO->FieldLinks().at(static_cast<std::size_t>(inputFieldNo));
  if (std::find(FFields.begin(), FFields.end(), inputFieldNo) == FFields.end())
    throw EABSException(
        20268,
        "Field is not included in GROUP BY list. Table name = '%s', Field name = "
        "'%s', FieldNo = %d, Found field name = '%s'",
        {FLeftAO->FTableName(), link.FieldName, static_cast<int>(FFieldLinks.size()), name});
  link.FieldName = name;
  link.DisplayName = name;
  link.FieldNo = inputFieldNo;
  FFieldLinks.push_back(std::move(link));
}

void TABSAOGroupBy::AddExpression(TABSExpression& expr, const std::string& name) {
  TABSFieldLink link;
  link.FieldName = name;
  link.DisplayName = name;
  link.IsExpression = true;
  link.IsAggregate = expr.IsAggregated();
  link.Expr = &expr;
  FFieldLinks.push_back(std::move(link));
}

std::vector<TABSExpression*> TABSAOGroupBy::Expressions() const {
  std::vector<TABSExpression*> expressions;
  for (const TABSFieldLink& link : FFieldLinks)
    if (link.IsExpression) expressions.push_back(link.Expr);
  if (FFilterExpr) expressions.push_back(FFilterExpr);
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
    GroupSorted();
  return true;
}

void TABSAOGroupBy::Bind(const TABSRecordLayout& layout, const std::uint8_t* buffer) {
  bound_to_ = buffer;
  for (TABSExpression* expr : Expressions()) expr->AssignCursorBuffer(layout, buffer);
}

void TABSAOGroupBy::InitGroup() {
  for (TABSExpression* expr : Expressions()) expr->Init();
}

void TABSAOGroupBy::AccumulateRow() {
  for (TABSExpression* expr : Expressions()) expr->Accumulate();
}

template <typename GroupValue>
void TABSAOGroupBy::EmitGroup(const GroupValue& groupValue) {
  row_number_ = static_cast<std::int64_t>(rows_.size()) + 1;
  if (FFilterExpr && !FFilterExpr->GetResult()) return;
  std::vector<TABSVariant> row;
  row.reserve(FFieldLinks.size());
  for (const TABSFieldLink& link : FFieldLinks)
    row.push_back(link.IsExpression ? TABSVariant(link.Expr->GetValue(true))
                                    : groupValue(link.FieldNo));
  rows_.push_back(std::move(row));
}

bool TABSAOGroupBy::CountAllOnly() const {
  return !FFilterExpr &&
         std::all_of(FFieldLinks.begin(), FFieldLinks.end(), [](const TABSFieldLink& link) {
           return link.IsExpression && link.Expr->IsAggregatedCountAll();
         });
}

void TABSAOGroupBy::GroupWhole() {
  // Without group columns every result column is computed.
  const auto noGroupValue = [](int) -> TABSVariant {
    assert(false);
    return TABSVariant(bftUnknown);
  };
  if (CountAllOnly()) {
    const std::int64_t count = FLeftAO->GetRecordCount();
    for (TABSExpression* expr : Expressions()) expr->SetCountAll(count);
    return EmitGroup(noGroupValue);
  }
  InitGroup();
  for (FLeftAO->First(); !FLeftAO->GetEof(); FLeftAO->Next()) {
    // The input's buffer may move as it reads; expressions read it in place.
    if (bound_to_ != FLeftAO->RowBuffer()) Bind(FLeftAO->RowLayout(), FLeftAO->RowBuffer());
    AccumulateRow();
  }
  if (bound_to_ == nullptr) Bind(FLeftAO->RowLayout(), FLeftAO->RowBuffer());
  EmitGroup(noGroupValue);
}

void TABSAOGroupBy::GroupSorted() {
  // The input columns to copy: the group columns, then those the expressions read.
  std::vector<int> copied;
  for (int no : FFields)
    if (std::find(copied.begin(), copied.end(), no) == copied.end()) copied.push_back(no);
  {
    const TColumnRecorder recorder(FLeftAO->RowLayout(), copied);
    for (TABSExpression* expr : Expressions())
      expr->AssignCursorBuffer(recorder, FLeftAO->RowBuffer());
  }
  auto columnOf = [&](int inputFieldNo) {
    return static_cast<int>(std::find(copied.begin(), copied.end(), inputFieldNo) - copied.begin());
  };
  TABSFieldDefs fields;
  for (int no : copied) {
    const TABSFieldLink& link = FLeftAO->FieldLinks()[static_cast<std::size_t>(no)];
    fields.push_back(
        MakeFieldDef(link.FieldName, link.FieldType.FAdvancedFieldType, link.FieldType.FFieldSize));
  }
  TABSResultTable sorted(fields, FDisableTempFiles);
  std::vector<TABSVariant> values(copied.size());
  for (FLeftAO->First(); !FLeftAO->GetEof(); FLeftAO->Next()) {
    for (std::size_t i = 0; i < copied.size(); ++i) values[i] = FLeftAO->GetFieldValue(copied[i]);
    sorted.AppendRow(values);
  }

  const TABSFieldDefs& stored = sorted.Fields();
  std::vector<TABSIndexColumn> indexColumns;
  std::vector<int> keyColumns;
  for (int no : FFields) {
    keyColumns.push_back(columnOf(no));
    indexColumns.push_back(
        {stored[static_cast<std::size_t>(keyColumns.back())].FName, false, false, 0});
  }
  // Each row is copied into `row`, which the expressions read; at the end of a group it still
  // holds the group's last row, whose group columns are the group's.
  TABSFieldDefs layoutFields = stored;
  std::vector<std::uint8_t> row =
      TABSRecordFormat::RecalcFieldOffsets(layoutFields).NewMemoryBuffer();
  const TABSTableRecordLayout layout(FLeftAO->FTableName(), stored, FLeftAO->FTableAlias());
  Bind(layout, row.data());
  const auto groupValue = [&](int inputFieldNo) {
    const int column = columnOf(inputFieldNo);
    return ReadFieldValue(row, column, stored[static_cast<std::size_t>(column)]);
  };
  std::vector<TABSVariant> groupKey(keyColumns.size()), key(keyColumns.size());
  bool open = false;
  ForEachRowInIndexOrder(sorted, indexColumns, [&](TABSLocalCursor& reader) {
    const std::vector<std::uint8_t>& buffer = reader.RecordBuffer();
    for (std::size_t i = 0; i < keyColumns.size(); ++i)
      key[i] =
          ReadFieldValue(buffer, keyColumns[i], stored[static_cast<std::size_t>(keyColumns[i])]);
    const bool sameGroup = open && std::equal(key.begin(), key.end(), groupKey.begin(),
                                              [](const TABSVariant& a, const TABSVariant& b) {
                                                return CompareValues(a, b) == 0;
                                              });
    if (open && !sameGroup) EmitGroup(groupValue);
    if (!sameGroup) {
      InitGroup();
      std::swap(groupKey, key);
      open = true;
    }
    assert(buffer.size() == row.size());
    std::memcpy(row.data(), buffer.data(), row.size());
    AccumulateRow();
  });
  if (open) EmitGroup(groupValue);
}

}  // namespace estampo
