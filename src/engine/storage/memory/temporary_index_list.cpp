/*
 * Owns a table's temporary indexes and scans them linearly by columns and session or by name. A
 * new index is named, constructed and appended. Constructing it builds it from the table's current
 * records. Dropping a session's indexes destroys them, and each destroyed index drops its tree.
 */
#include "engine/storage/memory/temporary_index_list.h"

#include <algorithm>

namespace estampo {

TABSTemporaryIndex& TABSTemporaryIndexList::CreateTemporaryIndex(
    std::vector<TABSIndexColumn> columns, int sessionID,
    const std::function<bool(const std::string&)>& nameTaken) {
  // A name must avoid both this list's names and any name `nameTaken` reports.
  const std::string name = NewTemporaryIndexName([&](const std::string& candidate) {
    return FindByName(candidate) != nullptr || (nameTaken && nameTaken(candidate));
  });
  indexes_.push_back(std::make_unique<TABSTemporaryIndex>(
      pages_, table_id_, table_.Metadata().FFieldDefs, table_.Format(), std::move(columns),
      sessionID, TableAccessFor(table_), name));
  return *indexes_.back();
}

TABSTemporaryIndex* TABSTemporaryIndexList::Find(const std::vector<TABSIndexColumn>& columns,
                                                 int sessionID) {
  for (const auto& index : indexes_) {
    // The column lists must be equal in the same order, and the index must belong to the same
    // session.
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

int TABSTemporaryIndexList::SynchronizeTemporaryIndexes() {
  int rebuilt = 0;
  for (const auto& index : indexes_) rebuilt += index->Synchronize() ? 1 : 0;
  return rebuilt;
}

void TABSTemporaryIndexList::RebuildAll() {
  for (const auto& index : indexes_) index->Rebuild();
}

void TABSTemporaryIndexList::DropTemporaryIndexes(int sessionID) {
  // Erasing runs each removed index's destructor, which drops its B-tree and applies that change.
  std::erase_if(indexes_, [&](const auto& index) { return index->SessionID() == sessionID; });
}

}  // namespace estampo
