/*
 * Keeps one table of the database file on disk and carries out the table work of the cursors
 * opened on it: creating, opening, closing, renaming, emptying and deleting the table, and
 * reading, inserting, updating and deleting records. The cursors open on the table are listed in
 * FCursors: the first OpenTable loads the table-list entry, metadata, counters and record manager
 * (Load), and the last one to leave saves any held counters and unloads. Each record change runs
 * under a Work guard, which takes a table lock in multi-user mode. Inside it the change snapshots
 * the counters, checks constraints, writes pending blob values, writes the record and every index,
 * and applies the session's pages unless a transaction or batch defers them. Blob values set
 * through a cursor wait in FBlobCache, under a handle written into the record buffer, until the
 * record is posted.
 */
#include "engine/storage/table/table_data.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>

#include "engine/base/abs_exception.h"
#include "engine/storage/blob/blob_value_stream.h"
#include "engine/storage/btree/btree_page_cache_store.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/database/direct_file.h"
#include "engine/storage/page/page_types.h"
#include "engine/storage/page/temporary_page_manager.h"
#include "engine/storage/record/field_values.h"
#include "engine/storage/stream/temporary_stream.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/most_updated.h"
#include "engine/storage/table/temporary_index_list.h"

namespace estampo {

namespace {

// A read operation could not have its ltS.
constexpr int kTableLocked = 20207;

// The lock a record change of the cursor holds.
TABSLockType ChangeLockOf(const TABSTableCursor& cursor) {
  // EndWork leaves ltXIRW in place, so a transaction keeps its change lock until commit or
  // rollback; ltRW is released through UnlockTable when the operation's Work ends.
  return cursor.InTransaction ? ltXIRW : ltRW;
}

// Message codes of the constraint checks.
constexpr int kNotNullViolated = 30410;
constexpr int kCheckLowerViolated = 30411;
constexpr int kCheckGreaterViolated = 30412;
constexpr int kPrimaryKeyViolated = 30413;
constexpr int kUniqueViolated = 30414;

constexpr int kIndexIDNotFound = 10617;

// Case-insensitive byte comparison: the lengths must match first, then each pair is compared
// through toupper, so "Id" and "ID" are the same name. The cast to unsigned char keeps toupper
// defined for bytes above 127.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// Every field gets its base type from its declared type; names must be unique.
void PrepareFieldDefs(TABSFieldDefs& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i].FBaseFieldType = BaseTypeOfAdvanced(fields[i].FAdvancedFieldType);
    for (std::size_t j = 0; j < i; ++j) {
      if (SameName(fields[i].FName, fields[j].FName)) {
        throw EABSException(30404, "Duplicate field name %s", {fields[i].FName});
      }
    }
  }
}

// Foreign keys and every type ordered after ctCheck are refused before anything is named. Explicit
// names are kept as given. Unnamed constraints get a generated name, and the predicate rejects any
// candidate already used in the list, including names generated earlier in this loop.
void NameConstraints(TABSConstraintDefs& constraints, const std::string& tableName) {
  for (TABSConstraintDef& constraint : constraints) {
    if (constraint.FConstraintType == ctFK || constraint.FConstraintType > ctCheck) {
      throw EABSException(30406, "Not implemented yet");
    }
    constraint.FTableName = tableName;
    if (!constraint.FName.empty()) continue;
    constraint.FName = AutoConstraintName(
        constraint.FConstraintType, tableName, constraint.FColumnName, [&](const std::string& n) {
          return std::any_of(constraints.begin(), constraints.end(),
                             [&](const TABSConstraintDef& other) { return other.FName == n; });
        });
  }
}

TABSRecordID RecordIDOf(const TABSPageItemID& id) { return MakeRecordID(id.PageNo, id.ItemNo); }

TABSPageItemID PageItemIDOf(const std::uint8_t* recordID) { return DecodePageItemID(recordID); }

// A stored value copied to a new place, through a temporary stream.
TABSPageItemID CopyStoredBlob(TABSDiskBlobStore& store, const TABSPageItemID& source,
                              const TABSBlobFormat& format) {
  // The source value stays where it is. Its bytes and header are read into a temporary stream,
  // then written again as a new stored value under a descriptor built from the field's format and
  // the source header, and the new reference is returned.
  TABSTemporaryStream bytes(false);
  const TABSBlobEntryHeader header = store.ReadStoredBlobInto(source, bytes);
  return store.WriteStoredBlob(bytes, Descriptor(format, header));
}

// The blob store of one session over the table's blob page index.
struct BlobAccess {
  // The members are constructed in declaration order, and that order is needed: the index reads
  // its pages through the cache, and the store finds pages through the index. The index is opened
  // at the table's blob-index root before the store is used.
  BlobAccess(TABSPageManager& pages, int sessionID, std::int32_t tableID, std::int32_t root)
      : cache(pages, sessionID, tableID), index(cache), store(pages, sessionID, tableID, index) {
    index.OpenIndex(root);
  }
  TABSBTreePageCacheStore cache;
  TABSBTreeBlobPageIndex index;
  TABSDiskBlobStore store;
};

}  // namespace

// One multi-user operation of a session on the table (nothing in single-user mode).
class TABSDiskTableData::Work {
 public:
  // In single-user mode nothing is locked and active_ stays false, so the destructor does nothing.
  // Otherwise BeginWork reports whether this operation took a lock of its own, and that answer is
  // handed back to EndWork so that a lock the session already held is left alone.
  Work(TABSDiskTableData& table, int sessionID, TABSLockType lockType)
      : table_(table), session_id_(sessionID), lock_type_(lockType) {
    if (!table.IsMultiUser()) return;
    own_lock_ = table.BeginWork(sessionID, lockType);
    active_ = true;
  }
  // Errors are swallowed because the destructor also runs while an exception from the guarded
  // operation is unwinding, and a second exception there would terminate the program.
  ~Work() {
    if (!active_) return;
    try {
      table_.EndWork(session_id_, lock_type_, own_lock_);
    } catch (...) {
      // The lock stays recorded; it goes with the session's transaction locks or its file.
    }
  }
  // Copying is refused so that EndWork runs exactly once for each BeginWork.
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;

 private:
  TABSDiskTableData& table_;
  int session_id_;
  TABSLockType lock_type_;
  bool active_ = false;
  bool own_lock_ = false;
};

// Only the name is stored here; nothing is read from the file until Load.
TABSDiskTableData::TABSDiskTableData(TABSDiskDatabaseData& database, std::string tableName)
    : FDatabase(database), FTableName(std::move(tableName)) {}

TABSDiskTableData::~TABSDiskTableData() {
  // A table dropped without closing its cursors still hands its held counters to the sessions.
  try {
    if (Active()) SaveAllHeldCounters();
  } catch (...) {
  }
  // Unload removes the rollback and commit handlers registered by Load. Their lambdas capture
  // this, so they must be gone before the object is.
  Unload();
}

// Fails with 20128 before any lock is taken when there are no fields. Object IDs are drawn in a
// fixed order: the table, then each field, each index and each constraint. For example, 3 fields,
// 1 index and 1 constraint use 6 new IDs.
void TABSDiskTableData::CreateTable(TABSDiskDatabaseData& database, const TABSTableCursor& cursor,
                                    TABSFieldDefs fieldDefs, TABSIndexDefs indexDefs,
                                    TABSConstraintDefs constraintDefs) {
  if (fieldDefs.empty()) {
    throw EABSException(20128, "Error creating table - no fields were specified");
  }
  // Both the critical section and the table-list lock are held for the whole creation, and
  // UnlockTables runs on the success path and on the failure path.
  std::lock_guard lock(database.CSect());
  TABSPageManager& pages = database.PageManager();
  database.LockTables();
  // Declared outside the try so that the catch can still delete it. StartPageNo() below 0 there
  // means it was never created.
  TABSInternalDBDirectAccessFile locksFile(database.PageManager(), ptTableLocks);
  try {
    if (database.TableExists(cursor.TableName)) {
      throw EABSException(30395, "Cannot create table. Table '%s' already exists",
                          {cursor.TableName});
    }
    TABSTableListEntry entry;
    entry.TableName = cursor.TableName;
    entry.TableID = database.GetNewObjectId();
    PrepareFieldDefs(fieldDefs);
    for (TABSFieldDef& field : fieldDefs) field.FObjectID = database.GetNewObjectId();
    for (TABSIndexDef& index : indexDefs) index.FObjectID = database.GetNewObjectId();
    NameConstraints(constraintDefs, cursor.TableName);
    for (TABSConstraintDef& constraint : constraintDefs) {
      constraint.FObjectID = database.GetNewObjectId();
      constraint.FTableObjectID = entry.TableID;
    }
    TABSTableMetadata metadata{std::move(fieldDefs), std::move(indexDefs),
                               std::move(constraintDefs), -1, -1};
    // The format is computed, and the record manager constructed, before anything is written, so a
    // layout the record manager refuses raises while there is still nothing to clean up.
    const TABSRecordFormat format = TABSRecordFormat::RecalcFieldOffsets(metadata.FFieldDefs);
    TABSDiskRecordManager records(pages, entry.TableID, format);  // may raise 20174

    // The locks file is written straight to disk: it goes first, and is removed again below
    // when a later step fails.
    locksFile.CreateFile(kLockBytesPerSession * database.MaxSessionCount());
    entry.LocksFilePageNo = locksFile.StartPageNo();

    TABSInternalDBTransactedAccessFile metadataFile(pages, ptTableMetaData);
    metadataFile.CreateFile(kSystemSessionID);
    entry.MetadataFilePageNo = metadataFile.StartPageNo();
    TABSInternalDBTransactedAccessFile mostUpdatedFile(pages, ptTableMostUpdated);
    mostUpdatedFile.CreateFile(kSystemSessionID);
    entry.MostUpdatedFilePageNo = mostUpdatedFile.StartPageNo();

    // One autoincrement slot per field, in field order, with 0 for other fields. For example,
    // fields [autoinc starting at 100, text] give [100, 0].
    TABSMostUpdated counters;
    for (const TABSFieldDef& field : metadata.FFieldDefs) {
      counters.FLastAutoincValues.push_back(
          IsAutoincType(field.FAdvancedFieldType) ? field.FAutoincInitialValue : 0);
    }
    const std::vector<std::uint8_t> counterBytes = WriteMostUpdated(counters);
    mostUpdatedFile.WriteFile(kSystemSessionID, counterBytes.data(),
                              static_cast<std::int32_t>(counterBytes.size()), acaNone, 0);

    // The blob-page index is created only when some field is a blob. Otherwise FBlobPageIndexRoot
    // stays -1, which is what HasBlobFields tests.
    metadata.FRecordPageIndexRoot = records.CreateRecordPageIndex(kSystemSessionID);
    TABSBTreePageCacheStore store(pages, kSystemSessionID, entry.TableID);
    const bool hasBlobs =
        std::any_of(metadata.FFieldDefs.begin(), metadata.FFieldDefs.end(),
                    [](const TABSFieldDef& field) { return IsBlobType(field.FBaseFieldType); });
    if (hasBlobs) metadata.FBlobPageIndexRoot = TABSBTreeBlobPageIndex(store).CreateIndex();
    const std::vector<TABSKeyFieldInfo> keyFields = KeyFieldsOf(metadata.FFieldDefs, format);
    // Every index gets an empty tree, and its root page is stored in its definition. That is why
    // the metadata stream is written only after this loop.
    for (TABSIndexDef& index : metadata.FIndexDefs) {
      TABSBTreeRecordIndex tree(store, KeyColumnsOf(index), keyFields);
      index.FRootPageNo = tree.CreateIndex();
    }
    const std::vector<std::uint8_t> stream = WriteTableMetadata(metadata);
    metadataFile.WriteFile(kSystemSessionID, stream.data(),
                           static_cast<std::int32_t>(stream.size()), kMetadataCompressionAlgorithm,
                           kMetadataCompressionMode);

    // The list entry and all transacted pages become durable together through the system session's
    // commit.
    database.TableListFile().AddTable(entry);
    database.Commit(kSystemSessionID, true);
  } catch (...) {
    database.Rollback(kSystemSessionID);
    if (locksFile.StartPageNo() >= 0) locksFile.DeleteFile(locksFile.StartPageNo());
    database.UnlockTables();
    throw;
  }
  database.UnlockTables();
}

