// TABSStatementTableLock: the table lock a data-changing statement (INSERT ... SELECT, UPDATE,
// DELETE) holds on its target for its whole row loop outside a transaction: ltRW, asked for once
// every 80 ms up to 1125 times unless told otherwise (XIRW after SIRW allowed), then ltXIRW tried
// once. "Table is
// locked" with the statement's code when ltRW cannot be had. The destructor releases what was
// taken. Inside a transaction the statement takes no lock of its own.
#pragma once

#include "engine/storage/table/table_data.h"

namespace estampo {

class TABSStatementTableLock {
 public:
  static constexpr int kTries = 1125;
  static constexpr int kDelayMs = 80;

  TABSStatementTableLock(TABSDiskTableData& table, int sessionID, int errorCode, int tries = kTries,
                         int delayMs = kDelayMs);
  ~TABSStatementTableLock();
  TABSStatementTableLock(const TABSStatementTableLock&) = delete;
  TABSStatementTableLock& operator=(const TABSStatementTableLock&) = delete;

 private:
  TABSDiskTableData& table_;
  int session_id_;
  bool has_xirw_ = false;
};

}  // namespace estampo
