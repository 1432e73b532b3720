/*
 * Implements the base-table node: a constructor either opens a restricted cursor on a named table
 * or wraps a subquery's result cursor, then builds field links and a record layout from that
 * cursor's visible fields. ExecuteInputs hands any pushed-down filter to the cursor, so rows read
 * before it ran are unfiltered. Iteration, counts, field values, record IDs, blob reads and index
 * lookups all go straight to the one cursor. GetResultCursor moves that cursor out, and every
 * other member dereferences it, so none may be called afterwards.
 */
#include "engine/sql/ao_table.h"

#include <cassert>

#include "engine/base/abs_exception.h"
#include "engine/sql/database_component.h"
#include "engine/sql/field_value.h"
#include "engine/sql/restricted_table_cursor.h"
#include "engine/sql/sql_params.h"
#include "engine/sql/statement_database.h"
#include "engine/storage/record/field_storage.h"

namespace estampo {

TABSAOTable::TABSAOTable(TABSDatabase& database, const TABSTableReference& ref, bool readOnly)
    : table_name_(ref.TableName),
      alias_(ref.Pseudonym.empty() ? ref.TableName : ref.Pseudonym),
      in_memory_(ref.InMemory),
      read_only_(readOnly) {
  try {
    database_ = &database;
    // A database name on a file table opens a separate statement database held in FDatabase, and
    // database_ is switched to it so the cursor opens there. In-memory tables ignore the name.
    if (!ref.InMemory && !ref.DatabaseName.empty()) {
      FDatabase = std::make_unique<TABSStatementDatabase>(database, ref.DatabaseName, ref.Password,
                                                          "TEMP_DB", true);
      FDatabase->Get().Open();
      database_ = &FDatabase->Get();
    }
    cursor_ = std::make_unique<TABSRestrictedTableCursor>(*database_, table_name_, in_memory_,
                                                          nullptr, read_only_);
  } catch (const std::exception& e) {
    // Any failure while opening, including one from the file database, is rethrown as 10303 with
    // the table name and the original message.
    throw EABSException(10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                        {table_name_, in_memory_ ? 1 : 0, e.what()});
  }
  MakeFieldLinks();
}

TABSAOTable::TABSAOTable(std::unique_ptr<TABSLocalCursor> result, const std::string& alias)
    : table_name_(alias), alias_(alias), cursor_(std::move(result)) {
  MakeFieldLinks();
}

void TABSAOTable::MakeFieldLinks() {
  const TABSFieldDefs& fields = cursor_->VisibleFieldDefs();
  layout_ = std::make_unique<TABSTableRecordLayout>(table_name_, fields, alias_);
  // Each link's FieldNo is the field's position among the visible fields, the same index
  // InternalGetFieldValue uses.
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

namespace {

// Recurses through every child, so qualifiers nested inside functions or subexpressions are
// cleared too, and "t.a" is looked up as "a".
void DropQualifiers(TABSExprNode* node) {
  if (node == nullptr) return;
  if (auto* field = dynamic_cast<TABSExprNodeField*>(node)) field->TableName.clear();
  for (auto& child : node->Children) DropQualifiers(child.get());
}

}  // namespace

bool TABSAOTable::ExecuteInputs() {
  // Recorded before the filter is moved away below, so HasConditions stays true afterwards.
  has_conditions_ = FFilterExpr != nullptr;
  if (FFilterExpr) DropQualifiers(FFilterExpr->Root());
  // A subquery result has no database to reopen on, so the node keeps owning the filter in
  // result_filter_ and the cursor gets only a pointer. A real table is instead reopened with the
  // filter, replacing the cursor from the constructor.
  if (FFilterExpr && database_ == nullptr) {
    result_filter_ = std::move(FFilterExpr);
    cursor_->SetSQLFilter(result_filter_.get());
  } else if (FFilterExpr) {
    // The cursor owns its filter from here on.
    cursor_ = std::make_unique<TABSRestrictedTableCursor>(*database_, table_name_, in_memory_,
                                                          std::move(FFilterExpr), read_only_);
  }
  // A subquery of the filter finds the table's columns under its alias too.
  if (alias_ != table_name_) cursor_->SetTableAlias(alias_);
  return false;
}

const std::uint8_t* TABSAOTable::RowBuffer() { return cursor_->RecordBuffer().data(); }

std::size_t TABSAOTable::RowSize() const { return cursor_->RecordBuffer().size(); }

std::int64_t TABSAOTable::RecordsExamined() const { return cursor_->RecordsExamined(); }

// The ID is copied into current_id_ so the returned pointer outlives the call. It reflects the
// cursor's position at the time of the call.
const TABSPageItemID* TABSAOTable::RecordIDs() {
  current_id_ = cursor_->CurrentRecordID();
  return &current_id_;
}

TABSByteBuffer TABSAOTable::BlobValue(const TABSPageItemID& id, int fieldNo) {
  // The cursor moves only when it stands elsewhere. Such a move changes what RowBuffer shows until
  // the next read.
  if (cursor_->CurrentRecordID() != id) {
    const bool found = cursor_->GotoRecordID(id);
    assert(found);
    (void)found;
  }
  return cursor_->GetBlobValue(fieldNo);
}

const TABSIndexDefs& TABSAOTable::IndexDefs() { return cursor_->TableData().Metadata().FIndexDefs; }

void TABSAOTable::FindIndexEntries(int indexID, const std::vector<TABSVariant>& key,
                                   std::vector<TABSPageItemID>& ids) {
  cursor_->FindKeyRecords(indexID, key, ids);
}

bool TABSAOTable::GotoRecord(const TABSPageItemID& id) { return cursor_->GotoRecordID(id); }

void TABSAOTable::InternalFirst() {
  // The first row is fetched by the same grmNext read as every later one, so eof_ is already true
  // when no row passes.
  cursor_->InternalFirst();
  InternalNext();
}

void TABSAOTable::InternalNext() { eof_ = cursor_->GetRecordBuffer(grmNext) != grrOK; }

std::int64_t TABSAOTable::InternalGetRecordCount() { return cursor_->GetRecordCount(); }

TABSVariant TABSAOTable::InternalGetFieldValue(int fieldNo) {
  const TABSFieldDef& field = cursor_->VisibleFieldDefs()[static_cast<std::size_t>(fieldNo)];
  const TABSByteBuffer& buffer = cursor_->RecordBuffer();
  // A null blob gives a typed null variant without fetching stored bytes. Other types are decoded
  // from the record buffer itself.
  if (IsBlobType(field.FBaseFieldType)) {
    if (TABSRecordFormat::IsNull(buffer, fieldNo)) return TABSVariant(field.FBaseFieldType);
    return BlobFieldValue(field, cursor_->GetBlobValue(fieldNo));
  }
  return ReadFieldValue(buffer, fieldNo, field);
}

std::unique_ptr<TABSCursor> TABSAOTable::GetResultCursor() { return std::move(cursor_); }

}  // namespace estampo
