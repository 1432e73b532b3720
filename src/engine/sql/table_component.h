// TABSTable: a dataset over one stored table of its database, read in natural order. Besides the
// dataset operations it creates, empties and deletes its table; those open the database
// component through the session for the time of the call.
#pragma once

#include <string>

#include "engine/sql/dataset.h"
#include "engine/storage/table_defs.h"

namespace estampo {

class TABSLocalCursor;

class TABSTable : public TABSDataSet {
 public:
  ~TABSTable() override { Close(); }

  std::string TableName;
  // Open the table for this dataset only.
  bool Exclusive = false;

  bool Exists();
  // Raises the storage's errors (an existing table: 30395).
  void CreateTable(TABSFieldDefs fieldDefs, TABSIndexDefs indexDefs = {},
                   TABSConstraintDefs constraintDefs = {});
  // Refused while the table is open (20017).
  void DeleteTable();
  void EmptyTable();

 protected:
  std::unique_ptr<TABSCursor> CreateCursor(TABSDatabase& database) override;

 private:
  template <class Action>
  auto WithDatabase(Action action);
};

}  // namespace estampo
