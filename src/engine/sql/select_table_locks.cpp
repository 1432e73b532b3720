#include "engine/sql/select_table_locks.h"

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "engine/base/abs_exception.h"
#include "engine/sql/database_component.h"
#include "engine/sql/local_cursor.h"
#include "engine/sql/sql_select.h"
#include "engine/sql/sql_union.h"

namespace estampo {

namespace {

constexpr int kSelectTableLocked = 20225;
constexpr int kCannotUnlock = 20226;

// The names of the stored tables of this database a query reads, each once (ignoring case).
class TableNames {
 public:
  void Add(const TABSSQLUnion& query) {
    if (query.Root) Add(*query.Root);
  }

  std::set<std::string> names;

 private:
  void Add(const TABSQueryExprNode& node) {
    if (node.Left) Add(*node.Left);
    if (node.Right) Add(*node.Right);
    if (!node.SelectCommand) return;
    const TABSSQLSelect& block = *node.SelectCommand;
    for (const auto& ref : block.FromTables) Add(*ref);
    for (const TABSSelectListItem& item : block.SelectList)
      if (item.ValueExpr) Add(item.ValueExpr->Root());
    if (block.SearchCondition) Add(block.SearchCondition->Root());
    if (block.HavingCondition) Add(block.HavingCondition->Root());
  }

  void Add(const TABSTableReference& ref) {
    if (ref.LeftTable) Add(*ref.LeftTable);
    if (ref.RightTable) Add(*ref.RightTable);
    if (ref.SearchCondition) Add(ref.SearchCondition->Root());
    if (ref.SubQuery) Add(*ref.SubQuery);
    // Tables of another database file or of the memory store are not this database's.
    if (ref.TableType == attTable && ref.DatabaseName.empty() && !ref.InMemory)
      names.insert(UpperKey(ref.TableName));
  }

  void Add(const TABSExprNode* node) {
    if (node == nullptr) return;
    if (const auto* subquery = dynamic_cast<const TABSExprNodeSubquery*>(node))
      if (subquery->SubQuery) Add(*subquery->SubQuery);
    for (const auto& child : node->Children) Add(child.get());
  }
};

}  // namespace

TABSSelectTableLocks::TABSSelectTableLocks(TABSDatabase& database, const TABSSQLUnion& query,
                                           int tries, int delayMs)
    : session_id_(database.SessionID()) {
  // A store's tables belong to the process: they take no table locks.
  if (database.Store()) return;
  TableNames tables;
  tables.Add(query);
  for (const std::string& name : tables.names) {
    // A table that does not exist is reported by the statement itself.
    if (database.TableExists(name))
      tables_.push_back(std::make_unique<TABSLocalCursor>(database, name, false, true));
  }
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    if (LockAll()) return;
  }
  throw EABSException(kSelectTableLocked, "Table is locked");
}

TABSSelectTableLocks::~TABSSelectTableLocks() {
  try {
    UnlockAll();
  } catch (...) {
    // A lock byte that cannot be released stays recorded; the statement's outcome stands.
  }
}

bool TABSSelectTableLocks::LockAll() {
  for (; locked_ < static_cast<int>(tables_.size()); ++locked_) {
    TABSDiskTableData& table = *tables_[static_cast<std::size_t>(locked_)]->DiskTable();
    if (!table.LockTable(session_id_, ltS, 1, 0)) {
      UnlockAll();
      return false;
    }
  }
  return true;
}

void TABSSelectTableLocks::UnlockAll() {
  for (; locked_ > 0; --locked_) {
    TABSDiskTableData& table = *tables_[static_cast<std::size_t>(locked_ - 1)]->DiskTable();
    if (!table.UnlockTable(session_id_, ltS))
      throw EABSException(kCannotUnlock, "Cannot unlock table");
  }
}

}  // namespace estampo