void TABSDiskTableData::Load(int sessionID) {
  // Another process may have changed the list since it was read.
  if (IsMultiUser()) FDatabase.TableListFile().Load();
  // 30396 is the message code handed to the lookup.
  FEntry = FDatabase.TableListFile().GetTable(FTableName, 30396);
  // FTableLocksFile is set only in multi-user mode, and only the multi-user paths dereference it.
  if (IsMultiUser()) FTableLocksFile = &lock_manager_->TableLocksFile(FEntry.LocksFilePageNo);
  TABSPageManager& pages = FDatabase.PageManager();
  FMetadataFile = std::make_unique<TABSInternalDBTransactedAccessFile>(pages, ptTableMetaData);
  FMetadataFile->OpenFile(FEntry.MetadataFilePageNo);
  FMostUpdatedFile =
      std::make_unique<TABSInternalDBTransactedAccessFile>(pages, ptTableMostUpdated);
  FMostUpdatedFile->OpenFile(FEntry.MostUpdatedFilePageNo);

  std::vector<std::uint8_t> stream = FMetadataFile->ReadAll(kSystemSessionID, true);
  // A statement after another one finds the definitions it already has: they are decoded again
  // only when the stored ones differ from what they were decoded from.
  if (stream != FDecodedMetadata || FEntry.TableID != FDecodedTableID) {
    // The cache is cleared before decoding, so a decode that throws leaves no stale bytes that the
    // next Load would take as matching.
    FDecodedMetadata.clear();
    FMetadata = ReadTableMetadata(stream);
    FFormat = TABSRecordFormat::RecalcFieldOffsets(FMetadata.FFieldDefs);
    FDefaultValues = ParseDefaultValues(FMetadata.FFieldDefs);
    FKeyFields = KeyFieldsOf(FMetadata.FFieldDefs, FFormat);
    FDecodedMetadata = std::move(stream);
    FDecodedTableID = FEntry.TableID;
  }
  // A fresh record manager is made on every Load and opened at the record-page-index root stored
  // in the metadata.
  FRecordManager = std::make_unique<TABSDiskRecordManager>(pages, FEntry.TableID, FFormat);
  FRecordManager->OpenRecordPageIndex(FMetadata.FRecordPageIndexRoot);
  // This must follow the record manager's creation, because loading the counters sets the record
  // count and table state on it.
  LoadMostUpdated(sessionID);
  // On a session's rollback, the counters it held are dropped and reloaded from the file in that
  // session's view, and its LASTAUTOINC answers are forgotten. The handler stays registered until
  // Unload removes it.
  FRollbackHandle = FDatabase.AddRollbackHandler([this](int sessionID) {
    FHeldCounterSessions.erase(sessionID);
    LoadMostUpdated(sessionID);
    FSessionAutoincValues.erase(sessionID);
    // The state may come back to a value an index saw with the changes now undone.
    if (FTemporaryIndexes) FTemporaryIndexes->Invalidate(sessionID);
  });
  // On a session's commit, the counters it has been holding are written through its session; this
  // does nothing when it holds none.
  FCommitHandle =
      FDatabase.AddCommitHandler([this](int sessionID) { SaveHeldCounters(sessionID); });
  // In repair mode the record page index is rebuilt right after it is opened.
  if (FIsRepairing) RebuildRecordPageIndex();
}

// Teardown runs in the reverse order of Load, and it also runs after a partial Load because every
// step checks or resets its own member.
void TABSDiskTableData::Unload() {
  FTemporaryIndexes.reset();
  FTemporaryPageManager.reset();
  if (FRollbackHandle >= 0) FDatabase.RemoveRollbackHandler(FRollbackHandle);
  FRollbackHandle = -1;
  if (FCommitHandle >= 0) FDatabase.RemoveCommitHandler(FCommitHandle);
  FCommitHandle = -1;
  FHeldCounterSessions.clear();
  // Counters loaded again on the next Load are loaded again under the locks too.
  for (SharedHold& hold : FSharedHolds) hold.CountersLoaded = false;
  FTableLocksFile = nullptr;
  FRecordManager.reset();
  FMetadataFile.reset();
  FMostUpdatedFile.reset();
  // The values a session got outlive the cursors: LASTAUTOINC still answers after the inserting
  // statement closed the table (ForgetSession drops them). The decoded definitions stay for the
  // next Load to reuse when the stored ones did not change.
  FBlobCache.clear();
  // The next first opener sets the exclusive mode again in OpenTable.
  FExclusive = false;
}

// Decodes the counters in the given session's view. The autoincrement list is fitted to the
// current field count: with 2 stored values and 3 fields, the third value is 0. FCountersView
// records whose view is now in memory, and BeginWork and ReadsInsideHeldLock compare it with the
// asking session.
void TABSDiskTableData::LoadMostUpdated(int sessionID) {
  const std::vector<std::uint8_t> bytes = FMostUpdatedFile->ReadAll(sessionID, true);
  const TABSMostUpdated counters = ReadMostUpdated(bytes, FFormat.FieldCount());
  FLastAutoincValues = counters.FLastAutoincValues;
  FLastAutoincValues.resize(static_cast<std::size_t>(FFormat.FieldCount()), 0);
  // The file keeps the low 32 bits of the count.
  FRecordManager->SetCounters(static_cast<std::uint32_t>(counters.FRecordCount),
                              counters.FTableState);
  FCountersView = sessionID;
}

// Writes the in-memory counters through the session, with the record count narrowed to 32 bits, as
// the file keeps it.
void TABSDiskTableData::SaveMostUpdated(int sessionID) {
  TABSMostUpdated counters;
  counters.FLastAutoincValues = FLastAutoincValues;
  counters.FTableState = FRecordManager->TableState();
  counters.FRecordCount = static_cast<std::int32_t>(FRecordManager->RecordCount());
  const std::vector<std::uint8_t> bytes = WriteMostUpdated(counters);
  FMostUpdatedFile->WriteFile(sessionID, bytes.data(), static_cast<std::int32_t>(bytes.size()),
                              acaNone, 0);
}

// In a batch or transaction the session is marked as holding unsaved counters, and they are
// written later by the commit handler, DetachCursor or the destructor. Otherwise they are written
// now and the mark is cleared.
void TABSDiskTableData::CountersChanged(const TABSTableCursor& cursor) {
  if (cursor.InBatch || cursor.InTransaction) {
    FHeldCounterSessions.insert(cursor.SessionID);
  } else {
    SaveMostUpdated(cursor.SessionID);
    FHeldCounterSessions.erase(cursor.SessionID);
  }
}

// erase returns 0 when the session held nothing, and then there is nothing to write.
void TABSDiskTableData::SaveHeldCounters(int sessionID) {
  if (FHeldCounterSessions.erase(sessionID) == 0) return;
  SaveMostUpdated(sessionID);
}

// The first element is taken again each round because SaveHeldCounters erases it. If a write
// throws, the sessions not yet saved stay marked.
void TABSDiskTableData::SaveAllHeldCounters() {
  while (!FHeldCounterSessions.empty()) SaveHeldCounters(*FHeldCounterSessions.begin());
}

