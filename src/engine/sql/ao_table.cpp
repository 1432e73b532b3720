#include "engine/sql/ao_table.h"

#include "engine/base/abs_exception.h"
#include "engine/sql/field_value.h"
#include "engine/sql/restricted_table_cursor.h"
#include "engine/sql/sql_params.h"
#include "engine/storage/record/field_storage.h"

namespace estampo {

TABSAOTable::TABSAOTable(TABSDatabase& database, const TABSTableReference& ref, bool readOnly)
    : database_(database),
      table_name_(ref.TableName),
      alias_(ref.Pseudonym.empty() ? ref.TableName : ref.Pseudonym),
      in_memory_(ref.InMemory),
      read_only_(readOnly) {
  try {
    cursor_ = std::make_unique<TABSRestrictedTableCursor>(database_, table_name_, in_memory_,
                                                          nullptr, read_only_);
  } catch (const std::exception& e) {
    throw EABSException(10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                        {table_name_, in_memory_ ? 1 : 0, e.what()});
  }
  const TABSFieldDefs& fields = cursor_->VisibleFieldDefs();
  layout_ = std::make_unique<TABSTableRecordLayout>(table_name_, fields, alias_);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TABSFieldLink link;
    link.FieldName = fields[i].FName;
    link.DisplayName = fields[i].FName;
    link.FieldType = fields[i];
    link.FieldNo = static_cast<int>(i);
    FFieldLinks.push_back(std::move(link));
  }
}

TABSAOTable::~TABSAOTable() = default;

void TABSAOTable::SetFilter(std::unique_ptr<TABSExpression> filter) {
  if (!filter) return;
  if (FFilterExpr) {
    auto both = std::make_unique<TABSExprNodeBoolean>(doAND);
    both->Children.push_back(FFilterExpr->ReleaseRoot());
    both->Children.push_back(filter->ReleaseRoot());
    filter = std::make_unique<TABSExpression>(std::move(both));
  }
  FFilterExpr = std::move(filter);
}

bool TABSAOTable::ExecuteInputs() {
  if (FFilterExpr && SameTextIgnoringCase(alias_, table_name_)) {
    // The cursor owns its filter from here on.
    cursor_ = std::make_unique<TABSRestrictedTableCursor>(database_, table_name_, in_memory_,
                                                          std::move(FFilterExpr), read_only_);
  } else {
    own_filter_ = std::move(FFilterExpr);
  }
  return false;
}

const std::uint8_t* TABSAOTable::RowBuffer() { return cursor_->RecordBuffer().data(); }

std::size_t TABSAOTable::RowSize() { return cursor_->RecordBuffer().size(); }

void TABSAOTable::Advance() {
  while (cursor_->GetRecordBuffer(grmNext) == grrOK) {
    if (own_filter_) {
      if (own_filter_bound_to_ != RowBuffer()) {
        own_filter_bound_to_ = RowBuffer();
        own_filter_->AssignCursorBuffer(*layout_, own_filter_bound_to_);
      }
      if (!own_filter_->GetResult()) continue;
    }
    eof_ = false;
    return;
  }
  eof_ = true;
}

void TABSAOTable::InternalFirst() {
  cursor_->InternalFirst();
  Advance();
}

void TABSAOTable::InternalNext() { Advance(); }

std::int64_t TABSAOTable::InternalGetRecordCount() {
  if (!own_filter_) return cursor_->GetRecordCount();
  std::int64_t count = 0;
  for (InternalFirst(); !eof_; InternalNext()) ++count;
  return count;
}

TABSVariant TABSAOTable::InternalGetFieldValue(int fieldNo) {
  const TABSFieldDef& field = cursor_->VisibleFieldDefs()[static_cast<std::size_t>(fieldNo)];
  const std::vector<std::uint8_t>& buffer = cursor_->RecordBuffer();
  if (IsBlobType(field.FBaseFieldType)) {
    if (TABSRecordFormat::IsNull(buffer, fieldNo)) return TABSVariant(field.FBaseFieldType);
    return BlobFieldValue(field, cursor_->GetBlobValue(fieldNo));
  }
  return ReadFieldValue(buffer, fieldNo, field);
}

std::unique_ptr<TABSCursor> TABSAOTable::GetResultCursor() {
  // An aliased live table keeps its filter in the node; the cursor alone would show every row.
  if (own_filter_)
    throw EABSException(0, "A live result cannot carry the filter of an aliased table");
  return std::move(cursor_);
}

}  // namespace estampo
