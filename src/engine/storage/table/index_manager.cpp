/*
 * Manages a table's record indexes as B-trees in the table's pages, each opened anew for one call
 * through a page-cache store bound to the session and table ID. Definitions live in the table's
 * own index list, which CreateIndex, DropIndex and ReplaceIndex edit in place. The record
 * accessors in FRecords feed Fill with every record and let a tree read whole records for keys
 * past truncated columns. WithIndex routes GetRecordID and GetClosestRecordID either to a
 * definition's tree or to a session's temporary index, which is synchronised first.
 */
#include "engine/storage/table/index_manager.h"

#include <strings.h>

#include <algorithm>
#include <cassert>

#include "engine/base/abs_exception.h"
#include "engine/storage/btree/btree_page_cache_store.h"

namespace estampo {

namespace {

constexpr int kDuplicateIndexName = 30420;
constexpr int kUniqueViolated = 30414;
constexpr int kIndexIDNotFound = 10617;
constexpr int kInvalidGetRecordMode = 10618;
constexpr int kRecordNotInIndex = 10619;

// Uses strcasecmp, so "Idx_A" and "idx_a" name the same index.
bool SameName(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Columns match only when field name (ignoring case), direction and case rule all agree; the
// maximum indexed size is not compared.
bool SameColumn(const TABSIndexColumn& a, const TABSIndexColumn& b) {
  return SameName(a.FFieldName, b.FFieldName) && a.FDescending == b.FDescending &&
         a.FCaseInsensitive == b.FCaseInsensitive;
}

}  // namespace

// Copies each column's name, direction, case rule and indexed-size limit, keeping the index's
// column order.
std::vector<TABSKeyColumn> KeyColumnsOf(const TABSIndexDef& index) {
  std::vector<TABSKeyColumn> columns;
  columns.reserve(index.FColumns.size());
  for (const TABSIndexColumn& column : index.FColumns) {
    columns.push_back(
        {column.FFieldName, column.FDescending, column.FCaseInsensitive, column.FMaxIndexedSize});
  }
  return columns;
}

std::vector<TABSKeyFieldInfo> KeyFieldsOf(const TABSFieldDefs& fields,
                                          const TABSRecordFormat& format) {
  // Field definitions and record format must describe the same fields in the same order, since
  // field i's name is paired with layout i.
  assert(static_cast<int>(fields.size()) == format.FieldCount());
  std::vector<TABSKeyFieldInfo> infos;
  infos.reserve(static_cast<std::size_t>(format.FieldCount()));
  for (int i = 0; i < format.FieldCount(); ++i) {
    const TABSRecordFormat::Field& field = format.FieldAt(i);
    infos.push_back({fields[static_cast<std::size_t>(i)].FName, field.baseType, field.memoryOffset,
                     field.memorySize});
  }
  return infos;
}

TABSBaseIndexManager::TABSBaseIndexManager(TABSPageManager& pageManager, std::int32_t tableID,
                                           const TABSFieldDefs& fieldDefs,
                                           const TABSRecordFormat& format, TABSIndexDefs& indexDefs,
                                           TRecords records,
                                           TABSTemporaryIndexList* temporaryIndexes)
    : FPageManager(pageManager),
      FTableID(tableID),
      FFieldDefs(fieldDefs),
      FFormat(format),
      FIndexDefs(indexDefs),
      FRecords(std::move(records)),
      FTemporaryIndexes(temporaryIndexes) {}

int TABSBaseIndexManager::FindIndex(const std::string& name) const {
  for (std::size_t i = 0; i < FIndexDefs.size(); ++i) {
    if (SameName(FIndexDefs[i].FName, name)) return static_cast<int>(i);
  }
  return -1;
}

int TABSBaseIndexManager::FindIndexByID(std::int32_t indexID) const {
  for (std::size_t i = 0; i < FIndexDefs.size(); ++i) {
    if (FIndexDefs[i].FObjectID == indexID) return static_cast<int>(i);
  }
  return -1;
}

int TABSBaseIndexManager::FindIndexByColumns(const std::vector<TABSIndexColumn>& columns) const {
  for (std::size_t i = 0; i < FIndexDefs.size(); ++i) {
    const std::vector<TABSIndexColumn>& own = FIndexDefs[i].FColumns;
    // A prefix match: an index on (A, B, C) is found for columns (A, B), the first such index in
    // list order wins, and an empty request never matches.
    if (!columns.empty() && own.size() >= columns.size() &&
        std::equal(columns.begin(), columns.end(), own.begin(), SameColumn)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int TABSBaseIndexManager::RequireIndex(std::int32_t indexID) const {
  const int position = FindIndexByID(indexID);
  if (position < 0) {
    throw EABSException(kIndexIDNotFound, "Cannot find index by ID = %d", {indexID});
  }
  return position;
}

std::vector<TABSKeyFieldInfo> TABSBaseIndexManager::KeyFields() const {
  return KeyFieldsOf(FFieldDefs, FFormat);
}

std::unique_ptr<TABSBTreeRecordIndex> TABSBaseIndexManager::OpenIndex(TABSBTreePageStore& store,
                                                                      const TABSIndexDef& index,
                                                                      int sessionID) {
  // Each call builds a fresh tree object over the given store; callers keep it only for the one
  // operation.
  auto tree = std::make_unique<TABSBTreeRecordIndex>(store, KeyColumnsOf(index), KeyFields());
  tree->OpenIndex(index.FRootPageNo);
  // The reader decodes the entry's record ID and reads that record under the session into the
  // shared FReadBuffer, so the pointer it answers stays valid only until the next read through
  // this manager.
  tree->KeyRef().SetRecordReader([this, sessionID](const std::uint8_t* recordID) {
    FRecords.Read(sessionID, DecodePageItemID(recordID), FReadBuffer);
    return FReadBuffer.data();
  });
  return tree;
}

void TABSBaseIndexManager::CreateIndex(int sessionID, TABSIndexDef index) {
  // The name is checked before any page is taken, so a duplicate name costs nothing.
  if (FindIndex(index.FName) >= 0) {
    throw EABSException(kDuplicateIndexName, "Duplicate index name %s", {index.FName});
  }
  TABSBTreePageCacheStore store(FPageManager, sessionID, FTableID);
  // Building the key first reports an unknown or blob column before any page is taken.
  TABSBTreeRecordIndex probe(store, KeyColumnsOf(index), KeyFields());
  // Creating the empty tree allocates its root page, whose number the definition carries from here
  // on.
  index.FRootPageNo = probe.CreateIndex();
  // The definition is appended only after Fill succeeds, so a unique violation leaves the
  // definition list unchanged.
  Fill(*OpenIndex(store, index, sessionID), index, sessionID);
  FIndexDefs.push_back(std::move(index));
}

void TABSBaseIndexManager::Fill(TABSBTreeRecordIndex& tree, const TABSIndexDef& index,
                                int sessionID) {
  FRecords.ForEach(sessionID, [&](const TABSPageItemID& id, std::span<const std::uint8_t> record) {
    // Each record is tested against the entries inserted before it, so the second of two equal
    // keys aborts the whole fill.
    if (index.FUnique && tree.KeyExists(record.data(), nullptr)) {
      throw EABSException(kUniqueViolated, "Constraint unique '%s' violated. Duplicate found.",
                          {index.FName});
    }
    // The entry's reference is the record's page and item number.
    tree.InsertRecord(record.data(), MakeRecordID(id.PageNo, id.ItemNo));
  });
}

void TABSBaseIndexManager::DropIndex(int sessionID, std::int32_t indexID) {
  const int position = RequireIndex(indexID);
  TABSBTreePageCacheStore store(FPageManager, sessionID, FTableID);
  // The tree frees its pages before the definition is erased; if dropping raises, the definition
  // stays listed.
  OpenIndex(store, FIndexDefs[static_cast<std::size_t>(position)], sessionID)->DropIndex();
  FIndexDefs.erase(FIndexDefs.begin() + position);
}

void TABSBaseIndexManager::EmptyIndex(int sessionID, std::int32_t indexID) {
  const int position = RequireIndex(indexID);
  TABSBTreePageCacheStore store(FPageManager, sessionID, FTableID);
  // Only the entries go; the definition and its root page number are kept.
  OpenIndex(store, FIndexDefs[static_cast<std::size_t>(position)], sessionID)->EmptyIndex();
}

void TABSBaseIndexManager::RebuildIndex(int sessionID, std::int32_t indexID) {
  const TABSIndexDef& index = FIndexDefs[static_cast<std::size_t>(RequireIndex(indexID))];
  TABSBTreePageCacheStore store(FPageManager, sessionID, FTableID);
  std::unique_ptr<TABSBTreeRecordIndex> tree = OpenIndex(store, index, sessionID);
  tree->EmptyIndex();
  Fill(*tree, index, sessionID);
}

void TABSBaseIndexManager::ReplaceIndex(int sessionID, std::int32_t indexID) {
  TABSIndexDef& index = FIndexDefs[static_cast<std::size_t>(RequireIndex(indexID))];
  TABSBTreePageCacheStore store(FPageManager, sessionID, FTableID);
  // Working on a copy leaves the listed definition untouched until the new tree is filled, so if
  // Fill raises, the old root stays in use.
  TABSIndexDef replaced = index;
  TABSBTreeRecordIndex probe(store, KeyColumnsOf(replaced), KeyFields());
  replaced.FRootPageNo = probe.CreateIndex();
  Fill(*OpenIndex(store, replaced, sessionID), replaced, sessionID);
  // Only the root page number changes; name, ID and columns are kept.
  index.FRootPageNo = replaced.FRootPageNo;
}

template <class Visit>
auto TABSBaseIndexManager::WithIndex(int sessionID, std::int32_t indexID, Visit visit) {
  // An ID unknown among the definitions is tried as a temporary index of this session; failing
  // that, RequireIndex below raises 10617.
  if (FindIndexByID(indexID) < 0) {
    if (TABSTemporaryIndex* temporary = FindTemporaryIndex(sessionID, indexID)) {
      return visit(temporary->Index());
    }
  }
  const TABSIndexDef& index = FIndexDefs[static_cast<std::size_t>(RequireIndex(indexID))];
  TABSBTreePageCacheStore store(FPageManager, sessionID, FTableID);
  return visit(*OpenIndex(store, index, sessionID));
}

std::optional<TABSPageItemID> TABSBaseIndexManager::GetRecordID(int sessionID, std::int32_t indexID,
                                                                TABSGetRecordMode mode,
                                                                bool fromEdge,
                                                                const TABSPageItemID& current) {
  // grmCurrent is refused before any index lookup.
  if (mode == grmCurrent) {
    throw EABSException(kInvalidGetRecordMode, "Invalid 'get record' mode for index: grmCurrent");
  }
  return WithIndex(sessionID, indexID, [&](TABSBTreeRecordIndex& tree) {
    TABSBTree& btree = tree.Tree();
    TABSKeyPath path;
    bool found = false;
    // From the edge, grmNext starts at the first entry and any other mode at the last, with no
    // current record read.
    if (fromEdge) {
      found = mode == grmNext ? btree.GetFirstPosition(path) : btree.GetLastPosition(path);
    } else {
      TABSByteBuffer stored;
      // The current record is read again from storage, so its stored key locates the entry, and
      // key plus record ID single it out among equal keys.
      FRecords.Read(sessionID, current, stored);
      const TABSRecordID id = MakeRecordID(current.PageNo, current.ItemNo);
      if (!btree.FindEntry(tree.KeyRef().ShortKey(stored.data()).data(), id.data(), path)) {
        throw EABSException(kRecordNotInIndex, "Cannot retrieve record for index");
      }
      // Stepping from the found entry gives the neighbour; stepping past either end answers no
      // value.
      found = mode == grmNext ? btree.Next(path) : btree.Prior(path);
    }
    if (!found) return std::optional<TABSPageItemID>();
    std::vector<std::uint8_t> ref;
    // Only the entry's reference is read, then decoded back into page and item.
    btree.ReadEntry(path, nullptr, &ref);
    return std::optional<TABSPageItemID>(DecodePageItemID(ref.data()));
  });
}

std::optional<TABSPageItemID> TABSBaseIndexManager::GetClosestRecordID(
    int sessionID, std::int32_t indexID, const std::uint8_t* recordBuffer,
    const TABSPageItemID& id) {
  return WithIndex(sessionID, indexID, [&](TABSBTreeRecordIndex& tree) {
    const std::optional<TABSRecordID> closest =
        tree.GetClosestRecordID(recordBuffer, MakeRecordID(id.PageNo, id.ItemNo));
    // An empty result from the tree passes through as no record; otherwise the closest entry's
    // record ID is decoded into page and item.
    if (!closest) return std::optional<TABSPageItemID>();
    return std::optional<TABSPageItemID>(DecodePageItemID(closest->data()));
  });
}

// Drops the last definition until none is left, each freeing its tree's pages; if one drop raises,
// the loop stops with the rest still listed.
void TABSBaseIndexManager::DropAllIndexes(int sessionID) {
  while (!FIndexDefs.empty()) DropIndex(sessionID, FIndexDefs.back().FObjectID);
}

std::int32_t TABSBaseIndexManager::CreateTemporaryIndex(int sessionID,
                                                        std::vector<TABSIndexColumn> columns) {
  // Requires the temporary index list that only some tables pass to the constructor.
  assert(FTemporaryIndexes != nullptr);
  // The lambda lets the list keep its generated names apart from the definitions' index names; the
  // answer is the new index's object ID.
  return FTemporaryIndexes
      ->CreateTemporaryIndex(std::move(columns), sessionID,
                             [this](const std::string& name) { return FindIndex(name) >= 0; })
      .Definition()
      .FObjectID;
}

void TABSBaseIndexManager::DropTemporaryIndexes(int sessionID) {
  // Without a temporary index list there is nothing to drop.
  if (FTemporaryIndexes) FTemporaryIndexes->DropTemporaryIndexes(sessionID);
}

int TABSBaseIndexManager::SynchronizeTemporaryIndexes() {
  // Without a temporary index list no index is rebuilt, so the answer is 0.
  return FTemporaryIndexes ? FTemporaryIndexes->SynchronizeTemporaryIndexes() : 0;
}

TABSTemporaryIndex* TABSBaseIndexManager::FindTemporaryIndex(int sessionID, std::int32_t indexID) {
  TABSTemporaryIndex* index = FTemporaryIndexes ? FTemporaryIndexes->FindByID(indexID) : nullptr;
  // A temporary index of another session is not found, even by its own ID.
  if (index == nullptr || index->SessionID() != sessionID) return nullptr;
  // Brings the index up to the table's current state before the caller walks it.
  index->Synchronize();
  return index;
}

}  // namespace estampo
