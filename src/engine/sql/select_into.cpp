/*
 * Carries out the storing step of SELECT ... INTO. It creates the target table from the result's
 * visible columns, copies the rows through a dataset over the result cursor, and answers the
 * cursor the statement returns. When the query already wrote the rows, only a cursor on the target
 * is needed. Creation and copy failures are rethrown as the import error.
 */
#include "engine/sql/select_into.h"

#include <exception>

#include "engine/base/abs_exception.h"
#include "engine/base/field_types.h"
#include "engine/sql/database_component.h"
#include "engine/sql/field_value.h"
#include "engine/sql/local_cursor.h"
#include "engine/sql/result_dataset.h"
#include "engine/sql/sql_type_names.h"
#include "engine/sql/sql_union.h"
#include "engine/sql/statement_database.h"
#include "engine/sql/table_component.h"

namespace estampo {

namespace {

constexpr int kImportFailed = 10403;

[[noreturn]] void RaiseImportFailed(const std::string& reason) {
  throw EABSException(kImportFailed, "Error importing table. Cannot copy data due to error: %s\r\n",
                      {reason});
}

// The columns of the new table: the result's, autoincrement ones made plain so that they keep
// the values read.
TABSFieldDefs TargetFieldDefs(const TABSFieldDefs& result) {
  TABSFieldDefs fields;
  for (const TABSFieldDef& field : result)
    fields.push_back(IsAutoincType(field.FAdvancedFieldType)
                         ? MakeFieldDef(field.FName, AdvancedTypeOfBase(field.FBaseFieldType))
                         : MakeFieldDef(field.FName, field.FAdvancedFieldType, field.FFieldSize));
  return fields;
}

// Each result row becomes one appended and posted row, with fields set by position, so the
// target's columns must follow the result's order, as TargetFieldDefs keeps it.
void CopyRows(TABSTable& target, TABSDataSet& result) {
  target.Open();
  for (result.First(); !result.Eof(); result.Next()) {
    target.Append();
    for (int i = 0; i < result.FieldCount(); ++i)
      target.Fields(i).SetAsVariant(result.Fields(i).AsVariant());
    target.Post();
  }
  target.Close();
}

}  // namespace

TABSSelectResult StoreSelectInto(TABSDatabase& database, const TABSSQLUnion& query,
                                 TABSSelectResult selected, bool queryInMemory) {
  const bool inMemory = query.IntoMemory || queryInMemory;
  // The query already filled the table, so only a cursor on it is opened.
  if (selected.StoredInto)
    return {std::make_unique<TABSLocalCursor>(database, query.IntoTable, false, false, true),
            false};
  std::unique_ptr<TABSCursor> result = std::move(selected.Cursor);
  TABSStatementDatabase targetDatabase(database, inMemory ? std::string() : query.IntoDatabase, "",
                                       "ExternalDb", false);
  TABSTable target;
  target.DatabaseName = targetDatabase.Get().DatabaseName();
  target.SessionName = targetDatabase.Get().SessionName();
  target.TableName = query.IntoTable;
  target.InMemory = inMemory;
  try {
    // The existence check sits inside the try, so a taken name also fails as the import error.
    if (target.Exists())
      throw EABSException(30395, "Cannot create table. Table '%s' already exists",
                          {query.IntoTable});
    target.CreateTable(TargetFieldDefs(result->VisibleFieldDefs()));
  } catch (const std::exception& e) {
    RaiseImportFailed(e.what());
  }
  TABSResultDataSet source(database, std::move(result));
  try {
    CopyRows(target, source);
  } catch (const std::exception& e) {
    target.Close();
    try {
      target.DeleteTable();
    } catch (const std::exception&) {
      // The copy's own failure is what the statement reports.
    }
    RaiseImportFailed(e.what());
  }
  // The source dataset still holds the result cursor here; TakeCursor gets it back at its first
  // row.
  if (targetDatabase.IsExternal()) return {source.TakeCursor(), true};
  // The flag is set only for a target outside memory in a read-only database.
  return {std::make_unique<TABSLocalCursor>(database, query.IntoTable, false, false, inMemory),
          database.ReadOnly && !inMemory};
}

}  // namespace estampo
