// TABSDiskTableData: one table of a database file, shared by the cursors that have it open
// (through TABSTableData, the interface cursors use for every store). It
// keeps the definitions (the metadata file, zlib level 1), the counters (the most-updated file),
// the locks file (sized for the database's session capacity; the lock layer uses it), the records
// (TABSDiskRecordManager) and the user indexes, and checks autoincrement values and constraints on
// every record change.
//
// Blob fields hold their reference on disk; in a cursor's record buffer the reference is followed
// by a cache handle. SetBlobValue keeps a new value in the table's blob cache under a handle
// until the record is posted: insert writes it to the blob pages, update replaces the stored
// value (releasing the old one), and delete, empty and drop release the values of the records
// they remove. A record never shares a stored blob with another one: inserting a buffer that
// holds another record's reference stores a copy of that value.
//
// In multi-user mode (SetMultiUserLocks) the table takes the table locks of its cursors' sessions:
// ltIS while a cursor has it open (ltX for an exclusive cursor), ltS around every read, and for
// a record change ltRW (ltXIRW inside a transaction, kept until the session commits or rolls
// back). Each operation works with the table in the session's page-cache currency state and
// first reloads the counters when another process may have changed them.
//
// Temporary indexes (CreateTemporaryIndex) belong to one session and keep their pages in the
// table's temporary page store, made on first need and gone when the last cursor closes.
//
// Seam left to later layers: default values are parsed when the table opens by the parser the
// SQL layer installs (default_values.h), not evaluated here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/blob/blob_store.h"
#include "engine/storage/blob/blob_value_stream.h"
#include "engine/storage/btree/btree.h"
#include "engine/storage/btree/btree_record_key.h"
#include "engine/storage/database/database_data.h"
#include "engine/storage/database/transacted_file.h"
#include "engine/storage/lock/table_lock_manager.h"
#include "engine/storage/lock/table_pages_cache_manager.h"
#include "engine/storage/record/disk_record_manager.h"
#include "engine/storage/record/record_format.h"
#include "engine/storage/table/default_values.h"
#include "engine/storage/table/record_condition.h"
#include "engine/storage/table/table_cursor.h"
#include "engine/storage/table/table_data_interface.h"
#include "engine/storage/table/table_metadata.h"

namespace estampo {

class TABSBTreeRecordIndex;
class TABSBaseIndexManager;
class TABSTemporaryIndexList;
class TABSTemporaryPageManager;
struct TABSTemporaryIndexTable;

class TABSDiskTableData : public TABSTableData {
 public:
  TABSDiskTableData(TABSDiskDatabaseData& database, std::string tableName);
  ~TABSDiskTableData();
  TABSDiskTableData(const TABSDiskTableData&) = delete;
  TABSDiskTableData& operator=(const TABSDiskTableData&) = delete;

  // Creates the table named by the cursor under the system session and commits it; any failure
  // gives back every page the half-made table took. Unnamed not-null and check constraints get
  // their automatic names.
  static void CreateTable(TABSDiskDatabaseData& database, const TABSTableCursor& cursor,
                          TABSFieldDefs fieldDefs, TABSIndexDefs indexDefs,
                          TABSConstraintDefs constraintDefs);

  // Attaches a cursor, loading the table for the first one; the cursor's record buffer is sized
  // for the memory layout and it stands before the first record.
  void OpenTable(TABSTableCursor& cursor) override;
  void CloseTable(TABSTableCursor& cursor) override;
  // While repairing, the first cursor's open builds the record page index again from the record
  // pages (see RebuildRecordPageIndex) instead of trusting it.
  void SetRepairing(bool repairing) { FIsRepairing = repairing; }
  bool Active() const override { return FRecordManager != nullptr; }
  int CursorCount() const override { return static_cast<int>(FCursors.size()); }

  // Drops the table and its three files (refused while cursors have it open, unless designMode).
  void DeleteTable(bool designMode) override;
  void EmptyTable(TABSTableCursor& cursor) override;
  // Refused while a cursor other than `cursor` (which may be null) has the table open.
  void RenameTable(const std::string& newTableName, TABSTableCursor* cursor) override;
  void RenameField(const std::string& fieldName, const std::string& newFieldName) override;

