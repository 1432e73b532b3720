// TABSResultDataSet: a dataset over a statement's result cursor (what GetResultDataset of the
// root access object answers). It opens on the query's database component and reads the cursor
// it was given, so navigation, fields, bookmarks and blob streams work as on any dataset; editing
// follows the cursor: a materialized result is read-only, a live table's cursor is editable.
//
// The cursor is handed over once: after Close (or TakeCursor) the dataset has nothing to read,
// and opening it again raises "Error creating table handle" (20001).
#pragma once

#include <memory>

#include "engine/sql/dataset.h"

namespace estampo {

class TABSResultDataSet : public TABSDataSet {
 public:
  // `database` must be connected; the dataset is opened on it at once.
  TABSResultDataSet(TABSDatabase& database, std::unique_ptr<TABSCursor> cursor);
  ~TABSResultDataSet() override { Close(); }

  // Closes the dataset and gives the cursor back (at its first row), for a caller that goes on
  // reading the result through it.
  std::unique_ptr<TABSCursor> TakeCursor();

 protected:
  std::unique_ptr<TABSCursor> CreateCursor(TABSDatabase& database) override;

 private:
  std::unique_ptr<TABSCursor> cursor_;
};

}  // namespace estampo
