// TABSTemporaryIndexList: the temporary indexes of one table, in the table's temporary page
// store. CreateTemporaryIndex makes one for a session (a name no index of the table has), Find
// answers a session's index on given columns, SynchronizeTemporaryIndexes rebuilds the stale
// ones, RebuildAll rebuilds every one (after a rollback), DropTemporaryIndexes removes a
// session's indexes and gives back their pages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/memory/temporary_index.h"

namespace estampo {

class TABSTemporaryIndexList {
 public:
  TABSTemporaryIndexList(TABSTableData& table, TABSPageManager& pages, std::int32_t tableID)
      : table_(table), pages_(pages), table_id_(tableID) {}

  // `nameTaken` tells the names of the table's own indexes, which a new name must avoid too.
  TABSTemporaryIndex& CreateTemporaryIndex(
      std::vector<TABSIndexColumn> columns, int sessionID,
      const std::function<bool(const std::string&)>& nameTaken = nullptr);
  TABSTemporaryIndex* Find(const std::vector<TABSIndexColumn>& columns, int sessionID);
  TABSTemporaryIndex* FindByName(const std::string& name);
  // Answers how many were rebuilt.
  int SynchronizeTemporaryIndexes();
  void RebuildAll();
  void DropTemporaryIndexes(int sessionID);
  std::size_t Count() const { return indexes_.size(); }

 private:
  TABSTableData& table_;
  TABSPageManager& pages_;
  std::int32_t table_id_;
  std::vector<std::unique_ptr<TABSTemporaryIndex>> indexes_;
};

}  // namespace estampo
