// TABSDiskTableData: adding, dropping and rebuilding the table's record indexes.
#include <algorithm>
#include <cassert>
#include <cctype>

#include "engine/base/abs_exception.h"
#include "engine/storage/page/temporary_page_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/table_data.h"

namespace estampo {

namespace {

// Raised by RequireIndexID when no index has the given name.
constexpr int kIndexNotFound = 10620;

}  // namespace

// Builds a manager over this table's page manager, field and index definitions, format and
// temporary indexes. The manager reaches the rows only through the two callbacks, which read
// through this object. The table must be active.
TABSBaseIndexManager TABSDiskTableData::IndexManager() {
  assert(Active());
  TABSBaseIndexManager::TRecords records;
  records.ForEach = [this](int sessionID, const TABSBaseIndexManager::RecordVisitor& visit) {
    ForEachStoredRecord(sessionID, visit);
  };
  records.Read = [this](int sessionID, const TABSPageItemID& id, TABSByteBuffer& buffer) {
    ReadInto(sessionID, id, buffer);
  };
  return TABSBaseIndexManager(FDatabase.PageManager(), FEntry.TableID, FMetadata.FFieldDefs,
                              FFormat, FMetadata.FIndexDefs, std::move(records),
                              FTemporaryIndexes.get());
}

// Walks record IDs from FirstRecord through NextRecord until no ID is returned. The same buffer is
// reused for each record, so a visitor must copy whatever it keeps beyond its own call.
void TABSDiskTableData::ForEachStoredRecord(
    int sessionID,
    const std::function<void(const TABSPageItemID&, std::span<const std::uint8_t>)>& visit) {
  TABSByteBuffer buffer;
  for (auto id = FRecordManager->FirstRecord(sessionID); id;
       id = FRecordManager->NextRecord(sessionID, *id)) {
    ReadInto(sessionID, *id, buffer);
    visit(*id, buffer);
  }
}

// Runs an index change as one system-session transaction. Metadata is saved before the commit, so
// it is part of the commit. On any exception the transaction is rolled back, the index definitions
// are restored from the copy, and the exception is rethrown.
void TABSDiskTableData::ChangeIndexes(const std::function<void(TABSBaseIndexManager&)>& change) {
  const TABSIndexDefs before = FMetadata.FIndexDefs;
  try {
    TABSBaseIndexManager manager = IndexManager();
    change(manager);
    SaveMetadata(kSystemSessionID);
    FDatabase.Commit(kSystemSessionID, true);
  } catch (...) {
    FDatabase.Rollback(kSystemSessionID);
    FMetadata.FIndexDefs = before;
    throw;
  }
}

std::int32_t TABSDiskTableData::AddIndex(TABSIndexDef index, TABSTableCursor& cursor) {
  std::lock_guard lock(FDatabase.CSect());
  RequireBuffer(cursor);
  index.FObjectID = FDatabase.GetNewObjectId();
  // The ID is copied here because `index` is moved into the manager below.
  const std::int32_t id = index.FObjectID;
  ChangeIndexes([&](TABSBaseIndexManager& manager) {
    manager.CreateIndex(kSystemSessionID, std::move(index));
  });
  return id;
}

void TABSDiskTableData::DeleteIndex(std::int32_t indexID, TABSTableCursor& cursor) {
  std::lock_guard lock(FDatabase.CSect());
  RequireBuffer(cursor);
  ChangeIndexes(
      [&](TABSBaseIndexManager& manager) { manager.DropIndex(kSystemSessionID, indexID); });
  // This is reached only if the drop succeeded. A cursor whose index was dropped falls back to -1,
  // which means no index.
  if (cursor.IndexID == indexID) cursor.IndexID = -1;
}

void TABSDiskTableData::DeleteAllIndexes(TABSTableCursor& cursor) {
  std::lock_guard lock(FDatabase.CSect());
  RequireBuffer(cursor);
  ChangeIndexes([](TABSBaseIndexManager& manager) { manager.DropAllIndexes(kSystemSessionID); });
  cursor.IndexID = -1;
}

void TABSDiskTableData::EmptyIndex(std::int32_t indexID, TABSTableCursor& cursor) {
  std::lock_guard lock(FDatabase.CSect());
  RequireBuffer(cursor);
  // The index is rebuilt from the stored records through the manager's RebuildIndex.
  ChangeIndexes(
      [&](TABSBaseIndexManager& manager) { manager.RebuildIndex(kSystemSessionID, indexID); });
}

bool TABSDiskTableData::IndexExists(const std::string& indexName) const {
  return IndexID(indexName) >= 0;
}

std::int32_t TABSDiskTableData::IndexID(const std::string& indexName) const {
  for (const TABSIndexDef& index : FMetadata.FIndexDefs) {
    // The size test comes first because three-iterator std::equal assumes indexName is at least as
    // long. Letters compare ASCII case-insensitively, so "idx_Name" finds "IDX_NAME". The first
    // match wins.
    if (index.FName.size() == indexName.size() &&
        std::equal(index.FName.begin(), index.FName.end(), indexName.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) ==
                 std::toupper(static_cast<unsigned char>(b));
        })) {
      return index.FObjectID;
    }
  }
  return -1;
}