  // Record changes from and to the cursor's record buffer; the cursor moves to the record.
  bool InsertRecord(TABSTableCursor& cursor) override;
  bool UpdateRecord(TABSTableCursor& cursor) override;
  // Moves the cursor to the following record, else the previous one.
  bool DeleteRecord(TABSTableCursor& cursor) override;

  // Index maintenance, committed under the system session; a failure cancels that session's
  // pages and leaves the definitions as they were. AddIndex gives the index a new object ID and
  // fills it with every record; answers the ID.
  std::int32_t AddIndex(TABSIndexDef index, TABSTableCursor& cursor);
  void DeleteIndex(std::int32_t indexID, TABSTableCursor& cursor);
  void DeleteAllIndexes(TABSTableCursor& cursor);
  // An index always holds every record: emptying one builds it again from the records.
  void EmptyIndex(std::int32_t indexID, TABSTableCursor& cursor);
  bool IndexExists(const std::string& indexName) const;
  // The ID of an index named so, or -1.
  std::int32_t IndexID(const std::string& indexName) const;
  // The ID of an index named so; raises "Index not found" (10620) when the table has none.
  std::int32_t RequireIndexID(const std::string& indexName) const;
  // The ID of an index whose leading columns are those of `index`, adding `index` when none is.
  std::int32_t FindOrCreateIndex(TABSIndexDef index, TABSTableCursor& cursor);

  // A temporary index on these columns for the cursor's session, named "TEMPORARY_INDEX_" and a
  // new GUID, built from the records the session sees and never written to the definitions;
  // answers its ID, which the session's cursors can take as their IndexID. It follows the
  // session's own record changes, is rebuilt when next used after any other change (another
  // session or process, a rollback), and goes when the session's last cursor on the table
  // closes. Its pages spill to a temporary file unless the cursor disables temporary files.
  std::int32_t CreateTemporaryIndex(TABSTableCursor& cursor, std::vector<TABSIndexColumn> columns);
  void DropTemporaryIndexes(int sessionID);
  // Every session's temporary indexes; null before the first one is made.
  TABSTemporaryIndexList* TemporaryIndexes() { return FTemporaryIndexes.get(); }

  // Searches in the cursor's order (its index, else record IDs) from the first record. When a
  // record is found it becomes the cursor's current one (buffer read) and the answer is true;
  // otherwise the cursor stays where it was. Locate raises "Nil pointer occured" (10272)
  // without a condition.
  bool Locate(TABSTableCursor& cursor, TABSRecordCondition* condition) override;
  // The first record, in the order of the cursor's index, whose key compares to the key held
  // in `keyRecord` (a memory-layout buffer) as `condition` says, on the first `keyFieldCount`
  // columns (0: all). A cursor without index raises "No active index is set for Key search.
  // Set Table.IndexName to the index on search fields." (20258).
  bool FindKey(TABSTableCursor& cursor, std::span<const std::uint8_t> keyRecord, int keyFieldCount,
               TABSSearchCondition condition) override;

  // Steps in the order of the cursor's index when it has one, else in record-ID order.
  TABSGetRecordResult GetRecordBuffer(TABSTableCursor& cursor, TABSGetRecordMode mode) override;
  TABSGetRecordResult First(TABSTableCursor& cursor) override;
  TABSGetRecordResult Last(TABSTableCursor& cursor) override;

  // The value of a blob field of the cursor's record buffer: the pending value when it has one,
  // else the stored value its reference names (empty for null).
  TABSByteBuffer GetBlobValue(TABSTableCursor& cursor, int fieldNo) override;
  // Gives a blob field of the cursor's record buffer a new value, written when the record is
  // posted; an empty value makes the field null then.
  void SetBlobValue(TABSTableCursor& cursor, int fieldNo,
                    std::span<const std::uint8_t> value) override;
  // A blob value as a stream (TABSBlobValueStream) over its stored bytes, copied page by page
  // into a temporary stream that moves to a temporary file past 1 MiB (unless the cursor
  // disables temporary files): a large value is never held whole in memory. What is written
  // becomes the field's pending value with WriteBLOBFieldToRecordBuffer and goes to the blob
  // pages, still as a stream, when the record is posted.
  std::unique_ptr<TABSStream> InternalCreateBlobStream(TABSTableCursor& cursor, bool toInsert,
                                                       int fieldNo,
                                                       TABSBLOBOpenMode openMode) override;
  void WriteBLOBFieldToRecordBuffer(TABSTableCursor& cursor, int fieldNo,
                                    TABSStream& blobStream) override;

