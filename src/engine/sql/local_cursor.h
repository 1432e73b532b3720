// TABSLocalCursor: a cursor over a stored table of an open database component, reading in
// natural order (record IDs). A restricted cursor tests each record against its range on the
// cursor's index, the dataset filter, the WHERE part and the record-filter callback, in that
// order, and with DISTINCT keeps the first record of each key group in index order.
//
// Searching: index conditions derived from the filters are merged first, and a view they prove
// empty answers at once; an equality, a bound or a range worth it (by estimated pages read, on
// the record count the session sees) is answered by walking the index's entries between its
// bounds; otherwise a forward read scans only to the next accepted record.
// In a multi-user database an edit holds, from Edit to Post or Cancel, the table's ltSIRW lock
// (ltXIRW inside a transaction, kept until it ends) and the lock of its record, so that two
// processes cannot both change one record; a lock not obtained gives the engine errors -13
// (table) and -12 (record).
//
// Counts, record numbers and SetRecNo fill the record bitmap once and reuse it while the table
// state is unchanged; the cursor's own changes keep it current. Every search holds the table
// data's lock: the database's critical section for a disk table, the table's own for a table of
// the memory or temporary store.
//
// A cursor on a table of the "MEMORY" or "TEMP" store works the same way; such a table belongs to
// the process, so it takes no table or record locks and its changes are applied at once, inside
// a transaction too.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/cursor.h"
#include "engine/sql/index_key.h"
#include "engine/sql/index_scan.h"
#include "engine/sql/record_bitmap.h"
#include "engine/sql/scan_conditions.h"
#include "engine/sql/table_record_layout.h"
#include "engine/storage/table/table_cursor.h"
#include "engine/storage/table/table_data.h"

namespace estampo {

class TABSDatabase;
class TABSStoreDatabaseData;

class TABSLocalCursor : public TABSCursor {
 public:
  // Opens the table for this connection of the database component, or, with `inMemory`, the
  // table of the "MEMORY" store. A store lacking the table raises "Table '%s' does not exist."
  // (30396).
  TABSLocalCursor(TABSDatabase& database, const std::string& tableName, bool exclusive,
                  bool readOnly, bool inMemory = false);
  // Opens a table of a store directly, without a database component (a query's result table).
  TABSLocalCursor(TABSStoreDatabaseData& store, const std::string& tableName, bool readOnly);
  ~TABSLocalCursor() override;

  const std::string& TableName() const override { return cursor_.TableName; }
  const TABSFieldDefs& VisibleFieldDefs() const override;
  TABSByteBuffer& RecordBuffer() override { return cursor_.RecordBuffer; }
  bool ReadOnly() const override { return FReadOnly; }
  void CloseTable() override;

  void InternalFirst() override;
  void InternalLast() override;
  TABSGetRecordResult GetRecordBuffer(TABSGetRecordMode mode) override;
  TABSPageItemID CurrentRecordID() const override { return cursor_.CurrentRecordID; }
  bool GotoRecordID(const TABSPageItemID& id) override;

  std::int64_t GetRecordCount() override;
  std::int64_t GetRecNo() override;
  bool SetRecNo(std::int64_t recNo) override;

  void InternalInitRecord() override;
  void InternalEdit() override;
  void InternalPost(bool inserting) override;
  void InternalCancel(bool inserting) override;
  void InternalDelete() override;

  TABSByteBuffer GetBlobValue(int fieldNo) override;
  void SetBlobValue(int fieldNo, std::span<const std::uint8_t> value) override;

  void ActivateFilters(const std::string& filterText, bool caseInsensitive,
                       bool partialKey) override;
  void DeactivateFilters() override;
  void SetSQLFilter(TABSExpression* filter) override;
  // Lets the expressions bound to the cursor name its table also by `alias` (a query's alias).
  void SetTableAlias(const std::string& alias);
  void SetFilterRecord(TABSFilterRecordFn filterRecord) override;
  bool Locate(TABSExpression& searchExpression) override;
  // The first record of the view, in natural order, whose entry in the index equals the key
  // values (the leading columns); when none, the position stays.
  bool FindKey(int indexID, const std::vector<TABSVariant>& keyValues);
  // The records whose entry in the index equals the key values (the leading columns), in index
  // order, whether or not the view accepts them; none when a value does not convert exactly to
  // its column. The position stays.
  void FindKeyRecords(int indexID, const std::vector<TABSVariant>& keyValues,
                      std::vector<TABSPageItemID>& ids);
  void Refresh() override { FiltersChanged(); }
  // Removes every record of the table.
  void EmptyTable();

  // A batch update: outside a transaction, the record changes of this cursor wait in its
  // session's pages until EndBatchUpdate applies them together, or CancelBatchUpdate drops them
  // together (the table's counters returning to what is stored), so that a statement that fails
  // half-way and runs again changes no record twice. Inside a transaction, where changes wait for
  // the commit anyway, and on a table of a store, whose changes apply at once, nothing changes.
  void BeginBatchUpdate();
  void EndBatchUpdate();
  void CancelBatchUpdate();
  bool InBatchUpdate() const { return cursor_.InBatch; }

  // The index of ranges, DISTINCT and FindKey (-1: none). The cursor still reads in natural
  // order.
  void SetIndexID(int indexID);
  int IndexID() const { return FIndexID; }
  // Keeps the records whose key lies between the start and end values of the leading index
  // columns (each list binds as many columns as it has values; an empty list does not bound).
  // Raises "No index is set for the range" without an index.
  void ApplyRange(const std::vector<TABSVariant>& startValues,
                  const std::vector<TABSVariant>& endValues, bool startExclusive,
                  bool endExclusive);
  void ResetRange();
  // Keeps, of each group of records with equal leading `fieldCount` index columns, the first in
  // index order (0 removes it).
  void ApplyDistinct(int fieldCount);

