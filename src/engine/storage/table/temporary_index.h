// TABSTemporaryIndex: an index made on demand for an ordering or a search that no index of the
// table serves. It is named "TEMPORARY_INDEX_" and a new GUID, is neither unique nor primary, is
// never written to a table's metadata, and keeps its pages in a temporary page store
// (TABSTemporaryPageManager). It belongs to the session that made it and remembers the table
// state it was built under. The table hands it the changes its session makes (FollowChange), so
// it stays current without a rebuild; any other change (another session or process, a rollback)
// leaves it behind the table's state, and Synchronize then rebuilds it (empty, then insert every
// record).
//
// The index reaches its table only through TABSTemporaryIndexTable, so that any table kind can
// have one; TableAccessFor builds that access for any TABSTableData from a private cursor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/btree/btree_page_cache_store.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/table/table_data_interface.h"

namespace estampo {

inline constexpr const char* kTemporaryIndexPrefix = "TEMPORARY_INDEX_";
// Temporary indexes take object IDs from here on, far past those a database hands out, so that a
// cursor names either kind of index by its ID.
inline constexpr std::int32_t kFirstTemporaryIndexID = 0x70000000;

struct TABSTemporaryIndexTable {
  // The table's current state (moved on by every record change).
  std::function<std::int32_t()> TableState;
  // Visits every record: its ID and its memory-layout buffer.
  std::function<void(const std::function<void(const TABSPageItemID&, const std::uint8_t*)>&)>
      ForEachRecord;
  // Reads a record by its 6-byte ID, for columns whose keys are truncated.
  TABSRecordKeyRef::RecordReader ReadRecord;
};

// The access of a temporary index to any table, through a cursor of its own on the table.
TABSTemporaryIndexTable TableAccessFor(TABSTableData& table);

// "TEMPORARY_INDEX_" and a new braced GUID, drawn again while `taken` says the name exists.
std::string NewTemporaryIndexName(const std::function<bool(const std::string&)>& taken);

class TABSTemporaryIndex {
 public:
  // Builds the index over the table's current records. Column names are checked as for any
  // index ("Cannot find index field '%s'", 20043; blob columns, 20295).
  TABSTemporaryIndex(TABSPageManager& pages, std::int32_t tableID, const TABSFieldDefs& fields,
                     const TABSRecordFormat& format, std::vector<TABSIndexColumn> columns,
                     int sessionID, TABSTemporaryIndexTable table, std::string name,
                     std::int32_t indexID);
  ~TABSTemporaryIndex();
  TABSTemporaryIndex(const TABSTemporaryIndex&) = delete;
  TABSTemporaryIndex& operator=(const TABSTemporaryIndex&) = delete;

  const TABSIndexDef& Definition() const { return index_def_; }
  int SessionID() const { return session_id_; }
  std::int32_t TableState() const { return table_state_; }

  // Rebuilds the index when the table's state differs from the one it was built under; answers
  // whether it did.
  bool Synchronize();
  void Rebuild();
  // A change of the owning session that moved the table from `stateBefore` to `stateAfter`:
  // an index current at `stateBefore` takes it (`change` updates the tree) and is current again;
  // one already behind stays for Synchronize. A change that fails leaves the index to be rebuilt.
  void FollowChange(std::int32_t stateBefore, std::int32_t stateAfter,
                    const std::function<void(TABSBTreeRecordIndex&)>& change);
  // The next Synchronize rebuilds whatever the table's state says: the tree may hold changes
  // that were rolled back while the state came back to a value it had.
  void Invalidate() { stale_ = true; }
  // The tree, as last built; call Synchronize first to see the table as it is.
  TABSBTreeRecordIndex& Index() { return *index_; }

 private:
  TABSPageManager& pages_;
  TABSBTreePageCacheStore store_;
  TABSIndexDef index_def_;
  int session_id_;
  TABSTemporaryIndexTable table_;
  std::unique_ptr<TABSBTreeRecordIndex> index_;
  std::int32_t table_state_ = 0;
  bool stale_ = false;
};

}  // namespace estampo