  std::int64_t GetRecordCount() const override;
  // The record count as the session sees it now (in multi-user mode under ltS, reloaded when
  // another process may have changed it).
  std::int64_t GetRecordCount(const TABSTableCursor& cursor);
  // What record bitmaps of restricted cursors need: the table state, which moves on with every
  // change, and the record slots of one page (a record's position is page x slots + slot).
  std::int32_t TableState() const override {
    return FRecordManager ? FRecordManager->TableState() : -1;
  }
  int SlotsPerPage() const { return FRecordManager->MaxRecordsOnPage(); }
  // Record numbers (1-based) in the cursor's order: its index when it has one, else record IDs.
  // SetRecNo answers false outside 1 to the record count.
  std::int64_t GetRecNo(TABSTableCursor& cursor) override;
  bool SetRecNo(TABSTableCursor& cursor, std::int64_t recNo) override;

  // The multi-user lock layer of the database; none (the default) in single-user mode.
  void SetMultiUserLocks(TABSDatabaseTableLockManager* lockManager,
                         TABSDiskTablePagesCacheManager* cacheManager);
  // Table and record locks of a session (table_lock_manager.h); outside multi-user mode they
  // all answer true at once. "Table is locked" is for the caller to raise.
  bool LockTable(int sessionID, TABSLockType lockType, int tryCount, int delayMs,
                 bool allowXIRWAfterSIRW = false);
  bool UnlockTable(int sessionID, TABSLockType lockType, bool ignoreIfNoLock = false);
  // Whether the session holds that lock type on the table; false outside multi-user mode.
  bool HoldsTableLock(int sessionID, TABSLockType lockType);
  bool LockRecord(int sessionID, const TABSPageItemID& recordID, int tryCount, int delayMs);
  bool UnlockRecord(int sessionID);
  // In multi-user mode, whether another session holds the record.
  bool IsRecordLocked(int sessionID, const TABSPageItemID& recordID);

  // The last autoincrement value this session got for the field, kept while the table data lives
  // (also when no cursor has the table open); else the table's last value, or in multi-user mode
  // "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first" (30012).
  std::int64_t LastAutoincValue(int fieldNo, int sessionID) override;
  // Drops what a session that disconnected got (its number may serve another session next).
  void ForgetSession(int sessionID);
  // The table's own last value of an autoincrement field, as last loaded or changed here.
  std::int64_t TableLastAutoincValue(int fieldNo) const {
    return FLastAutoincValues.at(static_cast<std::size_t>(fieldNo));
  }

  const TABSTableMetadata& Metadata() const override { return FMetadata; }
  const TABSRecordFormat& Format() const override { return FFormat; }
  int FieldNo(const std::string& fieldName) const override;
  // The field's default as parsed when the table was opened; null when it has none.
  const TABSParsedDefaultValue* DefaultValue(int fieldNo) const;
  const std::string& TableName() const override { return FTableName; }
  std::int32_t TableID() const { return FEntry.TableID; }
  // The table's record pages as the page index counts them (for checks).
  std::int64_t CountRecordsInPageIndex(int sessionID);
  // Visits the user indexes in the order of the definitions.
  void ForEachIndex(int sessionID,
                    const std::function<void(TABSBTreeRecordIndex&)>& visit) override;
  // Visits the user index at that position of the definitions.
  void VisitIndex(int sessionID, int position,
                  const std::function<void(TABSBTreeRecordIndex&)>& visit) override;
  // For checks and repair, on an open table: the pages it owns (its three files, its page
  // indexes and user indexes, the record pages its record page index lists and the pages of
  // its stored blob values), in no particular order. Raises when one of them cannot be walked.
  std::vector<std::int32_t> OwnedPages(int sessionID);
  // Whether the record page index lists exactly the record pages found among `candidates`
  // (ascending page numbers), each with its used slots, and their sum is the record count.
  bool RecordPageIndexMatchesPages(int sessionID, const std::vector<std::int32_t>& candidates);
  // The IDs of the user indexes that disagree with the records: a tree failing its integrity
  // check, an entry count other than the record count, or a record without its entry.
  std::vector<std::int32_t> IndexesDisagreeingWithRecords(int sessionID);
  // Builds the index again from the records in a new tree and commits it with the definitions
  // under the system session; the old tree's pages are left to repair (owned by nothing).
  void ReplaceIndexFromRecords(std::int32_t indexID);