// The key fields are rebuilt here because OpenIndex asserts that they match what the current field
// definitions give.
void TABSDiskTableData::SaveMetadata(int sessionID) {
  ForgetDecodedMetadata();
  // Definitions change in memory only on their way to the file (a field renamed, say).
  FKeyFields = KeyFieldsOf(FMetadata.FFieldDefs, FFormat);
  const std::vector<std::uint8_t> stream = WriteTableMetadata(FMetadata);
  FMetadataFile->WriteFile(sessionID, stream.data(), static_cast<std::int32_t>(stream.size()),
                           kMetadataCompressionAlgorithm, kMetadataCompressionMode);
}

// Open rules. An exclusive request fails with 20242 while other cursors are open on a table that
// is not exclusive. Any request fails with 20209 while the table is open exclusively. For example,
// with cursor A open in shared mode, an exclusive B is refused, and when the first opener was
// exclusive, any second cursor is refused.
void TABSDiskTableData::OpenTable(TABSTableCursor& cursor) {
  std::lock_guard lock(FDatabase.CSect());
  if (!FCursors.empty() && cursor.Exclusive && !FExclusive) {
    throw EABSException(
        20242, "Cannot access table '%s' in exclusive mode. Table is open by other cursors",
        {FTableName});
  }
  if (!FCursors.empty() && FExclusive) {
    throw EABSException(20209, "Cannot open table '%s'. Table is locked", {FTableName});
  }
  // Only the first cursor loads the table, under the table-list lock. A failed Load is unloaded
  // again so the next attempt starts clean.
  if (FCursors.empty()) {
    FDatabase.LockTables();
    try {
      Load(cursor.SessionID);
    } catch (...) {
      Unload();
      FDatabase.UnlockTables();
      throw;
    }
    FDatabase.UnlockTables();
    FExclusive = cursor.Exclusive;
  }
  // The cursor is registered before the lock attempt, so that DetachCursor can undo the
  // registration and unload the table when this was the only cursor.
  FCursors.push_back(&cursor);
  // A new buffer laid out by the current format, with the position before the first record.
  cursor.RecordBuffer = FFormat.NewMemoryBuffer();
  cursor.CurrentRecordID = {};
  cursor.Bof = cursor.Eof = true;
  if (!IsMultiUser()) return;
  bool locked = false;
  try {
    // Exclusive opens take ltX and the others ltIS, retried kOpenTableLockTries times
    // kOpenTableLockDelayMs apart. A lock that cannot be had returns false, while an error from
    // the lock manager propagates after detaching.
    locked = LockTable(cursor.SessionID, cursor.Exclusive ? ltX : ltIS, kOpenTableLockTries,
                       kOpenTableLockDelayMs);
  } catch (...) {
    DetachCursor(cursor);
    throw;
  }
  // On failure the cursor is detached first, then the message depends on the mode that was asked
  // for.
  if (locked) return;
  DetachCursor(cursor);
  if (cursor.Exclusive) {
    throw EABSException(20208,
                        "Cannot access table '%s' in exclusive mode. Table is open by another user",
                        {FTableName});
  }
  throw EABSException(20209, "Cannot open table '%s'. Table is locked", {FTableName});
}

// Only a cursor still registered is unlocked, so a second close of the same cursor releases
// nothing. Missing locks are ignored.
void TABSDiskTableData::CloseTable(TABSTableCursor& cursor) {
  std::lock_guard lock(FDatabase.CSect());
  if (IsMultiUser() && std::find(FCursors.begin(), FCursors.end(), &cursor) != FCursors.end()) {
    UnlockTable(cursor.SessionID, cursor.Exclusive ? ltX : ltIS, true);
  }
  DetachCursor(cursor);
}

// A session's temporary indexes go when its last cursor leaves. When the table's last cursor
// leaves, held counters are written through their sessions and the table is unloaded.
void TABSDiskTableData::DetachCursor(TABSTableCursor& cursor) {
  std::erase(FCursors, &cursor);
  const bool sessionStays = std::any_of(FCursors.begin(), FCursors.end(), [&](const auto* open) {
    return open->SessionID == cursor.SessionID;
  });
  if (!sessionStays) DropTemporaryIndexes(cursor.SessionID);
  if (!FCursors.empty()) return;
  // Held counters go into their sessions' pages, applied by the sessions' commits.
  SaveAllHeldCounters();
  Unload();
}

// In design mode the table may be deleted with cursors open, and they are dropped from FCursors at
// the end without being unlocked one by one. The parts go in this order: indexes, blob values and
// their index, records, metadata and counters files, list entry and locks file, then one system
// commit.
void TABSDiskTableData::DeleteTable(bool designMode) {
  std::lock_guard lock(FDatabase.CSect());
  if (!designMode && !FCursors.empty()) {
    throw EABSException(20017, "Cannot delete table '%s'. Table is open by another dataset",
                        {FTableName});
  }
  FDatabase.LockTables();
  try {
    if (!Active()) Load(kSystemSessionID);
    TABSDiskPageManager& pages = FDatabase.PageManager();
    {
      TABSBTreePageCacheStore store(pages, kSystemSessionID, FEntry.TableID);
      const std::vector<TABSKeyFieldInfo> keyFields = KeyFieldsOf(FMetadata.FFieldDefs, FFormat);
      for (const TABSIndexDef& index : FMetadata.FIndexDefs) {
        TABSBTreeRecordIndex tree(store, KeyColumnsOf(index), keyFields);
        tree.OpenIndex(index.FRootPageNo);
        tree.DropIndex();
      }
    }
    if (FMetadata.FBlobPageIndexRoot >= 0) {
      // The blobs are deleted while the records and the blob index still exist, because
      // DeleteAllBlobs reads each record's references and deletes through that index.
      DeleteAllBlobs(kSystemSessionID);
      TABSBTreePageCacheStore store(pages, kSystemSessionID, FEntry.TableID);
      TABSBTreeBlobPageIndex blobIndex(store);
      blobIndex.OpenIndex(FMetadata.FBlobPageIndexRoot);
      blobIndex.DropIndex();
    }
    FRecordManager->Delete(kSystemSessionID);
    FMetadataFile->DeleteFile(kSystemSessionID, FEntry.MetadataFilePageNo);
    FMostUpdatedFile->DeleteFile(kSystemSessionID, FEntry.MostUpdatedFilePageNo);
    FDatabase.TableListFile().RemoveTable(FTableName);
    // The lock manager lets go of the locks file before its pages are deleted.
    if (lock_manager_) lock_manager_->ForgetTableLocksFile(FEntry.LocksFilePageNo);
    TABSInternalDBDirectAccessFile locksFile(pages, ptTableLocks);
    locksFile.DeleteFile(FEntry.LocksFilePageNo);  // applies the system session's changes too
    FDatabase.Commit(kSystemSessionID, true);
  } catch (...) {
    FDatabase.Rollback(kSystemSessionID);
    FCursors.clear();
    Unload();
    FDatabase.UnlockTables();
    throw;
  }
  FCursors.clear();
  Unload();
  FDatabase.UnlockTables();
}

// Indexes are emptied first, then blobs are deleted while the records still hold their references,
// then the records are removed. On failure the in-memory counters go back to their snapshot.
void TABSDiskTableData::EmptyTable(TABSTableCursor& cursor) {
  std::lock_guard lock(FDatabase.CSect());
  Work work(*this, cursor.SessionID, ChangeLockOf(cursor));
  const Counters before = SaveCounters();
  try {
    ForEachIndex(cursor.SessionID, [](TABSBTreeRecordIndex& index) { index.EmptyIndex(); });
    DeleteAllBlobs(cursor.SessionID);
    FRecordManager->Empty(cursor.SessionID);
    CountersChanged(cursor);
    ApplyChanges(cursor);
  } catch (...) {
    RestoreCounters(before);
    throw;
  }
  cursor.Bof = cursor.Eof = true;
}

// The renaming cursor may stay open, and passing nullptr makes every open cursor block the rename.
// Names in memory change only after the commit succeeds.
void TABSDiskTableData::RenameTable(const std::string& newTableName, TABSTableCursor* cursor) {
  std::lock_guard lock(FDatabase.CSect());
  const bool othersOpen = std::any_of(FCursors.begin(), FCursors.end(),
                                      [&](const TABSTableCursor* open) { return open != cursor; });
  if (othersOpen) {
    throw EABSException(10150, "Cannot rename table '%s'. Table is open by another dataset",
                        {FTableName});
  }
  FDatabase.LockTables();
  try {
    FDatabase.TableListFile().RenameTable(FTableName, newTableName);
    FDatabase.Commit(kSystemSessionID, true);
  } catch (...) {
    FDatabase.Rollback(kSystemSessionID);
    FDatabase.UnlockTables();
    throw;
  }
  FDatabase.UnlockTables();
  FTableName = newTableName;
  FEntry.TableName = newTableName;
  if (cursor != nullptr) cursor->TableName = newTableName;
}

// The table is loaded just for the rename when no cursor has it open, and unloaded afterwards. On
// failure the in-memory metadata is rebuilt from the file, by reloading if the table was loaded
// before.
void TABSDiskTableData::RenameField(const std::string& fieldName, const std::string& newFieldName) {
  std::lock_guard lock(FDatabase.CSect());
  const bool loaded = Active();
  if (!loaded) Load(kSystemSessionID);
  try {
    RenameFieldInMetadata(FMetadata, fieldName, newFieldName);
    SaveMetadata(kSystemSessionID);
    FDatabase.Commit(kSystemSessionID, true);
  } catch (...) {
    FDatabase.Rollback(kSystemSessionID);
    Unload();
    if (loaded) Load(kSystemSessionID);
    throw;
  }
  if (!loaded) Unload();
}

