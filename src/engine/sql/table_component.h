// TABSTable: a dataset over one stored table of its database, read in natural order. Besides the
// dataset operations it creates, empties, deletes, renames and restructures its table and adds
// and removes indexes; those open the database component through the session for the time of the
// call and, but for EmptyTable, are refused inside a transaction ("Cannot perform '%s' operation
// on a database in a transaction": CreateTable 20182, DeleteTable 20183, RenameTable 20181,
// RenameField 20179, AddIndex 20175, DeleteIndex 20177, RestructureTable 20180).
//
// With InMemory set the table is one of the "MEMORY" store, reached through the session's
// component of that name whatever DatabaseName says. Such a table can be created, read, changed,
// emptied and deleted; renaming it and changing its columns or indexes are refused ("Cannot
// perform this operation on a memory database").
#pragma once

#include <string>
#include <vector>

#include "engine/sql/dataset.h"
#include "engine/sql/ddl/adv_defs.h"
#include "engine/sql/ddl/table_restructure.h"
#include "engine/storage/record/table_defs.h"

namespace estampo {

class TABSLocalCursor;

class TABSTable : public TABSDataSet {
 public:
  ~TABSTable() override { CloseWithoutReport(); }

  std::string TableName;
  bool InMemory = false;
  // Open the table for this dataset only.
  bool Exclusive = false;
  // The index of FindKey and ranges (by name, ignoring case); the table still reads in
  // natural order.
  std::string IndexName;

  // Moves to the first record of the view, in natural order, whose leading columns of the
  // IndexName index equal the values; answers false and stays when there is none. Raises 20258
  // without IndexName and "Cannot find index %s" for an unknown one.
  bool FindKey(const std::vector<TABSVariant>& keyValues);
  // Shows only the records whose IndexName key lies between the values (inclusive unless said
  // exclusive); each list binds as many leading columns as it has values, an empty one does not
  // bound. The count stays exact.
  void SetRange(const std::vector<TABSVariant>& startValues,
                const std::vector<TABSVariant>& endValues, bool startExclusive = false,
                bool endExclusive = false);
  void CancelRange();

  // The definition of a table to create (CreateTable()).
  TABSAdvFieldDefs AdvFieldDefs;
  TABSAdvIndexDefs AdvIndexDefs;
  // The definition being edited: LoadRestructureDefs fills them from the open table's stored
  // definition, RestructureTable builds the table again from them.
  TABSAdvFieldDefs RestructureFieldDefs;
  TABSAdvIndexDefs RestructureIndexDefs;

  bool Exists();
  // Creates the table from AdvFieldDefs and AdvIndexDefs (checks and normalisation of
  // ddl/table_definition.h). Raises "Missing TableName property" without a table name.
  void CreateTable();
  // Raises the storage's errors (an existing table: 30395).
  void CreateTable(TABSFieldDefs fieldDefs, TABSIndexDefs indexDefs = {},
                   TABSConstraintDefs constraintDefs = {});
  // Refused while the table is open (20017).
  void DeleteTable();
  void EmptyTable();
  // Requires the dataset closed; the component then names the table by its new name.
  void RenameTable(const std::string& newTableName);
  // Holds the table exclusively for the rename.
  void RenameField(const std::string& fieldName, const std::string& newFieldName);
  // Adds an index filled with every record. The lists are column-name lists; options are
  // TABSIndexOption flags. Raises "Invalid index name '%s'" (20046), "Cannot find index field
  // '%s'" (20047 for no column, 20050 for an unknown one) and, when another user holds the table,
  // "Cannot access table '%s' in exclusive mode. Table is open by another user" (20228).
  void AddIndex(const std::string& name, const std::string& fields,
                const std::string& caseInsFields = "", const std::string& descFields = "",
                std::uint8_t options = 0);
  // Raises "Index not found" for a name the table lacks.
  void DeleteIndex(const std::string& name);
  // Requires the dataset open. Autoincrement columns start from the table's last value.
  void LoadRestructureDefs();
  // Builds the table again from RestructureFieldDefs and RestructureIndexDefs, keeping its rows
  // (ddl/table_restructure.h); false with the reasons in `log` when it could not.
  bool RestructureTable(std::string& log);
  // Told the share of the rows RestructureTable has copied (0..99); clearing Continue stops it.
  TRestructureProgressEvent OnRestructureProgress;

 protected:
  std::unique_ptr<TABSCursor> CreateCursor(TABSDatabase& database) override;
  const std::string& OpenedDatabaseName() const override;

 private:
  template <class Action>
  auto WithDatabase(Action action);
  // The open cursor, on the index IndexName names.
  TABSLocalCursor& IndexedCursor();
};

}  // namespace estampo
