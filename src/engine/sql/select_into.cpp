#include "engine/sql/select_into.h"

#include <exception>

#include "engine/base/abs_exception.h"
#include "engine/base/field_types.h"
#include "engine/sql/database_component.h"
#include "engine/sql/local_cursor.h"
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
TABSFieldDefs TargetFieldDefs(const TABSQueryRows& rows) {
  TABSFieldDefs fields = ResultFieldDefs(rows);
  for (TABSFieldDef& field : fields)
    if (IsAutoincType(field.FAdvancedFieldType))
      field = MakeFieldDef(field.FName, AdvancedTypeOfBase(field.FBaseFieldType));
  return fields;
}

void CopyRows(TABSTable& target, const TABSQueryRows& rows) {
  target.Open();
  for (const TABSValueRow& row : rows.Rows) {
    target.Append();
    for (std::size_t i = 0; i < row.size(); ++i)
      target.Fields(static_cast<int>(i)).SetAsVariant(row[i]);
    target.Post();
  }
  target.Close();
}

}  // namespace

TABSSelectResult StoreSelectInto(TABSDatabase& database, const TABSSQLUnion& query,
                                 const TABSQueryRows& rows, bool queryInMemory) {
  const bool inMemory = query.IntoMemory || queryInMemory;
  TABSStatementDatabase targetDatabase(database, inMemory ? std::string() : query.IntoDatabase, "",
                                       "ExternalDb", false);
  TABSTable target;
  target.DatabaseName = targetDatabase.Get().DatabaseName();
  target.SessionName = targetDatabase.Get().SessionName();
  target.TableName = query.IntoTable;
  target.InMemory = inMemory;
  try {
    if (target.Exists())
      throw EABSException(30395, "Cannot create table. Table '%s' already exists",
                          {query.IntoTable});
    target.CreateTable(TargetFieldDefs(rows));
  } catch (const std::exception& e) {
    RaiseImportFailed(e.what());
  }
  try {
    CopyRows(target, rows);
  } catch (const std::exception& e) {
    target.Close();
    try {
      target.DeleteTable();
    } catch (const std::exception&) {
      // The copy's own failure is what the statement reports.
    }
    RaiseImportFailed(e.what());
  }
  if (targetDatabase.IsExternal()) return {OpenResultCursor(MaterializeRows(rows)), true};
  return {std::make_unique<TABSLocalCursor>(database, query.IntoTable, false, false, inMemory),
          database.ReadOnly && !inMemory};
}

}  // namespace estampo