// nullptr for a field number out of range as well as for a field whose slot holds no parsed
// default.
const TABSParsedDefaultValue* TABSDiskTableData::DefaultValue(int fieldNo) const {
  if (fieldNo < 0 || fieldNo >= static_cast<int>(FDefaultValues.size())) return nullptr;
  return FDefaultValues[static_cast<std::size_t>(fieldNo)].get();
}

// Case-insensitive; the first match wins, and -1 means no such field.
int TABSDiskTableData::FieldNo(const std::string& fieldName) const {
  for (std::size_t i = 0; i < FMetadata.FFieldDefs.size(); ++i) {
    if (SameName(FMetadata.FFieldDefs[i].FName, fieldName)) return static_cast<int>(i);
  }
  return -1;
}

// The table must be loaded and the cursor's buffer at least as long as the current layout. A
// buffer made by OpenTable satisfies this.
void TABSDiskTableData::RequireBuffer(const TABSTableCursor& cursor) const {
  if (!FRecordManager ||
      cursor.RecordBuffer.size() < static_cast<std::size_t>(FFormat.MemoryBufferSize())) {
    throw EABSException(30407, "Nil pointer occured");
  }
}

// Same rule as CountersChanged: inside a batch or transaction the session's pages wait for its
// commit.
void TABSDiskTableData::ApplyChanges(const TABSTableCursor& cursor) {
  if (!cursor.InBatch && !cursor.InTransaction) {
    FDatabase.PageManager().ApplyChanges(cursor.SessionID);
  }
}

// In-memory snapshot only. Record changes take it before they start and restore it when they fail.
TABSDiskTableData::Counters TABSDiskTableData::SaveCounters() const {
  return {FRecordManager->RecordCount(), FRecordManager->TableState(), FLastAutoincValues};
}

void TABSDiskTableData::RestoreCounters(const Counters& counters) {
  FRecordManager->SetCounters(counters.recordCount, counters.tableState);
  FLastAutoincValues = counters.lastAutoinc;
}

// A value given in an autoincrement field raises the field's last value to at least that value and
// is kept. A null field gets last plus increment, bounded by both the configured limits and the
// integer type's range, and an increment of 0 counts as 1. For example, with last 5, increment 1
// and maximum 6, the next value is 6. The call after that gives 7 > 6, so the field restarts at
// the minimum if it cycles, and otherwise 20160 is raised.
void TABSDiskTableData::AssignAutoincValues(TABSTableCursor& cursor) {
  for (int i = 0; i < FFormat.FieldCount(); ++i) {
    const TABSFieldDef& field = FMetadata.FFieldDefs[static_cast<std::size_t>(i)];
    if (!IsAutoincType(field.FAdvancedFieldType)) continue;
    const TABSRecordFormat::Field& layout = FFormat.FieldAt(i);
    std::uint8_t* bytes = cursor.RecordBuffer.data() + layout.memoryOffset;
    std::int64_t& last = FLastAutoincValues[static_cast<std::size_t>(i)];
    if (!TABSRecordFormat::IsNull(cursor.RecordBuffer, i)) {
      last = std::max(last, ReadIntegerValue(layout.baseType, bytes));
      continue;
    }
    // The type's own range bounds the sequence as well, so a value never wraps in its field.
    const IntegerRange range = IntegerRangeOf(layout.baseType);
    const std::int64_t maximum = std::min(field.FAutoincMaxValue, range.max);
    const std::int64_t minimum = std::max(field.FAutoincMinValue, range.min);
    const std::int64_t increment = field.FAutoincIncrement == 0 ? 1 : field.FAutoincIncrement;
    std::int64_t next = 0;
    // The addition is checked for overflow, and a negative increment that passes the minimum is
    // caught by the lower bound.
    if (__builtin_add_overflow(last, increment, &next) || next > maximum || next < minimum) {
      if (!field.FAutoincCycled) {
        throw EABSException(20160, "Autoinc max value exceeded for field '%s'", {field.FName});
      }
      next = minimum;
    }
    last = next;
    WriteIntegerValue(layout.baseType, next, bytes);
    TABSRecordFormat::SetNull(cursor.RecordBuffer, i, false);
    // Kept per session so LastAutoincValue answers with this session's own value.
    FSessionAutoincValues[cursor.SessionID][i] = next;
  }
}

// Called to drop a session's LASTAUTOINC answers; Unload keeps them on purpose.
void TABSDiskTableData::ForgetSession(int sessionID) { FSessionAutoincValues.erase(sessionID); }

// The session's own last assigned value comes first. In multi-user mode, a session without one
// gets 30012, because the table-wide value may come from another process. Single-user mode falls
// back to the table's last value.
std::int64_t TABSDiskTableData::LastAutoincValue(int fieldNo, int sessionID) {
  if (fieldNo < 0 || fieldNo >= FFormat.FieldCount()) {
    throw EABSException(30402, "Field #%d not found", {fieldNo});
  }
  auto session = FSessionAutoincValues.find(sessionID);
  if (session != FSessionAutoincValues.end()) {
    auto value = session->second.find(fieldNo);
    if (value != session->second.end()) return value->second;
  }
  if (FDatabase.MultiUser()) {
    throw EABSException(30012,
                        "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
                        {FMetadata.FFieldDefs[static_cast<std::size_t>(fieldNo)].FName});
  }
  return FLastAutoincValues[static_cast<std::size_t>(fieldNo)];
}

// Constraints are checked in definition order, and the first violation raises. Not-null and check
// constraints look at the buffer. Unique and primary-key constraints search their index, and with
// self given the record being updated does not count as its own duplicate. Unique indexes without
// such a constraint are checked at the end.
void TABSDiskTableData::CheckConstraints(const TABSTableCursor& cursor,
                                         const TABSPageItemID* self) {
  for (const TABSConstraintDef& constraint : FMetadata.FConstraintDefs) {
    if (constraint.FConstraintType == ctNotNull || constraint.FConstraintType == ctCheck) {
      const int fieldNo = FieldNo(constraint.FColumnName);
      if (fieldNo < 0) throw EABSException(30402, "Field '%s' not found", {constraint.FColumnName});
      const bool isNull = TABSRecordFormat::IsNull(cursor.RecordBuffer, fieldNo);
      if (constraint.FConstraintType == ctNotNull) {
        if (isNull) {
          throw EABSException(kNotNullViolated,
                              "Constraint '%s' violated. Value in field '%s' cannot be null",
                              {constraint.FName, constraint.FColumnName});
        }
        continue;
      }
      if (isNull) continue;
      const TABSRecordFormat::Field& layout = FFormat.FieldAt(fieldNo);
      const std::uint8_t* value = cursor.RecordBuffer.data() + layout.memoryOffset;
      // A limit is padded with zero bytes or cut to the field's memory size before the comparison.
      // For example, a 2-byte limit for a 4-byte field gets two zero bytes appended.
      auto compare = [&](const TABSValueRecord& limit) {
        std::vector<std::uint8_t> padded(static_cast<std::size_t>(layout.memorySize), 0);
        std::copy_n(limit.FData.begin(), std::min(limit.FData.size(), padded.size()),
                    padded.begin());
        return CompareKeyValues(layout.baseType, value, padded.data(), layout.memorySize, false);
      };
      auto limitText = [&](const TABSValueRecord& limit) {
        return ValueText(layout.baseType, limit.FData);
      };
      if (!constraint.FMinValue.FIsNull && compare(constraint.FMinValue) < 0) {
        throw EABSException(
            kCheckLowerViolated,
            "Constraint '%s' violated. Value in field '%s' cannot be lower than "
            "'%s'",
            {constraint.FName, constraint.FColumnName, limitText(constraint.FMinValue)});
      }
      if (!constraint.FMaxValue.FIsNull && compare(constraint.FMaxValue) > 0) {
        throw EABSException(
            kCheckGreaterViolated,
            "Constraint '%s' violated. Value in field '%s' cannot be greater "
            "than '%s'",
            {constraint.FName, constraint.FColumnName, limitText(constraint.FMaxValue)});
      }
      continue;
    }
    // Unique and primary key: through their index.
    auto index = std::find_if(FMetadata.FIndexDefs.begin(), FMetadata.FIndexDefs.end(),
                              [&](const TABSIndexDef& def) {
                                return def.FObjectID == constraint.FIndexObjectID ||
                                       SameName(def.FName, constraint.FIndexName);
                              });
    // A unique or primary-key constraint whose index is found neither by object ID nor by name is
    // not checked here.
    if (index == FMetadata.FIndexDefs.end()) continue;
    TABSBTreePageCacheStore store(FDatabase.PageManager(), cursor.SessionID, FEntry.TableID);
    std::unique_ptr<TABSBTreeRecordIndex> tree = OpenIndex(store, *index, cursor.SessionID);
    const TABSRecordID selfID = self ? RecordIDOf(*self) : TABSRecordID{};
    if (tree->KeyExists(cursor.RecordBuffer.data(), self ? &selfID : nullptr)) {
      if (constraint.FConstraintType == ctPK) {
        throw EABSException(kPrimaryKeyViolated,
                            "Primary Key constraint '%s' violated. Duplicate found.",
                            {constraint.FName});
      }
      throw EABSException(kUniqueViolated, "Constraint unique '%s' violated. Duplicate found.",
                          {constraint.FName});
    }
  }
  CheckUniqueIndexes(cursor, self);
}