  bool IsFilterApplied() const {
    return FFilterExpression || FSQLFilterExpression || filter_record_;
  }
  bool IsRangeApplied() const { return FRangeStartBuffer || FRangeEndBuffer; }
  bool IsDistinctApplied() const { return FDistinctFieldCount > 0; }
  bool IsViewRestricted() const {
    return IsFilterApplied() || IsRangeApplied() || IsDistinctApplied();
  }
  TABSTableData& TableData() { return table_data_; }
  int SessionID() const { return cursor_.SessionID; }
  // The table of a database file; null for a table of a store.
  TABSDiskTableData* DiskTable() { return disk_data_; }
  // The storage's view of this cursor, for the table's definition changes.
  TABSTableCursor& StorageCursor() { return cursor_; }
  // How many records the restriction test has seen (a measure of the work a search did).
  std::int64_t RecordsExamined() const { return records_examined_; }

 private:
  // Where a cursor's table lives.
  struct Target {
    TABSDatabase* database;
    TABSDiskTableData* disk;
    TABSTableData* table;
    std::recursive_mutex* csect;
    int pageSize;
  };
  static Target DatabaseTarget(TABSDatabase& database, const std::string& tableName, bool inMemory);
  static Target StoreTarget(TABSStoreDatabaseData& store, const std::string& tableName);
  TABSLocalCursor(const Target& target, const std::string& tableName, bool exclusive,
                  bool readOnly);

  struct Position {
    TABSPageItemID id;
    bool bof = true;
    bool eof = true;
  };
  Position SavePosition() const { return {cursor_.CurrentRecordID, cursor_.Bof, cursor_.Eof}; }
  // Stands where `position` stood again, re-reading its record.
  void RestorePosition(const Position& position);

  // The restriction test of the record in the buffer.
  bool Accepts();
  bool InRange();
  // Hides every record of the filled bitmap whose distinct key (whole values) a record before
  // it in index order holds.
  void ThinToDistinct();
  void RequireIndex() const;
  // False when the index conditions of the filters prove that no record can match (worked out
  // once per change of the filters).
  bool ViewCanMatch();
  void FiltersChanged();
  // The index scan a search walks, chosen once per table state.
  const std::optional<TABSIndexScan>& ChosenScan();
  // Reads the record of an ID into the buffer; true when it exists and passes the restriction.
  bool ReadAccepted(const TABSPageItemID& id);
  // Evaluates an expression on the record buffer, binding it again when the buffer moved.
  bool Matches(TABSExpression& expression, const std::uint8_t*& boundTo);
  // The next (previous) record of the view from the current position.
  TABSGetRecordResult Search(TABSGetRecordMode mode);
  // The nearest accepted record after (before) the current one among the index's matches; the
  // record is read.
  std::optional<TABSPageItemID> SearchByIndex(const TABSIndexScan& scan, bool forward,
                                              bool restart);
  // Two record buffers hold the same stored values (pending blob values aside).
  bool StoredValuesEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) const;
  // Reads the current record again before a change: raises the engine error `vanishedCode` when
  // it is gone and `changedCode` when it differs from what the buffer showed.
  void RereadShown(int vanishedCode, int changedCode);
  // Makes a found record current, reading it unless it is in the buffer already.
  bool GotoFound(const TABSPageItemID& id);
  void EnsureBitmap();
  void FillBitmap();
  // Gives every non-blob column with a default its value: an expression evaluated now, or the
  // plain value.
  void ApplyDefaultValuesToRecordBuffer();
  // After a change of the cursor's own: the bitmap that was current follows the change.
  void FollowChange(bool wasCurrent, bool visible, const TABSPageItemID& id);
  void SyncTransaction();
  void LockForEdit();
  void ReleaseEditLocks();

  // Null for a table of a store.
  TABSDatabase* database_ = nullptr;
  TABSDiskTableData* disk_data_ = nullptr;
  TABSTableData& table_data_;
  std::recursive_mutex& csect_;
  int page_size_;
  TABSTableCursor cursor_;
  bool FReadOnly;
  bool FIsOpen = false;
  std::unique_ptr<TABSTableRecordLayout> layout_;
  std::unique_ptr<TABSExpression> FFilterExpression;
  const std::uint8_t* filter_bound_to_ = nullptr;
  TABSExpression* FSQLFilterExpression = nullptr;
  const std::uint8_t* sql_filter_bound_to_ = nullptr;
  TABSFilterRecordFn filter_record_;
  TABSRecordBitmap FRecordBitmap;
  int FIndexID = -1;
  std::unique_ptr<TABSIndexKey> index_key_;
  std::vector<std::uint8_t> record_key_;
  std::optional<std::vector<std::uint8_t>> FRangeStartBuffer;
  std::optional<std::vector<std::uint8_t>> FRangeEndBuffer;
  int FRangeStartKeyFieldCount = 0;
  int FRangeEndKeyFieldCount = 0;
  bool FRangeStartExclusive = false;
  bool FRangeEndExclusive = false;
  int FDistinctFieldCount = 0;
  std::optional<bool> view_can_match_;
  TABSScanSearchConditionArray scan_conditions_;
  std::optional<TABSIndexScan> chosen_scan_;
  std::int32_t chosen_scan_state_ = -1;
  std::int64_t records_examined_ = 0;
  Position insert_from_;
  // The table lock an edit in progress holds besides its record lock.
  std::optional<TABSLockType> edit_lock_;
};

}  // namespace estampo