 private:
  class Work;
  class SearchWork;
  bool IsMultiUser() const;
  // Holds the operation's table lock, makes the table the session's work table and reloads the
  // counters another process may have changed; EndWork undoes the first two. A read inside an
  // ltS the session already holds here (a statement's), with the counters loaded under it, takes
  // no lock of its own: BeginWork answers false and EndWork then only ends the work.
  bool BeginWork(int sessionID, TABSLockType lockType);
  void EndWork(int sessionID, TABSLockType lockType, bool ownLock);
  // Whether a read of the session may run inside its held ltS (see BeginWork).
  bool ReadsInsideHeldLock(int sessionID);
  void DetachCursor(TABSTableCursor& cursor);
  // Loads the definitions and the counters as `sessionID` sees them: a session reopening the
  // table inside its transaction finds the counters its earlier statements changed.
  void Load(int sessionID);
  void Unload();
  // The next Load decodes the stored definitions whatever they hold.
  void ForgetDecodedMetadata() { FDecodedMetadata.clear(); }
  // Reads the counters file in the session's view (its uncommitted pages included).
  void LoadMostUpdated(int sessionID);
  // Replaces the record page index by one built from the record pages, and commits it with the
  // definitions and counters under the system session. A record as large as a page's data area
  // raises "Cannot repair page index for large table. Table name: \"%s\"" (10512).
  void RebuildRecordPageIndex();
  void SaveMostUpdated(int sessionID);
  // Counters changed inside a transaction or batch are written once, when the session commits
  // or the last cursor closes; outside one they are written at once.
  void CountersChanged(const TABSTableCursor& cursor);
  void SaveHeldCounters(int sessionID);
  void SaveAllHeldCounters();
  void SaveMetadata(int sessionID);
  void RequireBuffer(const TABSTableCursor& cursor) const;
  void ApplyChanges(const TABSTableCursor& cursor);
  void AssignAutoincValues(TABSTableCursor& cursor);
  void CheckConstraints(const TABSTableCursor& cursor, const TABSPageItemID* self);
  // Unique indexes added without a constraint (CREATE UNIQUE INDEX) refuse duplicates too.
  void CheckUniqueIndexes(const TABSTableCursor& cursor, const TABSPageItemID* self);
  // Writes the pending blob values of a buffer about to be stored over `stored` (null for a
  // new record) and leaves their references in it; answers the cache handles it consumed.
  std::vector<std::uint32_t> StoreBlobFields(int sessionID, TABSByteBuffer& buffer,
                                             const std::uint8_t* stored);
  void DeleteBlobFields(int sessionID, const std::uint8_t* stored);
  // Releases the blob values of every record of the table.
  void DeleteAllBlobs(int sessionID);
  bool HasBlobFields() const;
  TABSBlobFormat BlobFormatOf(int fieldNo) const;
  std::uint32_t BlobHandle(std::span<const std::uint8_t> buffer, int fieldNo) const;
  void SetBlobHandle(std::span<std::uint8_t> buffer, int fieldNo, std::uint32_t handle) const;
  // Drops the pending values a cursor's buffer holds before the buffer is overwritten.
  void ReleaseBlobHandles(TABSTableCursor& cursor);
  std::unique_ptr<TABSBTreeRecordIndex> OpenIndex(class TABSBTreePageStore& store,
                                                  const TABSIndexDef& index, int sessionID);
  void ReadInto(int sessionID, const TABSPageItemID& id, TABSByteBuffer& buffer);
  // Answers what `visit` answers for the opened index of the cursor ("Cannot find index by ID =
  // %d", 10617, when the table has none of that ID).
  template <class Visit>
  auto WithCursorIndex(const TABSTableCursor& cursor, Visit visit);
  TABSBaseIndexManager IndexManager();
  // Visits every record the session sees, in record-ID order, with its memory-layout buffer.
  void ForEachStoredRecord(
      int sessionID,
      const std::function<void(const TABSPageItemID&, std::span<const std::uint8_t>)>& visit);
  // How a temporary index of the session reads the table.
  TABSTemporaryIndexTable TemporaryIndexAccess(int sessionID);
  // Hands a record change of the cursor's session, made from table state `stateBefore`, to the
  // session's temporary indexes.
  void FollowTemporaryIndexes(const TABSTableCursor& cursor, std::int32_t stateBefore,
                              const std::function<void(TABSBTreeRecordIndex&)>& change);
  // Whether the cursor's IndexID names an index of its session.
  bool HasCursorIndex(const TABSTableCursor& cursor);
  // WithCursorIndex for the other files of the class.
  void VisitCursorIndex(const TABSTableCursor& cursor,
                        const std::function<void(TABSBTreeRecordIndex&)>& visit);
  // Runs a definition change under the system session and saves the metadata; on failure the
  // session's pages are cancelled and the definitions restored.
  void ChangeIndexes(const std::function<void(TABSBaseIndexManager&)>& change);
  // The next or prior record of a cursor ordered by an index.
  std::optional<TABSPageItemID> StepInIndex(const TABSTableCursor& cursor, TABSGetRecordMode mode);
  // Makes a found record the cursor's current one.
  void MoveTo(TABSTableCursor& cursor, const TABSPageItemID& id);

