/*
 * Wraps a handed-over result cursor in a dataset. The constructor opens it, CreateCursor yields
 * the cursor once, and TakeCursor releases it rewound.
 */
#include "engine/sql/result_dataset.h"

#include <cassert>

#include "engine/sql/database_component.h"

namespace estampo {

TABSResultDataSet::TABSResultDataSet(TABSDatabase& database, std::unique_ptr<TABSCursor> cursor)
    : cursor_(std::move(cursor)) {
  assert(cursor_);
  DatabaseName = database.DatabaseName();
  SessionName = database.SessionName();
  Open();
}

std::unique_ptr<TABSCursor> TABSResultDataSet::CreateCursor(TABSDatabase& /*database*/) {
  // Moving out leaves cursor_ empty, so any later open receives a null cursor.
  return std::move(cursor_);
}

std::unique_ptr<TABSCursor> TABSResultDataSet::TakeCursor() {
  std::unique_ptr<TABSCursor> cursor = ReleaseCursor();
  if (cursor) cursor->InternalFirst();
  return cursor;
}

}  // namespace estampo
