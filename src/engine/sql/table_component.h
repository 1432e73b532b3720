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
  // The open cursor, on the index IndexName names.
  TABSLocalCursor& IndexedCursor();
};

}  // namespace estampo
