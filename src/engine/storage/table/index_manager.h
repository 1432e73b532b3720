// TABSBaseIndexManager: the record indexes that a table's definitions describe. Each index is a
// B-tree in the table's pages, taken under the caller's session; the definitions belong to the
// table, which saves them with its metadata after a change made here.
//
// Temporary indexes (CreateTemporaryIndex) live in the table's TABSTemporaryIndexList, given to
// the manager by tables that have one; GetRecordID and GetClosestRecordID serve them by ID as
// they serve the definitions' indexes, after bringing them up to the table's state.
//
// Index names are compared ignoring case. Creating an index on a table that already has records
// fills it with every record; a unique index whose records hold two equal keys is refused and
// leaves nothing behind but the session's pages, which the caller cancels.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/blob/blob_reference.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/page/page_manager.h"
#include "engine/storage/record/disk_record_manager.h"
#include "engine/storage/record/record_format.h"
#include "engine/storage/record/table_defs.h"
#include "engine/storage/table/temporary_index_list.h"

namespace estampo {

class TABSBaseIndexManager {
 public:
  using RecordVisitor =
      std::function<void(const TABSPageItemID& id, std::span<const std::uint8_t> record)>;
  // The table's records as the manager reads them: every record in natural order, and one record
  // (memory layout) by its ID.
  struct TRecords {
    std::function<void(int sessionID, const RecordVisitor& visit)> ForEach;
    std::function<void(int sessionID, const TABSPageItemID& id, TABSByteBuffer& buffer)> Read;
  };

  TABSBaseIndexManager(TABSPageManager& pageManager, std::int32_t tableID,
                       const TABSFieldDefs& fieldDefs, const TABSRecordFormat& format,
                       TABSIndexDefs& indexDefs, TRecords records,
                       TABSTemporaryIndexList* temporaryIndexes = nullptr);

  // The definition's position in the list, or -1.
  int FindIndex(const std::string& name) const;
  int FindIndexByID(std::int32_t indexID) const;
  bool IsIndexExists(const std::string& name) const { return FindIndex(name) >= 0; }
  // The first index whose leading columns are these (same fields ignoring case, same direction
  // and case rule), or -1.
  int FindIndexByColumns(const std::vector<TABSIndexColumn>& columns) const;

  // The tree of a definition over `store`; keys past a truncated column are read from the
  // records under the session.
  std::unique_ptr<TABSBTreeRecordIndex> OpenIndex(TABSBTreePageStore& store,
                                                  const TABSIndexDef& index, int sessionID);

  // Adds the definition (its object ID given) with a new tree holding every record. Raises
  // "Duplicate index name %s" (30420) for a name in use, the key errors of an unknown or blob
  // column (20043, 20295), and "Constraint unique '%s' violated. Duplicate found." (30414) when
  // a unique index meets two equal keys.
  void CreateIndex(int sessionID, TABSIndexDef index);
  // Raises "Cannot find index by ID = %d" (10617) for an unknown ID.
  void DropIndex(int sessionID, std::int32_t indexID);
  void EmptyIndex(int sessionID, std::int32_t indexID);
  // Empties the index, then inserts every record again.
  void RebuildIndex(int sessionID, std::int32_t indexID);
  // Builds the index again in a new tree from the records. The old tree is left as it is: a
  // damaged tree cannot be walked to free its pages, which repair gives back as owned by nothing.
  void ReplaceIndex(int sessionID, std::int32_t indexID);
  void DropAllIndexes(int sessionID);

  // A temporary index of the session on these columns, named apart from the definitions'
  // indexes; answers its ID. Requires a temporary index list.
  std::int32_t CreateTemporaryIndex(int sessionID, std::vector<TABSIndexColumn> columns);
  void DropTemporaryIndexes(int sessionID);
  // Rebuilds the temporary indexes the table moved away from; answers how many.
  int SynchronizeTemporaryIndexes();
  // The session's temporary index of that ID brought up to the table's state, or null.
  TABSTemporaryIndex* FindTemporaryIndex(int sessionID, std::int32_t indexID);

  // The record after (grmNext) or before (grmPrior) `current` in the index's order, or the
  // first (last) one when `fromEdge`; nothing past the end. `current` is found in the index by
  // its stored values ("Cannot retrieve record for index", 10619, when it is not there).
  // grmCurrent belongs to the table: "Invalid 'get record' mode for index: grmCurrent" (10618).
  std::optional<TABSPageItemID> GetRecordID(int sessionID, std::int32_t indexID,
                                            TABSGetRecordMode mode, bool fromEdge,
                                            const TABSPageItemID& current);
  // The record closest in the index's order to where a record of these values and ID stands or
  // would stand (the record may be gone already); nothing when the index is empty.
  std::optional<TABSPageItemID> GetClosestRecordID(int sessionID, std::int32_t indexID,
                                                   const std::uint8_t* recordBuffer,
                                                   const TABSPageItemID& id);

 private:
  int RequireIndex(std::int32_t indexID) const;
  // Answers what `visit` answers for the index of that ID, a definition's or a temporary one.
  template <class Visit>
  auto WithIndex(int sessionID, std::int32_t indexID, Visit visit);
  // Inserts every record into a tree; a unique index refuses a key met twice.
  void Fill(TABSBTreeRecordIndex& tree, const TABSIndexDef& index, int sessionID);
  std::vector<TABSKeyFieldInfo> KeyFields() const;

  TABSPageManager& FPageManager;
  std::int32_t FTableID;
  const TABSFieldDefs& FFieldDefs;
  const TABSRecordFormat& FFormat;
  TABSIndexDefs& FIndexDefs;
  TRecords FRecords;
  TABSTemporaryIndexList* FTemporaryIndexes;
  // Records read for key comparisons past truncated columns.
  TABSByteBuffer FReadBuffer;
};

// The key columns and field layouts a record index is built from.
std::vector<TABSKeyColumn> KeyColumnsOf(const TABSIndexDef& index);
std::vector<TABSKeyFieldInfo> KeyFieldsOf(const TABSFieldDefs& fields,
                                          const TABSRecordFormat& format);

}  // namespace estampo
