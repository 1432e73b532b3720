/*
 * Parses the three transaction statements. Each Parse first consumes the statement's leading
 * keyword.
 */
#include "engine/sql/sql_transaction.h"

#include "engine/base/abs_exception.h"

namespace estampo {

void TABSSQLStartTransaction::Parse() {
  cursor_.Take();
  if (cursor_.AtEnd()) throw EABSException(30457, "Blank SQL command");
  // START must be followed by TRANSACTION.
  if (!cursor_.TakeKeyword(rwTRANSACTION)) cursor_.RaiseTokenExpected(30460, "TRANSACTION", 30459);
}

void TABSSQLCommit::Parse() {
  cursor_.Take();
  // Reads every remaining token and sets Flush if FLUSH appears anywhere among them.
  while (const TToken* token = cursor_.Take())
    if (IsReservedWord(*token, rwFLUSH)) Flush = true;
}

void TABSSQLRollback::Parse() { cursor_.Take(); }

}  // namespace estampo