// Only unique indexes not covered by a primary-key or unique constraint are searched, so no index
// is searched twice for one change.
void TABSDiskTableData::CheckUniqueIndexes(const TABSTableCursor& cursor,
                                           const TABSPageItemID* self) {
  for (const TABSIndexDef& index : FMetadata.FIndexDefs) {
    if (!index.FUnique) continue;
    // A unique or primary-key constraint on the index has checked it already.
    const bool constrained = std::any_of(
        FMetadata.FConstraintDefs.begin(), FMetadata.FConstraintDefs.end(),
        [&](const TABSConstraintDef& constraint) {
          return (constraint.FConstraintType == ctPK || constraint.FConstraintType == ctUnique) &&
                 (constraint.FIndexObjectID == index.FObjectID ||
                  SameName(constraint.FIndexName, index.FName));
        });
    if (constrained) continue;
    TABSBTreePageCacheStore store(FDatabase.PageManager(), cursor.SessionID, FEntry.TableID);
    std::unique_ptr<TABSBTreeRecordIndex> tree = OpenIndex(store, index, cursor.SessionID);
    const TABSRecordID selfID = self ? RecordIDOf(*self) : TABSRecordID{};
    if (tree->KeyExists(cursor.RecordBuffer.data(), self ? &selfID : nullptr))
      throw EABSException(kUniqueViolated, "Constraint unique '%s' violated. Duplicate found.",
                          {index.FName});
  }
}

// The tree is opened at the stored root and stamped with the table's current state. When it needs
// a record's values, it reads them into FIndexReadBuffer, one buffer shared by all trees of this
// table. A pointer it returns is therefore valid only until the next read.
std::unique_ptr<TABSBTreeRecordIndex> TABSDiskTableData::OpenIndex(TABSBTreePageStore& store,
                                                                   const TABSIndexDef& index,
                                                                   int sessionID) {
  assert(FKeyFields == KeyFieldsOf(FMetadata.FFieldDefs, FFormat));
  auto tree = std::make_unique<TABSBTreeRecordIndex>(store, KeyColumnsOf(index), FKeyFields);
  tree->OpenIndex(index.FRootPageNo);
  tree->SetIndexState(FRecordManager->TableState());
  tree->KeyRef().SetRecordReader([this, sessionID](const std::uint8_t* recordID) {
    ReadInto(sessionID, PageItemIDOf(recordID), FIndexReadBuffer);
    return FIndexReadBuffer.data();
  });
  return tree;
}

// A persistent index of the table is found by object ID. Failing that, the session's temporary
// index with that ID is used; failing both, 10617 is raised. The result of visit is returned, and
// a persistent tree lives only until then.
template <class Visit>
auto TABSDiskTableData::WithCursorIndex(const TABSTableCursor& cursor, Visit visit) {
  const auto index =
      std::find_if(FMetadata.FIndexDefs.begin(), FMetadata.FIndexDefs.end(),
                   [&](const TABSIndexDef& def) { return def.FObjectID == cursor.IndexID; });
  if (index == FMetadata.FIndexDefs.end()) {
    if (TABSTemporaryIndex* temporary =
            IndexManager().FindTemporaryIndex(cursor.SessionID, cursor.IndexID)) {
      return visit(temporary->Index());
    }
    throw EABSException(kIndexIDNotFound, "Cannot find index by ID = %d", {cursor.IndexID});
  }
  TABSBTreePageCacheStore store(FDatabase.PageManager(), cursor.SessionID, FEntry.TableID);
  std::unique_ptr<TABSBTreeRecordIndex> tree = OpenIndex(store, *index, cursor.SessionID);
  return visit(*tree);
}

void TABSDiskTableData::VisitCursorIndex(const TABSTableCursor& cursor,
                                         const std::function<void(TABSBTreeRecordIndex&)>& visit) {
  WithCursorIndex(cursor, visit);
}

// One page store serves every index, and the indexes are visited in definition order.
void TABSDiskTableData::ForEachIndex(int sessionID,
                                     const std::function<void(TABSBTreeRecordIndex&)>& visit) {
  TABSBTreePageCacheStore store(FDatabase.PageManager(), sessionID, FEntry.TableID);
  for (const TABSIndexDef& index : FMetadata.FIndexDefs) {
    std::unique_ptr<TABSBTreeRecordIndex> tree = OpenIndex(store, index, sessionID);
    visit(*tree);
  }
}

// position indexes FIndexDefs through at, so a position out of range throws std::out_of_range.
void TABSDiskTableData::VisitIndex(int sessionID, int position,
                                   const std::function<void(TABSBTreeRecordIndex&)>& visit) {
  // A read like any other: under the shared lock, so that no commit of another process lands
  // half way through the walk, and with the table as the work table, so that its cached pages
  // are trusted without a state read each (the lock is counted again when the statement holds
  // it already, as a SELECT does).
  std::lock_guard lock(FDatabase.CSect());
  Work work(*this, sessionID, ltS);
  TABSBTreePageCacheStore store(FDatabase.PageManager(), sessionID, FEntry.TableID);
  std::unique_ptr<TABSBTreeRecordIndex> tree =
      OpenIndex(store, FMetadata.FIndexDefs.at(static_cast<std::size_t>(position)), sessionID);
  visit(*tree);
}

// The buffer is resized and zeroed before the read, so nothing from an earlier record remains in
// it.
void TABSDiskTableData::ReadInto(int sessionID, const TABSPageItemID& id, TABSByteBuffer& buffer) {
  buffer.assign(static_cast<std::size_t>(FFormat.MemoryBufferSize()), 0);
  FRecordManager->ReadRecord(sessionID, id, buffer);
}

// The root is 0 or more only when the table was created with a blob field.
bool TABSDiskTableData::HasBlobFields() const { return FMetadata.FBlobPageIndexRoot >= 0; }

TABSBlobFormat TABSDiskTableData::BlobFormatOf(int fieldNo) const {
  const TABSFieldDef& field = FMetadata.FFieldDefs[static_cast<std::size_t>(fieldNo)];
  return {field.FBLOBBlockSize, static_cast<std::uint8_t>(field.FBLOBCompressionAlgorithm),
          field.FBLOBCompressionMode};
}

// The handle sits in the 4 bytes after the first kBlobDiskSize bytes of the field's memory data.
// StoreBlobFields sets it to 0 once a pending value is written.
std::uint32_t TABSDiskTableData::BlobHandle(std::span<const std::uint8_t> buffer,
                                            int fieldNo) const {
  const std::span<const std::uint8_t> data = FFormat.ReadFieldData(buffer, fieldNo);
  std::uint32_t handle = 0;
  std::memcpy(&handle, data.data() + kBlobDiskSize, sizeof(handle));
  return handle;
}

void TABSDiskTableData::SetBlobHandle(std::span<std::uint8_t> buffer, int fieldNo,
                                      std::uint32_t handle) const {
  std::memcpy(FFormat.FieldData(buffer, fieldNo).data() + kBlobDiskSize, &handle, sizeof(handle));
}

// Drops the pending values attached to the current buffer, before the buffer is replaced by
// another record.
void TABSDiskTableData::ReleaseBlobHandles(TABSTableCursor& cursor) {
  if (!HasBlobFields()) return;
  for (int i = 0; i < FFormat.FieldCount(); ++i) {
    if (IsBlobType(FFormat.FieldAt(i).baseType))
      FBlobCache.erase(BlobHandle(cursor.RecordBuffer, i));
  }
}

// A pending value in FBlobCache wins, read through the same stream a cursor would get. Without
// one, an empty reference gives an empty value, and a stored value is read under a shared Work.
TABSByteBuffer TABSDiskTableData::GetBlobValue(TABSTableCursor& cursor, int fieldNo) {
  std::lock_guard lock(FDatabase.CSect());
  RequireBuffer(cursor);
  const TABSPageItemID ref = FFormat.BlobReference(cursor.RecordBuffer, fieldNo);
  if (FBlobCache.contains(BlobHandle(cursor.RecordBuffer, fieldNo))) {
    std::unique_ptr<TABSStream> stream = InternalCreateBlobStream(cursor, false, fieldNo, bomRead);
    TABSByteBuffer value(static_cast<std::size_t>(stream->Size()));
    stream->Read(value.data(), static_cast<std::int64_t>(value.size()));
    return value;
  }
  if (IsNoBlob(ref)) return {};
  Work work(*this, cursor.SessionID, ltS);
  BlobAccess blobs(FDatabase.PageManager(), cursor.SessionID, FEntry.TableID,
                   FMetadata.FBlobPageIndexRoot);
  return blobs.store.ReadBlob(ref, BlobFormatOf(fieldNo));
}

void TABSDiskTableData::SetBlobValue(TABSTableCursor& cursor, int fieldNo,
                                     std::span<const std::uint8_t> value) {
  std::lock_guard lock(FDatabase.CSect());
  RequireBuffer(cursor);
  // The call is made only for its check, and its result is discarded.
  FFormat.BlobReference(cursor.RecordBuffer, fieldNo);  // raises for a field that is not a blob
  TABSBlobValueStream stream(std::make_unique<TABSTemporaryStream>(cursor.DisableTempFiles),
                             EmptyDescriptor(fieldNo), cursor.DisableTempFiles);
  // The value is passed through the blob value stream, which keeps its stored form and descriptor;
  // nothing reaches the table's pages until the record is posted.
  stream.Write(value.data(), static_cast<std::int64_t>(value.size()));
  TABSPendingBlob pending;
  pending.Stored = stream.TakeStored(pending.Descriptor);
  SetPendingBlob(cursor, fieldNo, std::move(pending));
}

