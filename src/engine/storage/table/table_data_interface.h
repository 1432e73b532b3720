// TABSTableData: the table-data interface that cursors call, whatever keeps the table: a database
// file (TABSDiskTableData), process memory (TABSMemoryTableData) or the temporary store
// (TABSTemporaryTableData). One object per open table, shared by the cursors on it; every call
// names the cursor, which carries the session, the record buffer (memory layout) and the
// position.
//
// For the next layer: cursors hold a TABSTableData& and stay unaware of the store. The disk class
// keeps its own names and signatures; a new table operation that every store supports goes here
// as a pure virtual, one that only some stores have stays on their own class. Blob values can be
// read and written whole (GetBlobValue, SetBlobValue) or through streams
// (InternalCreateBlobStream, WriteBLOBFieldToRecordBuffer); the stream calls have a default
// that goes through the whole value, which the memory and temporary stores replace with streams
// that never hold a large value whole in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/btree/btree.h"
#include "engine/storage/record/disk_record_manager.h"
#include "engine/storage/record/record_format.h"
#include "engine/storage/stream/abs_stream.h"
#include "engine/storage/table/record_condition.h"
#include "engine/storage/table/table_cursor.h"
#include "engine/storage/table/table_metadata.h"

namespace estampo {

class TABSBTreeRecordIndex;

enum TABSBLOBOpenMode { bomRead, bomWrite, bomReadWrite };

class TABSTableData {
 public:
  virtual ~TABSTableData() = default;

  // Attaches a cursor: its record buffer is sized for the memory layout and it stands before
  // the first record.
  virtual void OpenTable(TABSTableCursor& cursor) = 0;
  virtual void CloseTable(TABSTableCursor& cursor) = 0;
  virtual bool Active() const = 0;
  virtual int CursorCount() const = 0;

  // Refused while cursors have the table open, unless designMode.
  virtual void DeleteTable(bool designMode) = 0;
  virtual void EmptyTable(TABSTableCursor& cursor) = 0;
  // Refused while a cursor other than `cursor` (which may be null) has the table open
  // ("Cannot rename table '%s'. Table is open by another dataset", 10150), and for a name
  // another table of the store has (30395).
  virtual void RenameTable(const std::string& newTableName, TABSTableCursor* cursor) = 0;
  // Index columns and constraints follow the new name. Raises "Field '%s' not found" (30402)
  // and "Cannot rename field '%s'. Field '%s' already exists" (30403).
  virtual void RenameField(const std::string& fieldName, const std::string& newFieldName) = 0;

  // Record changes from the cursor's record buffer; false when the store refuses the change.
  virtual bool InsertRecord(TABSTableCursor& cursor) = 0;
  virtual bool UpdateRecord(TABSTableCursor& cursor) = 0;
  // Moves the cursor to the following record, else the previous one.
  virtual bool DeleteRecord(TABSTableCursor& cursor) = 0;

  virtual TABSGetRecordResult GetRecordBuffer(TABSTableCursor& cursor, TABSGetRecordMode mode) = 0;
  virtual TABSGetRecordResult First(TABSTableCursor& cursor) = 0;
  virtual TABSGetRecordResult Last(TABSTableCursor& cursor) = 0;

  // Searches in the cursor's order (its index, else record IDs) from the first record. A found
  // record becomes the cursor's current one; otherwise the cursor stays where it was. Locate
  // raises "Nil pointer occured" (10272) without a condition.
  virtual bool Locate(TABSTableCursor& cursor, TABSRecordCondition* condition) = 0;
  // The first record, in the order of the cursor's index, whose key compares to the key held in
  // `keyRecord` (a memory-layout buffer) as `condition` says, on the first `keyFieldCount`
  // columns (0: all). A cursor without index raises "No active index is set for Key search.
  // Set Table.IndexName to the index on search fields." (20258).
  virtual bool FindKey(TABSTableCursor& cursor, std::span<const std::uint8_t> keyRecord,
                       int keyFieldCount, TABSSearchCondition condition) = 0;

  // Whole blob values of the cursor's record buffer; an empty value makes the field null.
  virtual TABSByteBuffer GetBlobValue(TABSTableCursor& cursor, int fieldNo) = 0;
  virtual void SetBlobValue(TABSTableCursor& cursor, int fieldNo,
                            std::span<const std::uint8_t> value) = 0;

  // A stream over the value of a blob field: the stored value for bomRead and bomReadWrite, an
  // empty one for bomWrite or toInsert. What is written reaches the record buffer through
  // WriteBLOBFieldToRecordBuffer, and the store with the record.
  virtual std::unique_ptr<TABSStream> InternalCreateBlobStream(TABSTableCursor& cursor,
                                                               bool toInsert, int fieldNo,
                                                               TABSBLOBOpenMode openMode);
  // Nothing for a stream that was not written to.
  virtual void WriteBLOBFieldToRecordBuffer(TABSTableCursor& cursor, int fieldNo,
                                            TABSStream& blobStream);
  // Clears a blob field of the cursor's record buffer: the buffer reads empty at once, and once
  // the record is posted the field is null and the value it held is gone.
  virtual void ClearBLOBFieldInRecordBuffer(TABSTableCursor& cursor, int fieldNo) {
    SetBlobValue(cursor, fieldNo, {});
  }

  // 1-based record numbers.
  virtual std::int64_t GetRecordCount() const = 0;
  virtual std::int64_t GetRecNo(TABSTableCursor& cursor) = 0;
  virtual bool SetRecNo(TABSTableCursor& cursor, std::int64_t recNo) = 0;

  virtual std::int64_t LastAutoincValue(int fieldNo, int sessionID) = 0;
  // Moves on with every record change; what temporary indexes compare to know they are stale.
  virtual std::int32_t TableState() const = 0;

  virtual const TABSTableMetadata& Metadata() const = 0;
  virtual const TABSRecordFormat& Format() const = 0;
  // -1 for an unknown name (compared ignoring case).
  virtual int FieldNo(const std::string& fieldName) const = 0;
  virtual const std::string& TableName() const = 0;
  // Visits the user indexes in the order of the definitions.
  virtual void ForEachIndex(int sessionID,
                            const std::function<void(TABSBTreeRecordIndex&)>& visit) = 0;
  // Visits the user index at that position of the definitions (stores that can open one index
  // alone do so).
  virtual void VisitIndex(int sessionID, int position,
                          const std::function<void(TABSBTreeRecordIndex&)>& visit) {
    int i = 0;
    ForEachIndex(sessionID, [&](TABSBTreeRecordIndex& index) {
      if (i++ == position) visit(index);
    });
  }
};

}  // namespace estampo