std::int32_t TABSDiskTableData::RequireIndexID(const std::string& indexName) const {
  const std::int32_t id = IndexID(indexName);
  if (id < 0) throw EABSException(kIndexNotFound, "Index not found");
  return id;
}

std::int32_t TABSDiskTableData::FindOrCreateIndex(TABSIndexDef index, TABSTableCursor& cursor) {
  {
    std::lock_guard lock(FDatabase.CSect());
    RequireBuffer(cursor);
    const int found = IndexManager().FindIndexByColumns(index.FColumns);
    // `found` is a position in FIndexDefs, not an object ID, so it is mapped to the definition's
    // ID.
    if (found >= 0) return FMetadata.FIndexDefs[static_cast<std::size_t>(found)].FObjectID;
  }
  return AddIndex(std::move(index), cursor);
}

// Gives temporary indexes their view of the table: the current table state, a walk over all
// records, and a read of one record by its encoded ID.
TABSTemporaryIndexTable TABSDiskTableData::TemporaryIndexAccess(int sessionID) {
  TABSTemporaryIndexTable access;
  access.TableState = [this] { return FRecordManager->TableState(); };
  access.ForEachRecord = [this, sessionID](const auto& visit) {
    ForEachStoredRecord(sessionID,
                        [&](const TABSPageItemID& id, std::span<const std::uint8_t> record) {
                          visit(id, record.data());
                        });
  };
  access.ReadRecord = [this, sessionID](const std::uint8_t* recordID) {
    // The record is read into the shared FIndexReadBuffer. The returned pointer stays valid only
    // until the next read into that buffer.
    ReadInto(sessionID, DecodePageItemID(recordID), FIndexReadBuffer);
    return static_cast<const std::uint8_t*>(FIndexReadBuffer.data());
  };
  return access;
}

void TABSDiskTableData::DropTemporaryIndexes(int sessionID) {
  if (FTemporaryIndexes) FTemporaryIndexes->DropTemporaryIndexes(sessionID);
}

void TABSDiskTableData::FollowTemporaryIndexes(
    const TABSTableCursor& cursor, std::int32_t stateBefore,
    const std::function<void(TABSBTreeRecordIndex&)>& change) {
  // A table without a temporary index store has nothing to follow.
  if (!FTemporaryIndexes) return;
  // Callers pass the table state from before the record change, and it is compared with the state
  // after the change.
  FTemporaryIndexes->FollowChange(cursor.SessionID, stateBefore, FRecordManager->TableState(),
                                  change);
}

bool TABSDiskTableData::HasCursorIndex(const TABSTableCursor& cursor) {
  if (cursor.IndexID < 0) return false;
  const TABSTemporaryIndex* temporary =
      FTemporaryIndexes ? FTemporaryIndexes->FindByID(cursor.IndexID) : nullptr;
  // The cursor's index counts if it is a user index, or a temporary index belonging to the
  // cursor's own session.
  return IndexManager().FindIndexByID(cursor.IndexID) >= 0 ||
         (temporary != nullptr && temporary->SessionID() == cursor.SessionID);
}

}  // namespace estampo
