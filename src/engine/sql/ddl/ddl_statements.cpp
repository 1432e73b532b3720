/*
 * Carries out a data-definition command by matching its concrete type with dynamic_cast and
 * running it through a TABSTable set up for the statement's database. Table statements and index
 * statements each open a TABSStatementDatabase for the length of the call and hand its database to
 * a runner. CREATE TABLE and ALTER TABLE first fill the table component's definition lists from
 * the statement (ApplySQLFieldDef, AdvIndexDefOf), then have the component create or restructure
 * the table. Most runners' errors are raised again under a statement-specific code by Wrapped.
 */
#include "engine/sql/ddl/ddl_statements.h"

#include <functional>
#include <memory>

#include "engine/base/abs_exception.h"
#include "engine/sql/database_component.h"
#include "engine/sql/ddl/table_restructure.h"
#include "engine/sql/ddl_index.h"
#include "engine/sql/ddl_table.h"
#include "engine/sql/statement_database.h"
#include "engine/sql/table_component.h"

namespace estampo {

namespace {

// The component is only configured here, not opened; each runner decides whether to open it, and
// the unique_ptr frees it when the statement ends.
std::unique_ptr<TABSTable> StatementTable(TABSDatabase& database, const std::string& tableName,
                                          bool inMemory = false) {
  auto table = std::make_unique<TABSTable>();
  table->DatabaseName = database.DatabaseName();
  table->SessionName = database.SessionName();
  table->TableName = tableName;
  table->InMemory = inMemory;
  return table;
}

// Runs `action`, raising its errors as `code` with `format` around the inner message.
void Wrapped(int code, const char* format, const std::function<void()>& action) {
  // Any exception derived from std::exception is raised again as `code`, with its what() text as
  // the '%s' argument; exceptions of other types pass through unchanged.
  try {
    action();
  } catch (const std::exception& e) {
    throw EABSException(code, format, {std::string(e.what())});
  }
}

// A failing existence check counts as a missing table, so CREATE TABLE goes on and any real fault
// comes out of CreateTable under 30248.
bool ExistsQuietly(TABSTable& table) {
  try {
    return table.Exists();
  } catch (const std::exception&) {
    return false;
  }
}

void RunCreateTable(TABSDatabase& database, TABSDDLCreateTable& create) {
  const auto table = StatementTable(database, create.TableName, create.IntoMemory);
  if (ExistsQuietly(*table)) {
    if (create.FCreateIfNotExists) return;
    throw EABSException(30247, "Cannot create table. Table '%s' already exists",
                        {create.TableName});
  }
  // Columns are added in statement order, which becomes the table's column order; each
  // ApplySQLFieldDef writes into the reference AddFieldDef has just returned, before the list
  // changes again.
  for (const auto& sql : create.SQLFieldDefs.List)
    ApplySQLFieldDef(*sql, table->AdvFieldDefs.AddFieldDef());
  for (const TSQLIndexDef& index : create.Indexes)
    table->AdvIndexDefs.List.push_back(AdvIndexDefOf(index));
  Wrapped(30248, "Error creating table: '%s'", [&] { table->CreateTable(); });
}

void RunDropTable(TABSDatabase& database, TABSDDLDropTable& drop) {
  const auto table = StatementTable(database, drop.TableName, drop.IntoMemory);
  Wrapped(30250, "Error dropping table: '%s'", [&] {
    // Checking inside Wrapped makes a missing table a silent no-op, while a failing check or
    // delete is reported as 30250.
    if (table->Exists()) table->DeleteTable();
  });
}

void RunTruncate(TABSDatabase& database, TABSDDLTruncateTable& truncate) {
  const auto table = StatementTable(database, truncate.TableName, truncate.IntoMemory);
  Wrapped(30491, "Error truncating table: '%s'", [&] { table->EmptyTable(); });
}

void AddColumns(TABSDDLAlterTable& alter, TABSTable& table) {
  for (const auto& sql : alter.SQLFieldDefs.List) {
    // The lookup ignores case, so ADD of 'name' clashes with an existing 'Name'; with IF NOT
    // EXISTS the clashing column is skipped and the remaining ones are still added.
    if (table.RestructureFieldDefs.Find(sql->FieldName)) {
      if (sql->CreateIfNotExists) continue;
      throw EABSException(30351, "A field with the name '%s' already exists", {sql->FieldName});
    }
    ApplySQLFieldDef(*sql, table.RestructureFieldDefs.AddFieldDef());
  }
}

void ModifyColumns(TABSDDLAlterTable& alter, TABSTable& table) {
  for (const auto& sql : alter.SQLFieldDefs.List) {
    TABSAdvFieldDef* def = table.RestructureFieldDefs.Find(sql->FieldName);
    if (def == nullptr) throw EABSException(30259, "Field '%s' not found", {sql->FieldName});
    // Only the attributes the statement gave are overwritten, and the column keeps its object ID,
    // so the restructure carries its values across.
    ApplySQLFieldDef(*sql, *def);
  }
}

void Alter(TABSDatabase& database, TABSDDLAlterTable& alter) {
  const auto table = StatementTable(database, alter.TableName, alter.IntoMemory);
  // Opening exclusively before loading the definitions fails while others hold the table; the
  // component is closed again before the rename or restructure below.
  table->Exclusive = true;
  table->Open();
  table->LoadRestructureDefs();
  table->Close();
  switch (alter.AlterType) {
    // Renames return at once: they skip the index additions and the restructure below.
    case atRenameColumn:
      for (std::size_t i = 0; i < alter.RenameColumnOldNamesList.size(); ++i)
        table->RenameField(alter.RenameColumnOldNamesList[i], alter.RenameColumnNewNamesList[i]);
      return;
    case atRenameTable:
      table->RenameTable(alter.NewTableName);
      return;
    case atAdd:
      AddColumns(alter, *table);
      break;
    case atModify:
      ModifyColumns(alter, *table);
      break;
    case atDrop:
      for (const std::string& name : alter.DropColumnNamesList)
        table->RestructureFieldDefs.DeleteFieldDef(name);
      break;
  }
  // Indexes written in the ALTER statement are appended to the loaded ones for ADD, MODIFY and
  // DROP alike.
  for (const TSQLIndexDef& index : alter.Indexes)
    table->RestructureIndexDefs.List.push_back(AdvIndexDefOf(index));
  std::string log;
  // A false result carries the reason in `log`, raised as 30347; ExecuteDDLStatement then wraps
  // that in 30265.
  if (!table->RestructureTable(log)) RaiseRestructureError(log);
}

void RunCreateIndex(TABSDatabase& database, TABSDDLCreateIndex& create) {
  std::string fields, caseIns, desc;
  for (const TABSIndexField& field : create.ABSIndexFields) {
    // Builds ';'-separated lists: for columns A (NOCASE) and B (DESC) this gives fields "A;B",
    // caseIns "A" and desc "B".
    fields += (fields.empty() ? "" : ";") + field.FieldName;
    if (field.nocase) caseIns += (caseIns.empty() ? "" : ";") + field.FieldName;
    if (field.desc) desc += (desc.empty() ? "" : ";") + field.FieldName;
  }
  StatementTable(database, create.TableName, create.InMemory)
      ->AddIndex(create.IndexName, fields, caseIns, desc, create.Unique ? ixUnique : 0);
}

}  // namespace

bool ExecuteDDLStatement(TABSDatabase& queryDatabase, TABSSQLCommand& command) {
  // Table statements are matched through their common base first; a subtype that none of the four
  // branches knows returns false after its database has already been opened.
  if (auto* table = dynamic_cast<TABSDDLTableManipulation*>(&command)) {
    TABSStatementDatabase database(queryDatabase, table->DatabaseName, table->Password,
                                   "ExternalDb", false);
    if (auto* create = dynamic_cast<TABSDDLCreateTable*>(table)) {
      RunCreateTable(database.Get(), *create);
    } else if (auto* drop = dynamic_cast<TABSDDLDropTable*>(table)) {
      RunDropTable(database.Get(), *drop);
    } else if (auto* truncate = dynamic_cast<TABSDDLTruncateTable*>(table)) {
      RunTruncate(database.Get(), *truncate);
    } else if (auto* alter = dynamic_cast<TABSDDLAlterTable*>(table)) {
      Wrapped(30265, "Error altering table: '%s'", [&] { Alter(database.Get(), *alter); });
    } else {
      return false;
    }
  } else if (auto* index = dynamic_cast<TABSDDLCreateIndex*>(&command)) {
    // Index statements name their database through DatabaseFileName and open it with different
    // arguments from table statements.
    TABSStatementDatabase database(queryDatabase, index->DatabaseFileName, index->Password,
                                   "TEMP_DB", true);
    RunCreateIndex(database.Get(), *index);
  } else if (auto* dropIndex = dynamic_cast<TABSDDLDropIndex*>(&command)) {
    TABSStatementDatabase database(queryDatabase, dropIndex->DatabaseFileName, dropIndex->Password,
                                   "TEMP_DB", true);
    StatementTable(database.Get(), dropIndex->TableName, dropIndex->InMemory)
        ->DeleteIndex(dropIndex->IndexName);
  } else {
    return false;
  }
  return true;
}

}  // namespace estampo
