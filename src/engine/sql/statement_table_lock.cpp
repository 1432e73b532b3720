/*
 * Holds a statement's target-table locks for the object's lifetime: the constructor retries ltRW
 * with pauses, then tries ltXIRW once and records whether it got it; the destructor releases XIRW
 * first, then RW.
 */
#include "engine/sql/statement_table_lock.h"

#include <chrono>
#include <thread>

#include "engine/base/abs_exception.h"

namespace estampo {

TABSStatementTableLock::TABSStatementTableLock(TABSDiskTableData& table, int sessionID,
                                               int errorCode, int tries, int delayMs)
    : table_(table), session_id_(sessionID) {
  bool locked = false;
  for (int attempt = 0; attempt < tries && !locked; ++attempt) {
    // The pause comes only between tries, so tries = 3 gives at most two pauses; a tries of 0
    // throws at once.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    locked = table_.LockTable(session_id_, ltRW, 1, 0, true);
  }
  if (!locked) throw EABSException(errorCode, "Table is locked");
  has_xirw_ = table_.LockTable(session_id_, ltXIRW, 1, 0);
}

TABSStatementTableLock::~TABSStatementTableLock() {
  try {
    if (has_xirw_) table_.UnlockTable(session_id_, ltXIRW, true);
    table_.UnlockTable(session_id_, ltRW, true);
  } catch (...) {
    // A lock byte that cannot be released stays recorded; the statement's outcome stands.
  }
}

}  // namespace estampo