TABSBLOBDescriptor TABSDiskTableData::EmptyDescriptor(int fieldNo) const {
  const TABSBlobFormat format = BlobFormatOf(fieldNo);
  // A block size below 1 is refused with 20149 before any stream is made.
  if (format.BlockSize < 1) throw EABSException(20149, "Stream block size = 0 is not allowed");
  return Descriptor(format, {});
}

void TABSDiskTableData::SetPendingBlob(TABSTableCursor& cursor, int fieldNo,
                                       TABSPendingBlob pending) {
  // An empty value keeps no stream, so StoreBlobFields writes an empty reference for it.
  if (pending.Descriptor.UncompressedSize == 0) pending.Stored.reset();
  std::uint32_t handle = BlobHandle(cursor.RecordBuffer, fieldNo);
  // A field that already has a pending value keeps its handle and the value is replaced. Otherwise
  // a new handle is drawn, skipping 0 when the counter wraps.
  if (!FBlobCache.contains(handle)) {
    handle = FNextBlobHandle++;
    if (FNextBlobHandle == 0) FNextBlobHandle = 1;
  }
  FBlobCache[handle] = std::move(pending);
  SetBlobHandle(cursor.RecordBuffer, fieldNo, handle);
  // The reference bytes stay as they are: the pending value replaces the stored one on update.
  TABSRecordFormat::SetNull(cursor.RecordBuffer, fieldNo, false);
}

// Writing, or reading for a record being inserted, starts from an empty value. Otherwise the
// pending value is copied (a pending empty value stays empty with the field's default descriptor),
// or else the stored value is read. The caller always gets its own copy at position 0.
std::unique_ptr<TABSStream> TABSDiskTableData::InternalCreateBlobStream(TABSTableCursor& cursor,
                                                                        bool toInsert, int fieldNo,
                                                                        TABSBLOBOpenMode openMode) {
  std::lock_guard lock(FDatabase.CSect());
  RequireBuffer(cursor);
  const TABSPageItemID ref = FFormat.BlobReference(cursor.RecordBuffer, fieldNo);
  TABSBLOBDescriptor descriptor = EmptyDescriptor(fieldNo);
  auto stored = std::make_unique<TABSTemporaryStream>(cursor.DisableTempFiles);
  if (!toInsert && openMode != bomWrite) {
    auto pending = FBlobCache.find(BlobHandle(cursor.RecordBuffer, fieldNo));
    if (pending != FBlobCache.end()) {
      if (pending->second.Stored) {
        pending->second.Stored->SetPosition(0);
        CopyStream(*pending->second.Stored, *stored, pending->second.Stored->Size());
        descriptor = pending->second.Descriptor;
      }
    } else if (!IsNoBlob(ref)) {
      Work work(*this, cursor.SessionID, ltS);
      BlobAccess blobs(FDatabase.PageManager(), cursor.SessionID, FEntry.TableID,
                       FMetadata.FBlobPageIndexRoot);
      descriptor = Descriptor(BlobFormatOf(fieldNo), blobs.store.ReadStoredBlobInto(ref, *stored));
    }
  }
  stored->SetPosition(0);
  return std::make_unique<TABSBlobValueStream>(std::move(stored), descriptor,
                                               cursor.DisableTempFiles);
}

// Streams of other kinds go to the base-class handling. A blob value stream that was never changed
// leaves the buffer and its pending value untouched.
void TABSDiskTableData::WriteBLOBFieldToRecordBuffer(TABSTableCursor& cursor, int fieldNo,
                                                     TABSStream& blobStream) {
  auto* stream = dynamic_cast<TABSBlobValueStream*>(&blobStream);
  if (stream == nullptr) {
    TABSTableData::WriteBLOBFieldToRecordBuffer(cursor, fieldNo, blobStream);
    return;
  }
  if (!stream->Modified()) return;
  std::lock_guard lock(FDatabase.CSect());
  RequireBuffer(cursor);
  TABSPendingBlob pending;
  pending.Stored = stream->TakeStored(pending.Descriptor);
  SetPendingBlob(cursor, fieldNo, std::move(pending));
}

// For each blob field, a pending value replaces the field's reference: on an update the old stored
// value is deleted first, and an empty value gives no reference. On an insert without a pending
// value, a reference copied from another record gets its own copy, so no stored value is shared.
// On an update without one, the stored record's reference is kept. Handles are cleared in the
// buffer, and the consumed ones are returned to be erased only after the post succeeds.
std::vector<std::uint32_t> TABSDiskTableData::StoreBlobFields(int sessionID, TABSByteBuffer& buffer,
                                                              const std::uint8_t* stored) {
  std::vector<std::uint32_t> consumed;
  if (!HasBlobFields()) return consumed;
  BlobAccess blobs(FDatabase.PageManager(), sessionID, FEntry.TableID,
                   FMetadata.FBlobPageIndexRoot);
  const std::span<const std::uint8_t> storedRecord(
      stored, stored ? static_cast<std::size_t>(FFormat.MemoryBufferSize()) : 0);
  for (int i = 0; i < FFormat.FieldCount(); ++i) {
    if (!IsBlobType(FFormat.FieldAt(i).baseType)) continue;
    const TABSBlobFormat format = BlobFormatOf(i);
    const TABSPageItemID oldRef = stored ? FFormat.BlobReference(storedRecord, i) : kNoBlob;
    const std::uint32_t handle = BlobHandle(buffer, i);
    auto pending = FBlobCache.find(handle);
    TABSPageItemID ref = oldRef;
    if (pending != FBlobCache.end()) {
      if (stored) blobs.store.DeleteBlob(oldRef);
      ref = pending->second.Stored
                ? blobs.store.WriteStoredBlob(*pending->second.Stored, pending->second.Descriptor)
                : kNoBlob;
      consumed.push_back(handle);
    } else if (!stored) {
      // A reference taken from another record: this record gets a copy of its own.
      const TABSPageItemID source = FFormat.BlobReference(buffer, i);
      ref = IsNoBlob(source) ? kNoBlob : CopyStoredBlob(blobs.store, source, format);
    }
    FFormat.SetBlobReference(buffer, i, ref);
    SetBlobHandle(buffer, i, 0);
  }
  return consumed;
}

// The span covers one full memory-layout record, and every non-empty reference in it is deleted.
void TABSDiskTableData::DeleteBlobFields(int sessionID, const std::uint8_t* stored) {
  if (!HasBlobFields()) return;
  BlobAccess blobs(FDatabase.PageManager(), sessionID, FEntry.TableID,
                   FMetadata.FBlobPageIndexRoot);
  const std::span<const std::uint8_t> record(stored,
                                             static_cast<std::size_t>(FFormat.MemoryBufferSize()));
  for (int i = 0; i < FFormat.FieldCount(); ++i) {
    if (!IsBlobType(FFormat.FieldAt(i).baseType)) continue;
    const TABSPageItemID ref = FFormat.BlobReference(record, i);
    if (!IsNoBlob(ref)) blobs.store.DeleteBlob(ref);
  }
}

// Walks the records in natural order and reads each one to delete the blobs it references.
void TABSDiskTableData::DeleteAllBlobs(int sessionID) {
  if (!HasBlobFields()) return;
  TABSByteBuffer record;
  for (std::optional<TABSPageItemID> id = FRecordManager->FirstRecord(sessionID); id;
       id = FRecordManager->NextRecord(sessionID, *id)) {
    ReadInto(sessionID, *id, record);
    DeleteBlobFields(sessionID, record.data());
  }
}

// Steps, in order: autoincrement values, constraint checks, blob values, the record, then every
// index with the new record ID. Temporary indexes follow after success with the pre-change table
// state. Failures throw and restore the counters, the session's LASTAUTOINC values and the
// unposted buffer.
bool TABSDiskTableData::InsertRecord(TABSTableCursor& cursor) {
  std::lock_guard lock(FDatabase.CSect());
  RequireBuffer(cursor);
  Work work(*this, cursor.SessionID, ChangeLockOf(cursor));
  const Counters before = SaveCounters();
  // A copy of the session's values (operator[] adds an empty entry when there is none), put back
  // if the insert fails.
  const auto sessionValues = FSessionAutoincValues[cursor.SessionID];
  TABSByteBuffer unposted;
  std::vector<std::uint32_t> consumed;
  try {
    AssignAutoincValues(cursor);
    CheckConstraints(cursor, nullptr);
    // Taken after the autoincrement values are assigned but before StoreBlobFields rewrites
    // references and handles, so that restoring it keeps the pending blob values attached.
    unposted = cursor.RecordBuffer;
    consumed = StoreBlobFields(cursor.SessionID, cursor.RecordBuffer, nullptr);
    const TABSPageItemID id = FRecordManager->AddRecord(cursor.SessionID, cursor.RecordBuffer);
    const TABSRecordID recordID = RecordIDOf(id);
    ForEachIndex(cursor.SessionID, [&](TABSBTreeRecordIndex& index) {
      index.InsertRecord(cursor.RecordBuffer.data(), recordID);
    });
    CountersChanged(cursor);
    ApplyChanges(cursor);
    cursor.CurrentRecordID = id;
    cursor.Bof = cursor.Eof = false;
  } catch (...) {
    RestoreCounters(before);
    FSessionAutoincValues[cursor.SessionID] = sessionValues;
    // The pending blob values stay with the buffer for another attempt.
    if (!unposted.empty()) cursor.RecordBuffer = std::move(unposted);
    throw;
  }
  FollowTemporaryIndexes(cursor, before.tableState, [&](TABSBTreeRecordIndex& index) {
    index.InsertRecord(cursor.RecordBuffer.data(), RecordIDOf(cursor.CurrentRecordID));
  });
  // Pending values are erased only now that the record and its indexes are posted.
  for (std::uint32_t handle : consumed) FBlobCache.erase(handle);
  return true;
}

