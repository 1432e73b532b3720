// TABSTemporaryIndexList: the temporary indexes of one table, in the table's temporary page
// store. CreateTemporaryIndex makes one for a session (a name no index of the table has, an ID
// from kFirstTemporaryIndexID on), Find answers a session's index on given columns,
// SynchronizeTemporaryIndexes rebuilds the stale ones, RebuildAll rebuilds every one and
// Invalidate marks a session's for rebuilding (after a rollback), FollowChange hands a session's
// record change to its indexes, DropTemporaryIndexes removes a session's indexes and gives back
// their pages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/table/temporary_index.h"

namespace estampo {

class TABSTemporaryIndexList {
 public:
  // How an index of a session reads the table; by default through a private cursor.
  using AccessFor = std::function<TABSTemporaryIndexTable(int sessionID)>;

  TABSTemporaryIndexList(TABSTableData& table, TABSPageManager& pages, std::int32_t tableID,
                         AccessFor access = nullptr);

  // `nameTaken` tells the names of the table's own indexes, which a new name must avoid too.
  TABSTemporaryIndex& CreateTemporaryIndex(
      std::vector<TABSIndexColumn> columns, int sessionID,
      const std::function<bool(const std::string&)>& nameTaken = nullptr);
  TABSTemporaryIndex* Find(const std::vector<TABSIndexColumn>& columns, int sessionID);
  TABSTemporaryIndex* FindByName(const std::string& name);
  TABSTemporaryIndex* FindByID(std::int32_t indexID);
  // Answers how many were rebuilt.
  int SynchronizeTemporaryIndexes();
  void RebuildAll();
  void Invalidate(int sessionID);
  // See TABSTemporaryIndex::FollowChange; only the session's own indexes take the change.
  void FollowChange(int sessionID, std::int32_t stateBefore, std::int32_t stateAfter,
                    const std::function<void(TABSBTreeRecordIndex&)>& change);
  void DropTemporaryIndexes(int sessionID);
  std::size_t Count() const { return indexes_.size(); }

 private:
  TABSTableData& table_;
  TABSPageManager& pages_;
  std::int32_t table_id_;
  AccessFor access_;
  std::int32_t next_id_ = kFirstTemporaryIndexID;
  std::vector<std::unique_ptr<TABSTemporaryIndex>> indexes_;
};

}  // namespace estampo
