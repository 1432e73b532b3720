// TABSStoreTableData: what memory tables and temporary tables share. Both keep the definitions,
// field offsets, autoincrement values and constraints of a disk table, their user indexes as
// B-trees in the table's own page store (a TABSMemoryPageManager or TABSTemporaryPageManager),
// and their records in a TABSBaseRecordManager; what differs is where records and blob values
// live (TABSMemoryTableData, TABSTemporaryTableData).
//
// A cursor with an index (its IndexID) steps, numbers records and searches in that index's order,
// as on a disk table; without one it follows record IDs.
//
// Every session of the two stores works as session 0 on the table's pages. Changes made outside
// a transaction are applied to the page store at once; inside one they wait in session 0's
// pending pages. Record changes and record-number calls run under the table's critical section.
//
// Blob values given to a cursor's record buffer (SetBlobValue, WriteBLOBFieldToRecordBuffer) are
// held for that cursor, as stored bytes in a temporary stream, until the record is posted; moving
// the cursor, deleting or closing drops them. A stored record never shares a blob value with
// another record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/blob/blob_value_stream.h"
#include "engine/storage/codec/compressed_blob_stream.h"
#include "engine/storage/memory/base_record_manager.h"
#include "engine/storage/page/page_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/table_data_interface.h"
#include "engine/storage/table/temporary_index_list.h"

namespace estampo {

class TABSStoreDatabaseData;

// How a stored blob value is described when it travels without its field: its block count, its
// value size and the size of its stored bytes.
struct TABSPartialTemporaryBLOBDescriptor {
  std::int32_t NumBlocks = 0;
  std::int64_t UncompressedSize = 0;
  std::int64_t CompressedSize = 0;
};

// Session every page operation of the memory and temporary stores runs under.
inline constexpr int kStoreSessionID = 0;

class TABSStoreTableData : public TABSTableData {
 public:
  TABSStoreTableData(TABSStoreDatabaseData& database, std::string tableName);
  ~TABSStoreTableData() override;

  // Builds the table from its definitions. Raises "Error creating table - no fields were
  // specified", "Not implemented yet" for a foreign-key or unknown constraint, "Invalid record
  // size = 0" (codes per store), "Duplicate field name %s" (30404).
  void CreateTable(const TABSTableCursor& cursor, TABSFieldDefs fieldDefs, TABSIndexDefs indexDefs,
                   TABSConstraintDefs constraintDefs);

  void OpenTable(TABSTableCursor& cursor) override;
  void CloseTable(TABSTableCursor& cursor) override;
  bool Active() const override { return FRecordManager != nullptr; }
  int CursorCount() const override { return static_cast<int>(FCursorList.size()); }
  // Refused with 20017 while cursors are open, unless designMode; then the table leaves its
  // store (and is freed, so the object must not be used afterwards unless cursors still hold
  // it, in which case it lives on, empty, until the store goes).
  void DeleteTable(bool designMode) override;
  void EmptyTable(TABSTableCursor& cursor) override;
  void RenameTable(const std::string& newTableName, TABSTableCursor* cursor) override;
  void RenameField(const std::string& fieldName, const std::string& newFieldName) override;

  bool InsertRecord(TABSTableCursor& cursor) override;
  TABSGetRecordResult GetRecordBuffer(TABSTableCursor& cursor, TABSGetRecordMode mode) override;
  TABSGetRecordResult First(TABSTableCursor& cursor) override;
  TABSGetRecordResult Last(TABSTableCursor& cursor) override;
  bool Locate(TABSTableCursor& cursor, TABSRecordCondition* condition) override;
  bool FindKey(TABSTableCursor& cursor, std::span<const std::uint8_t> keyRecord, int keyFieldCount,
               TABSSearchCondition condition) override;

  TABSByteBuffer GetBlobValue(TABSTableCursor& cursor, int fieldNo) override;
  void SetBlobValue(TABSTableCursor& cursor, int fieldNo,
                    std::span<const std::uint8_t> value) override;
  std::unique_ptr<TABSStream> InternalCreateBlobStream(TABSTableCursor& cursor, bool toInsert,
                                                       int fieldNo,
                                                       TABSBLOBOpenMode openMode) override;
  void WriteBLOBFieldToRecordBuffer(TABSTableCursor& cursor, int fieldNo,
                                    TABSStream& blobStream) override;