// The stored record is read first because blob cleanup and every index update need its old values.
// Given autoincrement values raise the last values, but null ones are not filled in on update.
// Indexes move from the old key to the new one before the record itself is rewritten.
bool TABSDiskTableData::UpdateRecord(TABSTableCursor& cursor) {
  std::lock_guard lock(FDatabase.CSect());
  RequireBuffer(cursor);
  Work work(*this, cursor.SessionID, ChangeLockOf(cursor));
  const TABSPageItemID id = cursor.CurrentRecordID;
  TABSByteBuffer old;
  ReadInto(cursor.SessionID, id, old);
  const Counters before = SaveCounters();
  TABSByteBuffer unposted;
  std::vector<std::uint32_t> consumed;
  try {
    // A value given to an autoincrement field raises the field's last value.
    for (int i = 0; i < FFormat.FieldCount(); ++i) {
      const TABSFieldDef& field = FMetadata.FFieldDefs[static_cast<std::size_t>(i)];
      if (!IsAutoincType(field.FAdvancedFieldType) ||
          TABSRecordFormat::IsNull(cursor.RecordBuffer, i)) {
        continue;
      }
      const TABSRecordFormat::Field& layout = FFormat.FieldAt(i);
      std::int64_t& last = FLastAutoincValues[static_cast<std::size_t>(i)];
      last = std::max(last, ReadIntegerValue(layout.baseType,
                                             cursor.RecordBuffer.data() + layout.memoryOffset));
    }
    CheckConstraints(cursor, &id);
    unposted = cursor.RecordBuffer;
    consumed = StoreBlobFields(cursor.SessionID, cursor.RecordBuffer, old.data());
    const TABSRecordID recordID = RecordIDOf(id);
    ForEachIndex(cursor.SessionID, [&](TABSBTreeRecordIndex& index) {
      index.UpdateRecord(old.data(), cursor.RecordBuffer.data(), recordID);
    });
    FRecordManager->UpdateRecord(cursor.SessionID, id, cursor.RecordBuffer);
    CountersChanged(cursor);
    ApplyChanges(cursor);
  } catch (...) {
    RestoreCounters(before);
    if (!unposted.empty()) cursor.RecordBuffer = std::move(unposted);
    throw;
  }
  FollowTemporaryIndexes(cursor, before.tableState, [&](TABSBTreeRecordIndex& index) {
    index.UpdateRecord(old.data(), cursor.RecordBuffer.data(), RecordIDOf(id));
  });
  for (std::uint32_t handle : consumed) FBlobCache.erase(handle);
  return true;
}

// The record's position comes from the cursor. Its blob values are deleted through the references
// in its stored copy before the record goes. In natural order the next record (or, at the end, the
// prior one) is found before the delete. In an index order, the record closest to the deleted
// one's values is found afterwards.
bool TABSDiskTableData::DeleteRecord(TABSTableCursor& cursor) {
  std::lock_guard lock(FDatabase.CSect());
  RequireBuffer(cursor);
  Work work(*this, cursor.SessionID, ChangeLockOf(cursor));
  const TABSPageItemID id = cursor.CurrentRecordID;
  TABSByteBuffer old;
  ReadInto(cursor.SessionID, id, old);
  // The cursor moves to the record that takes the deleted one's place in its own order.
  std::optional<TABSPageItemID> shown;
  if (cursor.IndexID < 0) {
    shown = FRecordManager->NextRecord(cursor.SessionID, id);
    if (!shown) shown = FRecordManager->PriorRecord(cursor.SessionID, id);
  }
  const Counters before = SaveCounters();
  try {
    const TABSRecordID recordID = RecordIDOf(id);
    ForEachIndex(cursor.SessionID,
                 [&](TABSBTreeRecordIndex& index) { index.DeleteRecord(old.data(), recordID); });
    DeleteBlobFields(cursor.SessionID, old.data());
    FRecordManager->DeleteRecord(cursor.SessionID, id);
    CountersChanged(cursor);
    ApplyChanges(cursor);
  } catch (...) {
    RestoreCounters(before);
    throw;
  }
  FollowTemporaryIndexes(cursor, before.tableState, [&](TABSBTreeRecordIndex& index) {
    index.DeleteRecord(old.data(), RecordIDOf(id));
  });
  if (cursor.IndexID >= 0) {
    shown = IndexManager().GetClosestRecordID(cursor.SessionID, cursor.IndexID, old.data(), id);
  }
  // The pending blob values of the buffer go before the buffer is overwritten with the record
  // shown next. When none is left, the cursor is at BOF and EOF.
  ReleaseBlobHandles(cursor);
  if (shown) {
    cursor.CurrentRecordID = *shown;
    FRecordManager->ReadRecord(cursor.SessionID, *shown, cursor.RecordBuffer);
  } else {
    cursor.CurrentRecordID = {};
    cursor.Bof = cursor.Eof = true;
  }
  return true;
}

// grmCurrent re-reads the current record, giving grrEOF when the cursor is at both ends and
// grrError when the read fails. grmNext and grmPrior step through the cursor's index, or through
// the record manager in natural order. Stepping past the end leaves Eof set and Bof clear, and
// stepping before the start does the opposite.
TABSGetRecordResult TABSDiskTableData::GetRecordBuffer(TABSTableCursor& cursor,
                                                       TABSGetRecordMode mode) {
  std::lock_guard lock(FDatabase.CSect());
  RequireBuffer(cursor);
  Work work(*this, cursor.SessionID, ltS);
  const int session = cursor.SessionID;
  std::optional<TABSPageItemID> found;
  // A step in natural order reads the record it finds.
  bool read = false;
  // When the cursor is at both ends with grmCurrent, the buffer may hold a new record not yet
  // posted, so its pending blob values are kept.
  if (mode != grmCurrent || !(cursor.Bof && cursor.Eof)) ReleaseBlobHandles(cursor);
  switch (mode) {
    case grmCurrent:
      if (cursor.Bof && cursor.Eof) return grrEOF;
      if (!FRecordManager->TryReadRecord(session, cursor.CurrentRecordID, cursor.RecordBuffer))
        return grrError;
      found = cursor.CurrentRecordID;
      read = true;
      break;
    case grmNext:
      read = cursor.IndexID < 0;
      found = cursor.IndexID >= 0 ? StepInIndex(cursor, mode)
              : cursor.Bof        ? FRecordManager->FirstRecord(session, cursor.RecordBuffer)
              : cursor.Eof        ? std::nullopt
                                  : FRecordManager->NextRecord(session, cursor.CurrentRecordID,
                                                               cursor.RecordBuffer);
      if (!found) {
        cursor.Eof = true;
        cursor.Bof = false;
        return grrEOF;
      }
      break;
    case grmPrior:
      found = cursor.IndexID >= 0 ? StepInIndex(cursor, mode)
              : cursor.Eof        ? FRecordManager->LastRecord(session)
              : cursor.Bof        ? std::nullopt
                                  : FRecordManager->PriorRecord(session, cursor.CurrentRecordID);
      if (!found) {
        cursor.Bof = true;
        cursor.Eof = false;
        return grrBOF;
      }
      break;
  }
  // Natural-order Next already filled the buffer in its step; every other step reads the found
  // record here.
  if (!read) FRecordManager->ReadRecord(session, *found, cursor.RecordBuffer);
  cursor.CurrentRecordID = *found;
  cursor.Bof = cursor.Eof = false;
  return grrOK;
}

// Setting Bof makes the next step start at the first record, whatever the current position; Last
// does the same from the end.
TABSGetRecordResult TABSDiskTableData::First(TABSTableCursor& cursor) {
  cursor.Bof = true;
  cursor.Eof = false;
  return GetRecordBuffer(cursor, grmNext);
}

TABSGetRecordResult TABSDiskTableData::Last(TABSTableCursor& cursor) {
  cursor.Eof = true;
  cursor.Bof = false;
  return GetRecordBuffer(cursor, grmPrior);
}

// No lock and no Work: the count last loaded into memory, or 0 when the table is not loaded.
std::int64_t TABSDiskTableData::GetRecordCount() const {
  return FRecordManager ? FRecordManager->RecordCount() : 0;
}

// Under a shared Work, so BeginWork can reload the counters before the count is read.
std::int64_t TABSDiskTableData::GetRecordCount(const TABSTableCursor& cursor) {
  std::lock_guard lock(FDatabase.CSect());
  if (!FRecordManager) return 0;
  Work work(*this, cursor.SessionID, ltS);
  return FRecordManager->RecordCount();
}

// 0 at either end. In natural order the record manager gives the number. In an index order, the
// rank is looked up in that index by the record's stored values and ID.
std::int64_t TABSDiskTableData::GetRecNo(TABSTableCursor& cursor) {
  std::lock_guard lock(FDatabase.CSect());
  if (cursor.Bof || cursor.Eof) return 0;
  Work work(*this, cursor.SessionID, ltS);
  if (cursor.IndexID < 0) return FRecordManager->GetRecNo(cursor.SessionID, cursor.CurrentRecordID);
  // The rank in the cursor's order: the record is found in the index by its stored values.
  TABSByteBuffer stored;
  ReadInto(cursor.SessionID, cursor.CurrentRecordID, stored);
  return WithCursorIndex(cursor, [&](TABSBTreeRecordIndex& index) {
    return index.GetRecNoByRecordID(stored.data(), RecordIDOf(cursor.CurrentRecordID));
  });
}

