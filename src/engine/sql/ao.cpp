/*
 * Runs a query operator and, once executed, serves its rows from a result table rather than from
 * the operator. Before materializing, navigation and field reads go to the operator's own
 * InternalFirst, InternalNext, InternalGetEof and InternalGetFieldValue. Execute runs the inputs,
 * and when that returns true, Materialize copies the visible columns of the rows inside the
 * first-row/top-row window into a result table. It then rewrites that table through Reorder for
 * DISTINCT and for the result ordering. FResultCursor then serves the rows until GetResultCursor
 * hands the table away and returns to the unmaterialized state.
 */
#include "engine/sql/ao.h"

#include <algorithm>
#include <cassert>

#include "engine/base/abs_exception.h"
#include "engine/sql/field_value.h"
#include "engine/sql/local_cursor.h"
#include "engine/sql/query_rows.h"
#include "engine/sql/result_dataset.h"
#include "engine/sql/result_table.h"

namespace estampo {

TABSAO::~TABSAO() = default;

const TABSFieldDefs& TABSAO::ResultFields() const {
  assert(FIsMaterialized);
  return FResultCursor->VisibleFieldDefs();
}

// Materialize leaves FResultEof true, so First must be called before rows are read; the grmNext
// read fetches the first row and FResultEof records whether there was one.
void TABSAO::First() {
  if (!FIsMaterialized) return InternalFirst();
  FResultCursor->InternalFirst();
  FResultEof = FResultCursor->GetRecordBuffer(grmNext) != grrOK;
}

void TABSAO::Next() {
  if (!FIsMaterialized) return InternalNext();
  FResultEof = FResultCursor->GetRecordBuffer(grmNext) != grrOK;
}

bool TABSAO::GetEof() { return FIsMaterialized ? FResultEof : InternalGetEof(); }

std::int64_t TABSAO::GetRecordCount() {
  return FIsMaterialized ? FResultCursor->GetRecordCount() : InternalGetRecordCount();
}

TABSVariant TABSAO::GetFieldValue(int fieldNo, bool accessToHidden) {
  // at() throws for a field number outside the links.
  const TABSFieldLink& link = FFieldLinks.at(static_cast<std::size_t>(fieldNo));
  if (link.IsHidden && !accessToHidden)
    throw EABSException(10312,
                        "Cannot access hidden field: table name = %s, field name = %s, display "
                        "name = %s, FieldNo = %d",
                        {link.FieldType.FName, link.FieldName, link.DisplayName, fieldNo});
  if (!FIsMaterialized) return InternalGetFieldValue(fieldNo);
  // A hidden field never reaches this point; a materialized result has no column for it, even when
  // accessToHidden is set.
  assert(!link.IsHidden);
  // The result holds the visible columns only.
  int column = 0;
  // Counts the visible links before fieldNo: with links visible, hidden, visible, field 2 reads
  // column 1.
  for (int i = 0; i < fieldNo; ++i)
    column += FFieldLinks[static_cast<std::size_t>(i)].IsHidden ? 0 : 1;
  return CursorFieldValue(*FResultCursor, column);
}

void TABSAO::SetFilter(std::unique_ptr<TABSExpression> filter) {
  // A missing filter, or one without a root, is ignored.
  if (!filter || !filter->Root()) return;
  if (!FFilterExpr) {
    FFilterExpr = std::move(filter);
    return;
  }
  // Later filters are joined to the current one under a single flat AND: filter a, then b AND c,
  // gives AND(a, b, c) rather than nested ANDs.
  std::unique_ptr<TABSExprNode> all = FFilterExpr->ReleaseRoot();
  if (all->Operator != doAND) {
    auto both = std::make_unique<TABSExprNodeBoolean>(doAND);
    both->Children.push_back(std::move(all));
    all = std::move(both);
  }
  std::unique_ptr<TABSExprNode> more = filter->ReleaseRoot();
  if (more->Operator == doAND)
    for (auto& child : more->Children) all->Children.push_back(std::move(child));
  else
    all->Children.push_back(std::move(more));
  FFilterExpr = std::make_unique<TABSExpression>(std::move(all));
}

void TABSAO::SetTopRowCount(int firstRowNo, int topRowCount) {
  FFirstRowNo = firstRowNo;
  FTopRowCount = topRowCount;
}

void TABSAO::Execute(bool /*isRootAO*/) {
  // When ExecuteInputs returns false, nothing is materialized.
  if (ExecuteInputs()) Materialize();
}

std::unique_ptr<TABSCursor> TABSAO::GetResultCursor() {
  assert(FIsMaterialized);
  // The cursor is released before the table is handed over. The AO then falls back to its Internal
  // methods, and ResultFields no longer holds.
  FResultCursor.reset();
  FIsMaterialized = false;
  return OpenResultCursor(std::move(FResultTable));
}

std::unique_ptr<TABSResultDataSet> TABSAO::GetResultDataset(TABSDatabase& database) {
  return std::make_unique<TABSResultDataSet>(database, GetResultCursor());
}

TABSFieldDefs TABSAO::ResultFieldDefs() {
  // Visible columns declared bftUnknown take their definitions from the values actually produced.
  // When any exists, the input is run through once here just to observe them, and Materialize then
  // runs it again from InternalFirst.
  std::vector<TABSComputedColumn> computed(FFieldLinks.size());
  bool anyComputed = false;
  for (const TABSFieldLink& link : FFieldLinks)
    anyComputed = anyComputed || (!link.IsHidden && link.FieldType.FBaseFieldType == bftUnknown);
  if (anyComputed)
    for (InternalFirst(); !InternalGetEof(); InternalNext())
      for (std::size_t i = 0; i < FFieldLinks.size(); ++i)
        if (!FFieldLinks[i].IsHidden && FFieldLinks[i].FieldType.FBaseFieldType == bftUnknown)
          computed[i].See(InternalGetFieldValue(static_cast<int>(i)));
  TABSFieldDefs fields;
  for (std::size_t i = 0; i < FFieldLinks.size(); ++i) {
    const TABSFieldLink& link = FFieldLinks[i];
    if (link.IsHidden) continue;
    const TABSFieldDef& def = link.FieldType;
    fields.push_back(def.FBaseFieldType == bftUnknown
                         ? computed[i].Def(link.FieldName)
                         : MakeFieldDef(link.FieldName, def.FAdvancedFieldType, def.FFieldSize));
  }
  return fields;
}

std::shared_ptr<TABSResultTable> TABSAO::NewResultTable(TABSFieldDefs fields, bool lastPass) const {
  // Only the final pass creates the named table; earlier passes get an unnamed table that is
  // configured by FDisableTempFiles.
  if (lastPass && !FResultTableName.empty())
    return std::make_shared<TABSResultTable>(FResultTableName, std::move(fields));
  return std::make_shared<TABSResultTable>(std::move(fields), FDisableTempFiles);
}

void TABSAO::Materialize() {
  const TABSFieldDefs fields = ResultFieldDefs();
  const bool ordered = !FResultIndexFields.empty();
  // The first table is the final one only when no DISTINCT or ordering pass will replace it.
  FResultTable = NewResultTable(fields, !FDistinctApplied && !ordered);
  std::vector<TABSVariant> values(fields.size());
  std::int64_t rowNo = 0;
  std::int64_t kept = 0;
  for (InternalFirst(); !InternalGetEof(); InternalNext()) {
    // Row numbers start at 1: FFirstRowNo 3 with FTopRowCount 2 keeps rows 3 and 4. FFirstRowNo 1
    // or less skips nothing, and a negative FTopRowCount keeps every row. The window is taken in
    // input order, before the DISTINCT and ordering passes below.
    if (++rowNo < FFirstRowNo) continue;
    if (FTopRowCount >= 0 && kept >= FTopRowCount) break;
    std::size_t column = 0;
    for (std::size_t i = 0; i < FFieldLinks.size(); ++i)
      if (!FFieldLinks[i].IsHidden) values[column++] = InternalGetFieldValue(static_cast<int>(i));
    FResultTable->AppendRow(values);
    ++kept;
  }
  if (FDistinctApplied) {
    std::vector<TSortColumn> every;
    for (std::size_t i = 0; i < fields.size(); ++i) every.push_back({static_cast<int>(i), false});
    // DISTINCT sorts on every column so that equal rows become adjacent; it is the last pass only
    // when no ordering follows.
    Reorder(every, true, !ordered);
  }
  if (ordered) Reorder(FResultIndexFields, false, true);
  if (!FResultTableName.empty()) FResultTable->Keep();
  FResultCursor = OpenResultCursor(FResultTable);
  FIsMaterialized = true;
  // Stays true until First reads the first row.
  FResultEof = true;
}

void TABSAO::Reorder(const std::vector<TSortColumn>& columns, bool distinct, bool lastPass) {
  TABSResultTable& source = *FResultTable;
  const TABSFieldDefs fields = source.Fields();
  std::vector<TABSIndexColumn> indexColumns;
  for (const TSortColumn& column : columns) {
    const TABSFieldDef& field = fields.at(static_cast<std::size_t>(column.FieldNo));
    // Any blob sort column sends the whole pass to ReorderByValues, which sorts values in memory
    // instead of walking an index.
    if (IsBlobType(field.FBaseFieldType)) return ReorderByValues(columns, distinct, lastPass);
    indexColumns.push_back({field.FName, column.Descending, false, 0});
  }
  std::shared_ptr<TABSResultTable> target = NewResultTable(fields, lastPass);
  std::vector<TABSByteBuffer> blobs(fields.size());
  std::vector<TABSVariant> previous, current(fields.size());
  // Rows arrive in index order, so DISTINCT only compares each row with the one before it and
  // skips a row equal to it on every field.
  ForEachRowInIndexOrder(source, indexColumns, [&](TABSLocalCursor& reader) {
    const TABSByteBuffer& buffer = reader.RecordBuffer();
    if (distinct) {
      for (std::size_t i = 0; i < fields.size(); ++i)
        current[i] = ReadFieldValue(buffer, static_cast<int>(i), fields[i]);
      if (!previous.empty() && std::equal(current.begin(), current.end(), previous.begin(),
                                          [](const TABSVariant& a, const TABSVariant& b) {
                                            return CompareValues(a, b) == 0;
                                          }))
        return;
      previous = current;
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (IsBlobType(fields[i].FBaseFieldType)) blobs[i] = reader.GetBlobValue(static_cast<int>(i));
    target->AppendRecord(buffer, blobs);
  });
  FResultTable = std::move(target);
}

void TABSAO::ReorderByValues(const std::vector<TSortColumn>& columns, bool distinct,
                             bool lastPass) {
  const TABSFieldDefs fields = FResultTable->Fields();
  std::vector<std::vector<TABSVariant>> rows;
  {
    std::unique_ptr<TABSCursor> reader = OpenResultCursor(FResultTable);
    reader->InternalFirst();
    while (reader->GetRecordBuffer(grmNext) == grrOK) {
      std::vector<TABSVariant> row;
      for (std::size_t i = 0; i < fields.size(); ++i)
        row.push_back(CursorFieldValue(*reader, static_cast<int>(i)));
      rows.push_back(std::move(row));
    }
  }
  const auto compare = [&](const std::vector<TABSVariant>& a, const std::vector<TABSVariant>& b) {
    for (const TSortColumn& column : columns) {
      const std::size_t no = static_cast<std::size_t>(column.FieldNo);
      // Columns are compared in the given order; the first difference decides, negated for
      // descending columns.
      if (const int c = CompareValues(a[no], b[no]); c != 0) return column.Descending ? -c : c;
    }
    return 0;
  };
  // stable_sort keeps the input order of rows that compare equal.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const auto& a, const auto& b) { return compare(a, b) < 0; });
  std::shared_ptr<TABSResultTable> target = NewResultTable(fields, lastPass);
  // Points into rows, which is not modified during the loop.
  const std::vector<TABSVariant>* previous = nullptr;
  for (const std::vector<TABSVariant>& row : rows) {
    // Duplicates are adjacent after sorting, so skipping rows equal to the last kept row removes
    // them. Equality covers only the sort columns, which in the DISTINCT pass are all columns.
    if (distinct && previous && compare(*previous, row) == 0) continue;
    target->AppendRow(row);
    previous = &row;
  }
  FResultTable = std::move(target);
}

}  // namespace estampo