  // Direct exchange of a blob field's stored bytes between cursors, without recompressing:
  // GetDirectBlobData answers a memory-manager copy of the stored bytes (null, with a zeroed
  // descriptor, for a null value), to be given back with FreeDirectBlobData; SetDirectBlobData
  // makes such bytes the field's pending value (CompressedSize or UncompressedSize 0: null).
  void* GetDirectBlobData(TABSTableCursor& cursor, int fieldNo,
                          TABSPartialTemporaryBLOBDescriptor& descriptor);
  void SetDirectBlobData(TABSTableCursor& cursor, int fieldNo,
                         const TABSPartialTemporaryBLOBDescriptor& descriptor, const void* data);
  static void FreeDirectBlobData(void*& data);

  std::int64_t GetRecordCount() const override;
  std::int64_t GetRecNo(TABSTableCursor& cursor) override;
  bool SetRecNo(TABSTableCursor& cursor, std::int64_t recNo) override;
  std::int64_t LastAutoincValue(int fieldNo, int sessionID) override;

  const TABSTableMetadata& Metadata() const override { return metadata_; }
  const TABSRecordFormat& Format() const override { return format_; }
  int FieldNo(const std::string& fieldName) const override;
  const std::string& TableName() const override { return FTableName; }
  void ForEachIndex(int sessionID,
                    const std::function<void(TABSBTreeRecordIndex&)>& visit) override;

  // The page store of the table's indexes (temporary indexes included).
  TABSPageManager& PageManager() { return *FPageManager; }
  TABSBaseRecordManager& RecordManager() { return *FRecordManager; }
  std::int32_t TableID() const { return FTableID; }
  std::int32_t TableState() const override {
    return FRecordManager ? FRecordManager->TableState() : 0;
  }
  bool DisableTempFiles() const { return FDisableTempFiles; }
  std::recursive_mutex& CSect() { return FCSect; }
  // The table's temporary indexes, in its own page store.
  TABSTemporaryIndexList& TemporaryIndexes() { return *temporary_indexes_; }
  // A temporary index on these columns, named "TEMPORARY_INDEX_" and a GUID; its ID serves as a
  // cursor's IndexID like a definition's index. It follows the table's changes (rebuilt when
  // next used after one) and is dropped when the table's last cursor closes.
  std::int32_t CreateTemporaryIndex(TABSTableCursor& cursor, std::vector<TABSIndexColumn> columns);
  // Runs after a rollback of the store's sessions: every temporary index is rebuilt, then the
  // handlers run.
  void Rollback(int sessionID);
  // Called by Rollback; answers a handle for RemoveRollbackHandler.
  int AddRollbackHandler(std::function<void()> handler);
  void RemoveRollbackHandler(int handle);

 protected:
  // Error codes that differ between the stores.
  struct TABSStoreCodes {
    int NoFields;
    int NotImplemented;
    int RecordSizeZero;
    int NilRecordManager;
    int NilRecordBuffer;
    int RecordNotFound;
  };
  virtual const TABSStoreCodes& Codes() const = 0;
  virtual std::unique_ptr<TABSPageManager> NewPageManager() = 0;
  virtual std::unique_ptr<TABSBaseRecordManager> NewRecordManager() = 0;
  virtual void AfterCreate() {}
  // Stores a pending value and puts its reference into the field's slot of `record`.
  virtual void StoreBlob(std::uint8_t* slot, TABSPendingBlob& pending) = 0;
  // The stored bytes a non-null slot refers to, with NumBlocks and UncompressedSize set.
  virtual std::unique_ptr<TABSStream> ReadStoredBlob(const std::uint8_t* slot,
                                                     TABSBLOBDescriptor& descriptor) = 0;
  // Gives a record of its own the value a slot refers to (a buffer copied from another record).
  virtual void CopyStoredBlob(std::uint8_t* /*slot*/) {}
  virtual void FreeStoredBlob(std::uint8_t* /*slot*/) {}
  // Drops every stored blob value (the table is being emptied).
  virtual void EmptyBlobs() = 0;

