// TABSSelectTableLocks: the shared table locks (ltS) a SELECT holds on every table it reads, in
// its FROM items, set operations and subqueries, while it runs (not while its result is read),
// so that it sees each table as one state and no other session changes one in the meantime.
// All tables are asked for once per attempt; after a failed attempt the locks taken are given
// back and the statement sleeps, up to 900 attempts 100 ms apart, then "Table is locked"
// (20225). Outside multi-user mode every lock is granted at once. The destructor releases them.
#pragma once

#include <memory>
#include <vector>

namespace estampo {

class TABSDatabase;
class TABSLocalCursor;
class TABSSQLUnion;

class TABSSelectTableLocks {
 public:
  static constexpr int kTries = 900;
  static constexpr int kDelayMs = 100;

  TABSSelectTableLocks(TABSDatabase& database, const TABSSQLUnion& query, int tries = kTries,
                       int delayMs = kDelayMs);
  ~TABSSelectTableLocks();
  TABSSelectTableLocks(const TABSSelectTableLocks&) = delete;
  TABSSelectTableLocks& operator=(const TABSSelectTableLocks&) = delete;

 private:
  // One attempt on every table; on failure the locks of this attempt are given back.
  bool LockAll();
  void UnlockAll();

  int session_id_;
  // The tables held open while they are locked (a table's locks live in its open data).
  std::vector<std::unique_ptr<TABSLocalCursor>> tables_;
  int locked_ = 0;
};

}  // namespace estampo
