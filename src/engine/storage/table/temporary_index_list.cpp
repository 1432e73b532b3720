/*
 * Keeps one table's temporary indexes as owned objects, each tagged with the session that created
 * it, and routes lookups, rebuilds and record changes to them. Creation picks a name that no
 * listed index has and that the caller does not report as taken, and hands out IDs from a counter
 * that only grows, so this list does not reuse the ID of a dropped index. Find, Invalidate,
 * FollowChange and DropTemporaryIndexes act only on indexes whose SessionID matches; FindByName,
 * FindByID, SynchronizeTemporaryIndexes and RebuildAll walk every index.
 */
#include "engine/storage/table/temporary_index_list.h"

#include <algorithm>
#include <utility>

namespace estampo {

TABSTemporaryIndexList::TABSTemporaryIndexList(TABSTableData& table, TABSPageManager& pages,
                                               std::int32_t tableID, AccessFor access)
    : table_(table), pages_(pages), table_id_(tableID), access_(std::move(access)) {
  // Without a caller-supplied reader, every session gets TableAccessFor on this list's table; the
  // lambda captures this and reads table_ at the time of the call.
  if (!access_) access_ = [this](int) { return TableAccessFor(table_); };
}

TABSTemporaryIndex& TABSTemporaryIndexList::CreateTemporaryIndex(
    std::vector<TABSIndexColumn> columns, int sessionID,
    const std::function<bool(const std::string&)>& nameTaken) {
  // A candidate is rejected when this list already holds it or, if nameTaken is given, when the
  // table's own indexes use it.
  const std::string name = NewTemporaryIndexName([&](const std::string& candidate) {
    return FindByName(candidate) != nullptr || (nameTaken && nameTaken(candidate));
  });
  indexes_.push_back(std::make_unique<TABSTemporaryIndex>(
      pages_, table_id_, table_.Metadata().FFieldDefs, table_.Format(), std::move(columns),
      sessionID, access_(sessionID), name, next_id_));
  ++next_id_;
  return *indexes_.back();
}

TABSTemporaryIndex* TABSTemporaryIndexList::Find(const std::vector<TABSIndexColumn>& columns,
                                                 int sessionID) {
  for (const auto& index : indexes_) {
    // Column lists compare by vector equality, so they need the same columns in the same order;
    // the first match in creation order wins.
    if (index->SessionID() == sessionID && index->Definition().FColumns == columns) {
      return index.get();
    }
  }
  return nullptr;
}

TABSTemporaryIndex* TABSTemporaryIndexList::FindByName(const std::string& name) {
  for (const auto& index : indexes_) {
    if (index->Definition().FName == name) return index.get();
  }
  return nullptr;
}

TABSTemporaryIndex* TABSTemporaryIndexList::FindByID(std::int32_t indexID) {
  for (const auto& index : indexes_) {
    if (index->Definition().FObjectID == indexID) return index.get();
  }
  return nullptr;
}

int TABSTemporaryIndexList::SynchronizeTemporaryIndexes() {
  int rebuilt = 0;
  // Only indexes whose Synchronize returns true are counted, so with three indexes of which two
  // are stale the result is 2.
  for (const auto& index : indexes_) rebuilt += index->Synchronize() ? 1 : 0;
  return rebuilt;
}

void TABSTemporaryIndexList::RebuildAll() {
  for (const auto& index : indexes_) index->Rebuild();
}

void TABSTemporaryIndexList::Invalidate(int sessionID) {
  for (const auto& index : indexes_) {
    if (index->SessionID() == sessionID) index->Invalidate();
  }
}

void TABSTemporaryIndexList::FollowChange(
    int sessionID, std::int32_t stateBefore, std::int32_t stateAfter,
    const std::function<void(TABSBTreeRecordIndex&)>& change) {
  for (const auto& index : indexes_) {
    if (index->SessionID() == sessionID) index->FollowChange(stateBefore, stateAfter, change);
  }
}

void TABSTemporaryIndexList::DropTemporaryIndexes(int sessionID) {
  // Destroying the unique_ptrs destroys the session's indexes, and the remaining ones keep their
  // relative order.
  std::erase_if(indexes_, [&](const auto& index) { return index->SessionID() == sessionID; });
}

}  // namespace estampo