  void RequireBuffer(const TABSTableCursor& cursor) const;
  // Applies the page changes of a change made outside a transaction.
  void ApplyChanges(const TABSTableCursor& cursor);
  void AssignAutoincValues(TABSTableCursor& cursor);
  void RaiseAutoincValues(const TABSTableCursor& cursor);
  void CheckConstraints(const TABSTableCursor& cursor, const TABSPageItemID* self);
  TABSBLOBDescriptor FieldDescriptor(int fieldNo) const;
  bool HasBlobFields() const;
  std::uint8_t* BlobSlot(std::span<std::uint8_t> record, int fieldNo) const {
    return format_.FieldData(record, fieldNo).data();
  }
  // Puts the cursor's pending values into `record` (a copy of the cursor's buffer about to be
  // stored); fields without one keep `stored`'s reference, or, for a new record (stored null),
  // get a copy of the value the buffer names. Answers the fields given a value of their own
  // (null ones included): freeing them in `record` undoes the call, freeing them in `stored`
  // releases the values they replace.
  std::vector<int> StoreBlobFields(const TABSTableCursor& cursor, TABSByteBuffer& record,
                                   const std::uint8_t* stored);
  void FreeBlobFields(std::span<std::uint8_t> record);
  void FreeBlobFields(std::span<std::uint8_t> record, const std::vector<int>& fields);
  void DropPendingBlobs(const TABSTableCursor& cursor);
  std::unique_ptr<TABSBTreeRecordIndex> OpenIndex(const TABSIndexDef& index,
                                                  class TABSBTreePageStore& store);
  void PositionAfterChange(TABSTableCursor& cursor, const TABSPageItemID& id);
  // The user indexes over the table's page store and records.
  TABSBaseIndexManager IndexManager();
  // Visits the records in record-ID order until `visit` answers false.
  void ForEachStoredRecord(
      const std::function<bool(const TABSPageItemID&, std::span<const std::uint8_t>)>& visit);
  // The next or prior record of a cursor ordered by an index.
  std::optional<TABSPageItemID> StepInIndex(const TABSTableCursor& cursor, TABSGetRecordMode mode);
  // The temporary index the cursor's IndexID names, brought up to the table's state; else null.
  TABSTemporaryIndex* CursorTemporaryIndex(const TABSTableCursor& cursor);
  // Answers what `visit` answers for the cursor's index, a definition's or a temporary one
  // ("Cannot find index by ID = %d", 10617).
  template <class Visit>
  auto WithCursorIndex(const TABSTableCursor& cursor, Visit visit);
  // Makes a stored record the cursor's current one, reading it; false when it is gone.
  bool MoveTo(TABSTableCursor& cursor, const TABSPageItemID& id);

  TABSStoreDatabaseData& FDatabaseData;
  std::string FTableName;
  std::int32_t FTableID = 0;
  TABSTableMetadata metadata_;
  TABSRecordFormat format_;
  std::unique_ptr<TABSPageManager> FPageManager;
  std::unique_ptr<TABSBaseRecordManager> FRecordManager;
  // Declared after the page and record managers it uses, so it goes before them.
  std::unique_ptr<TABSTemporaryIndexList> temporary_indexes_;
  std::vector<TABSTableCursor*> FCursorList;
  std::vector<std::int64_t> last_autoinc_values_;
  std::map<int, std::map<int, std::int64_t>> session_autoinc_values_;
  bool FDisableTempFiles = true;
  std::recursive_mutex FCSect;
  std::map<std::pair<const TABSTableCursor*, int>, TABSPendingBlob> pending_blobs_;
  TABSByteBuffer index_read_buffer_;
  TABSByteBuffer scratch_buffer_;
  bool has_blob_fields_ = false;
  std::vector<std::pair<int, std::function<void()>>> rollback_handlers_;
  int next_rollback_handle_ = 0;
};

}  // namespace estampo