// In an index order, numbers outside 1..RecordCount are refused before the index is asked; for
// example, with 10 records, 11 gives false. A refused number leaves the cursor and its buffer
// unchanged.
bool TABSDiskTableData::SetRecNo(TABSTableCursor& cursor, std::int64_t recNo) {
  std::lock_guard lock(FDatabase.CSect());
  RequireBuffer(cursor);
  Work work(*this, cursor.SessionID, ltS);
  std::optional<TABSPageItemID> id;
  if (cursor.IndexID < 0) {
    id = FRecordManager->SetRecNo(cursor.SessionID, recNo);
  } else if (recNo >= 1 && recNo <= FRecordManager->RecordCount()) {
    id = WithCursorIndex(cursor, [&](TABSBTreeRecordIndex& index) {
      return DecodePageItemID(index.GetRecordIDByRecNo(recNo).data());
    });
  }
  if (!id) return false;
  ReleaseBlobHandles(cursor);
  FRecordManager->ReadRecord(cursor.SessionID, *id, cursor.RecordBuffer);
  cursor.CurrentRecordID = *id;
  cursor.Bof = cursor.Eof = false;
  return true;
}

std::int64_t TABSDiskTableData::CountRecordsInPageIndex(int sessionID) {
  return FRecordManager->CountRecordsInPageIndex(sessionID);
}

// Both a lock manager must be installed and the database must be in multi-user mode.
bool TABSDiskTableData::IsMultiUser() const {
  return lock_manager_ != nullptr && FDatabase.MultiUser();
}

void TABSDiskTableData::SetMultiUserLocks(TABSDatabaseTableLockManager* lockManager,
                                          TABSDiskTablePagesCacheManager* cacheManager) {
  // The lock and cache managers are installed or removed together.
  assert((lockManager == nullptr) == (cacheManager == nullptr));
  lock_manager_ = lockManager;
  cache_manager_ = cacheManager;
}

// The pointer points into FSharedHolds, so it is invalidated by any push_back or erase there.
TABSDiskTableData::SharedHold* TABSDiskTableData::FindSharedHold(int sessionID) {
  auto hold = std::find_if(FSharedHolds.begin(), FSharedHolds.end(),
                           [sessionID](const SharedHold& h) { return h.SessionID == sessionID; });
  return hold == FSharedHolds.end() ? nullptr : &*hold;
}

// A read is covered by the session's held shared lock only when the counters were loaded under it
// and the counters in memory are this session's view. That view check is waived while any session
// holds unsaved counters, which are newer than any file view. For example, session 3 holds a
// shared lock while session 2 loaded the counters last and nobody holds unsaved ones: the read
// locks again and reloads.
bool TABSDiskTableData::ReadsInsideHeldLock(int sessionID) {
  const SharedHold* hold = FindSharedHold(sessionID);
  // Counters another session of this process loaded since are in its view, not this one's.
  const bool otherView = FCountersView != sessionID && FHeldCounterSessions.empty();
  return hold != nullptr && hold->CountersLoaded && !otherView;
}

// Returns false when the held shared lock already covers the read. Otherwise the lock is taken,
// raising 20207 when it cannot be had. The counters are reloaded when this session has not loaded
// them or another session's view is in memory, but never over unsaved held counters. If the reload
// fails, the lock just taken is released.
bool TABSDiskTableData::BeginWork(int sessionID, TABSLockType lockType) {
  if (lockType == ltS && ReadsInsideHeldLock(sessionID)) {
    cache_manager_->BeginWorkWithTable(sessionID, FEntry.TableID);
    return false;
  }
  if (!LockTable(sessionID, lockType, kReadLockTries, kReadLockDelayMs)) {
    throw EABSException(kTableLocked, "Table is locked");
  }
  // A change is reported as an RW lock whichever lock it holds: no other process can change
  // the table meanwhile either way.
  if (lockType == ltXIRW) cache_manager_->TableIsRWLocked(sessionID, FEntry.TableID);
  cache_manager_->BeginWorkWithTable(sessionID, FEntry.TableID);
  try {
    // Counters loaded in another session's view miss what this session wrote and has not
    // committed (its counters file pages); counters a session changed and has not written yet
    // are newer than any file view, and while it holds them nobody else can change the table.
    const bool otherView = FCountersView != sessionID && FHeldCounterSessions.empty();
    if (!cache_manager_->GetIsMostUpdatedLoaded(sessionID, FEntry.TableID) || otherView) {
      if (FHeldCounterSessions.empty()) LoadMostUpdated(sessionID);
      cache_manager_->SetIsMostUpdatedLoaded(sessionID, FEntry.TableID,
                                             FRecordManager->TableState());
    }
  } catch (...) {
    EndWork(sessionID, lockType, true);
    throw;
  }
  // LockTable has just recorded the shared hold, so it exists here.
  if (lockType == ltS) {
    SharedHold* hold = FindSharedHold(sessionID);
    assert(hold != nullptr);
    hold->CountersLoaded = true;
  }
  return true;
}

// The cache manager's work always ends. Only a lock this operation took is released, and a change
// lock held as ltXIRW stays with the transaction.
void TABSDiskTableData::EndWork(int sessionID, TABSLockType lockType, bool ownLock) {
  cache_manager_->EndWorkWithTable(sessionID, FEntry.TableID);
  if (!ownLock) return;
  if (lockType == ltXIRW) {
    // Kept until the session commits or rolls back.
    cache_manager_->TableIsRWUnlocked(sessionID, FEntry.TableID);
    return;
  }
  UnlockTable(sessionID, lockType);
}

// Shared locks are counted per session, so nested reads (a statement holding ltS and a read inside
// it) need as many unlocks. An ltRW lock is reported to the cache manager.
bool TABSDiskTableData::LockTable(int sessionID, TABSLockType lockType, int tryCount, int delayMs,
                                  bool allowXIRWAfterSIRW) {
  std::lock_guard lock(FDatabase.CSect());
  if (!IsMultiUser()) return true;
  if (!lock_manager_->LockTable(sessionID, lockType, *FTableLocksFile, tryCount, delayMs,
                                allowXIRWAfterSIRW)) {
    return false;
  }
  if (lockType == ltS) {
    cache_manager_->TableIsSLocked(sessionID, FEntry.TableID);
    if (SharedHold* hold = FindSharedHold(sessionID))
      ++hold->Count;
    else
      FSharedHolds.push_back({sessionID, 1, false});
  }
  if (lockType == ltRW) cache_manager_->TableIsRWLocked(sessionID, FEntry.TableID);
  return true;
}

// Whether the lock was held is checked before it is removed, so that the cache manager and the
// shared count change only for a lock that existed. A count reaching 0 removes the session's
// entry.
bool TABSDiskTableData::UnlockTable(int sessionID, TABSLockType lockType, bool ignoreIfNoLock) {
  std::lock_guard lock(FDatabase.CSect());
  if (!IsMultiUser()) return true;
  const bool held = lock_manager_->FindLock(sessionID, FTableLocksFile->StartPageNo(), lockType);
  lock_manager_->UnlockTable(sessionID, lockType, *FTableLocksFile, ignoreIfNoLock);
  if (held && lockType == ltS) {
    cache_manager_->TableIsSUnlocked(sessionID, FEntry.TableID);
    SharedHold* hold = FindSharedHold(sessionID);
    assert(hold != nullptr && hold->Count > 0);
    if (hold != nullptr && --hold->Count == 0)
      FSharedHolds.erase(FSharedHolds.begin() + (hold - FSharedHolds.data()));
  }
  if (held && lockType == ltRW) cache_manager_->TableIsRWUnlocked(sessionID, FEntry.TableID);
  return true;
}

// Always false in single-user mode.
bool TABSDiskTableData::HoldsTableLock(int sessionID, TABSLockType lockType) {
  std::lock_guard lock(FDatabase.CSect());
  return IsMultiUser() &&
         lock_manager_->FindLock(sessionID, FTableLocksFile->StartPageNo(), lockType) != nullptr;
}

// In single-user mode every record lock succeeds at once.
bool TABSDiskTableData::LockRecord(int sessionID, const TABSPageItemID& recordID, int tryCount,
                                   int delayMs) {
  std::lock_guard lock(FDatabase.CSect());
  if (!IsMultiUser()) return true;
  return lock_manager_->LockRecord(sessionID, *FTableLocksFile, delayMs, tryCount, recordID);
}

bool TABSDiskTableData::UnlockRecord(int sessionID) {
  std::lock_guard lock(FDatabase.CSect());
  if (!IsMultiUser()) return true;
  return lock_manager_->UnlockRecord(sessionID, *FTableLocksFile);
}

// Single-user mode answers true without asking anything.
bool TABSDiskTableData::IsRecordLocked(int sessionID, const TABSPageItemID& recordID) {
  std::lock_guard lock(FDatabase.CSect());
  if (!IsMultiUser()) return true;
  return lock_manager_->IsRecordLocked(sessionID, *FTableLocksFile, recordID);
}

// The temporary page manager and index list are made by the first request and kept until Unload.
// The first requesting cursor's DisableTempFiles therefore decides whether they stay in memory.
// The new index's ID is returned.
std::int32_t TABSDiskTableData::CreateTemporaryIndex(TABSTableCursor& cursor,
                                                     std::vector<TABSIndexColumn> columns) {
  std::lock_guard lock(FDatabase.CSect());
  RequireBuffer(cursor);
  Work work(*this, cursor.SessionID, ltS);
  if (!FTemporaryIndexes) {
    FTemporaryPageManager = std::make_unique<TABSTemporaryPageManager>(cursor.DisableTempFiles);
    FTemporaryIndexes = std::make_unique<TABSTemporaryIndexList>(
        *this, *FTemporaryPageManager, FEntry.TableID,
        [this](int sessionID) { return TemporaryIndexAccess(sessionID); });
  }
  return IndexManager().CreateTemporaryIndex(cursor.SessionID, std::move(columns));
}

}  // namespace estampo
