// TABSTable: a dataset over one stored table of its database, read in natural order. Besides the
// dataset operations it creates, empties and deletes its table; those open the database
// component through the session for the time of the call.
#pragma once

#include <string>
#include <vector>

#include "engine/sql/dataset.h"
#include "engine/storage/record/table_defs.h"

namespace estampo {

class TABSLocalCursor;

class TABSTable : public TABSDataSet {
 public:
  ~TABSTable() override { Close(); }

  std::string TableName;
  // Open the table for this dataset only.
  bool Exclusive = false;
  // The index FindKey searches (by name, ignoring case).
  std::string IndexName;

  // Moves to the first record of the view, in natural order, whose leading columns of the
  // IndexName index equal the values; answers false and stays when there is none. Raises 20258
  // without IndexName and "Cannot find index %s" for an unknown one.
  bool FindKey(const std::vector<TABSVariant>& keyValues);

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