  struct Counters {
    std::int64_t recordCount;
    std::int32_t tableState;
    std::vector<std::int64_t> lastAutoinc;
  };
  Counters SaveCounters() const;
  void RestoreCounters(const Counters& counters);

  TABSDiskDatabaseData& FDatabase;
  std::string FTableName;
  TABSTableListEntry FEntry;
  TABSTableMetadata FMetadata;
  TABSRecordFormat FFormat;
  // The stored definitions FMetadata, FFormat and FDefaultValues were decoded from, and the
  // table they belong to; empty when the definitions changed in memory since.
  std::vector<std::uint8_t> FDecodedMetadata;
  std::int32_t FDecodedTableID = -1;
  std::unique_ptr<TABSDiskRecordManager> FRecordManager;
  std::unique_ptr<TABSInternalDBTransactedAccessFile> FMetadataFile;
  std::unique_ptr<TABSInternalDBTransactedAccessFile> FMostUpdatedFile;
  std::vector<std::int64_t> FLastAutoincValues;
  std::vector<std::shared_ptr<TABSParsedDefaultValue>> FDefaultValues;
  // The fields as index keys see them, kept with the definitions: every index visit opens its
  // index, and building this list (a copy of each field name) took most of that.
  std::vector<TABSKeyFieldInfo> FKeyFields;
  std::map<int, std::map<int, std::int64_t>> FSessionAutoincValues;
  std::vector<TABSTableCursor*> FCursors;
  bool FExclusive = false;
  bool FIsRepairing = false;
  TABSDatabaseTableLockManager* lock_manager_ = nullptr;
  TABSDiskTablePagesCacheManager* cache_manager_ = nullptr;
  TABSTableLocksFile* FTableLocksFile = nullptr;
  int FRollbackHandle = -1;
  int FCommitHandle = -1;
  // Sessions whose counters changed since the counters file was last written for them.
  std::set<int> FHeldCounterSessions;
  // The session whose view of the counters file was loaded last.
  int FCountersView = -1;
  // A session's ltS takes through LockTable still held, and whether its counters were loaded
  // while it held them; nobody else can commit to the table meanwhile.
  struct SharedHold {
    int SessionID = -1;
    int Count = 0;
    bool CountersLoaded = false;
  };
  std::vector<SharedHold> FSharedHolds;
  SharedHold* FindSharedHold(int sessionID);
  // The field's stream format with no value yet; "Stream block size = 0 is not allowed"
  // (20149) for a block size below 1.
  TABSBLOBDescriptor EmptyDescriptor(int fieldNo) const;
  // Makes `pending` the field's pending value in the cursor's buffer.
  void SetPendingBlob(TABSTableCursor& cursor, int fieldNo, TABSPendingBlob pending);
  // Pending blob values by cache handle (0 means none).
  std::map<std::uint32_t, TABSPendingBlob> FBlobCache;
  std::uint32_t FNextBlobHandle = 1;
  // Records read for index key comparisons.
  TABSByteBuffer FIndexReadBuffer;
  std::unique_ptr<TABSTemporaryPageManager> FTemporaryPageManager;
  // Declared after the page store its indexes live in, so it goes first.
  std::unique_ptr<TABSTemporaryIndexList> FTemporaryIndexes;
};

}  // namespace estampo
