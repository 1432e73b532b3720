// TABSRestrictedTableCursor: a table cursor restricted by a WHERE condition it owns (may be
// null), installed as the cursor's SQL filter: the live result of a SELECT, the rows an UPDATE or
// DELETE changes, and the base table of an access-object tree.
#pragma once

#include <memory>
#include <string>

#include "engine/sql/local_cursor.h"

namespace estampo {

class TABSRestrictedTableCursor : public TABSLocalCursor {
 public:
  TABSRestrictedTableCursor(TABSDatabase& database, const std::string& table, bool inMemory,
                            std::unique_ptr<TABSExpression> where, bool readOnly)
      : TABSLocalCursor(database, table, false, readOnly, inMemory), where_(std::move(where)) {
    if (where_) SetSQLFilter(where_.get());
  }
  ~TABSRestrictedTableCursor() override {
    if (where_) SetSQLFilter(nullptr);
  }

 private:
  std::unique_ptr<TABSExpression> where_;
};

}  // namespace estampo
