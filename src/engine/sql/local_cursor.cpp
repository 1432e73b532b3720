/*
 * Implements TABSLocalCursor over a TABSTableData, resolving at construction whether the table
 * belongs to the database file or to a store, and opening it through the storage cursor cursor_.
 * An unrestricted read goes straight to the table data. A restricted read goes through Search,
 * which tries in turn a proof that nothing matches, a current record bitmap, the chosen index
 * scan, and finally a record-by-record test with Accepts. FillBitmap serves counts and record
 * numbers. An edit locks, re-reads the shown record and lets the bitmap follow its change. Entry
 * points take csect_, a recursive mutex, so they can call one another while holding it.
 */
#include "engine/sql/local_cursor.h"

#include <algorithm>
#include <cassert>
#include <mutex>
#include <utility>

#include "engine/base/abs_exception.h"
#include "engine/sql/database_component.h"
#include "engine/sql/default_value_expression.h"
#include "engine/sql/engine_error.h"
#include "engine/sql/field_value.h"
#include "engine/sql/index_scan.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/memory/store_database_data.h"
#include "engine/storage/page/memory_page_manager.h"

namespace estampo {

namespace {

// The storage's code for a record that is not (or no longer) there.
constexpr int kRecordNotFound = 30415;

// The waits of an edit in a multi-user database: the table lock, then the record's lock.
constexpr int kEditTableLockTries = 900;
constexpr int kEditTableLockDelayMs = 100;
constexpr int kEditRecordLockTries = 15;
constexpr int kEditRecordLockDelayMs = 100;

}  // namespace

TABSLocalCursor::Target TABSLocalCursor::DatabaseTarget(TABSDatabase& database,
                                                        const std::string& tableName,
                                                        bool inMemory) {
  // The component's own table is not used; the store target leaves database_ null, so the cursor
  // gets kStoreSessionID and takes no locks.
  if (inMemory) return StoreTarget(MemoryDatabase(), tableName);
  if (TABSStoreDatabaseData* store = database.Store()) return StoreTarget(*store, tableName);
  TABSSharedDatabase& shared = database.Handle();
  TABSDiskTableData& table = shared.TableData(tableName);
  // Both the disk and the generic pointer refer to the same table; the disk pointer gives access
  // to locks, the session's record count and parsed defaults.
  return {&database, &table, &table, &shared.Data().CSect(), shared.Data().PageSize()};
}

TABSLocalCursor::Target TABSLocalCursor::StoreTarget(TABSStoreDatabaseData& store,
                                                     const std::string& tableName) {
  TABSStoreTableData* table = store.FindTableData(tableName);
  // Raised before any table is opened.
  if (!table) throw EABSException(30396, "Table '%s' does not exist.", {tableName});
  // A null database and a null disk pointer mark a store table throughout: store session, no
  // locks, no batch, no transaction.
  return {nullptr, nullptr, table, &table->CSect(), kMemoryPageSize};
}

// The component's ReadOnly forces read-only on its own tables but never on the "MEMORY" store
// table.
TABSLocalCursor::TABSLocalCursor(TABSDatabase& database, const std::string& tableName,
                                 bool exclusive, bool readOnly, bool inMemory)
    : TABSLocalCursor(DatabaseTarget(database, tableName, inMemory), tableName, exclusive,
                      readOnly || (database.ReadOnly && !inMemory)) {}

TABSLocalCursor::TABSLocalCursor(TABSStoreDatabaseData& store, const std::string& tableName,
                                 bool readOnly)
    : TABSLocalCursor(StoreTarget(store, tableName), tableName, false, readOnly) {}

TABSLocalCursor::TABSLocalCursor(const Target& target, const std::string& tableName, bool exclusive,
                                 bool readOnly)
    : database_(target.database),
      disk_data_(target.disk),
      table_data_(*target.table),
      csect_(*target.csect),
      page_size_(target.pageSize),
      FReadOnly(readOnly) {
  cursor_.TableName = tableName;
  cursor_.SessionID = database_ ? database_->SessionID() : kStoreSessionID;
  cursor_.Exclusive = exclusive;
  // FIsOpen is set only after OpenTable returns, so CloseTable only closes a table that was really
  // opened.
  table_data_.OpenTable(cursor_);
  FIsOpen = true;
  layout_ = std::make_unique<TABSTableRecordLayout>(table_data_.TableName(),
                                                    table_data_.Metadata().FFieldDefs);
}

TABSLocalCursor::~TABSLocalCursor() { CloseTable(); }

void TABSLocalCursor::CloseTable() {
  if (!FIsOpen) return;
  // Edit locks go before the table closes, so no record or table lock outlives the cursor.
  ReleaseEditLocks();
  FIsOpen = false;
  table_data_.CloseTable(cursor_);
}

const TABSFieldDefs& TABSLocalCursor::VisibleFieldDefs() const {
  return table_data_.Metadata().FFieldDefs;
}

void TABSLocalCursor::SyncTransaction() {
  // A store cursor is never in a transaction, which keeps its batch and lock choices off.
  cursor_.InTransaction = database_ && database_->InTransaction();
}

void TABSLocalCursor::InternalFirst() {
  // Only places the cursor before the first record; Search treats Bof as a restart from the start.
  cursor_.Bof = true;
  cursor_.Eof = false;
}

void TABSLocalCursor::InternalLast() {
  cursor_.Bof = false;
  cursor_.Eof = true;
}

bool TABSLocalCursor::Matches(TABSExpression& expression, const std::uint8_t*& boundTo) {
  // Expressions hold the address of the buffer they read. The buffer is replaced by
  // InternalInitRecord, FillBitmap and InternalCancel, so a changed data pointer means the
  // expression must be bound again. `boundTo` caches the address per expression.
  if (boundTo != cursor_.RecordBuffer.data()) {
    expression.AssignCursorBuffer(*layout_, cursor_.RecordBuffer.data());
    boundTo = cursor_.RecordBuffer.data();
  }
  return expression.GetResult();
}

bool TABSLocalCursor::InRange() {
  if (!IsRangeApplied()) return true;
  index_key_->OfRecord(cursor_.RecordBuffer, record_key_);
  if (FRangeStartBuffer) {
    // Only the first FRangeStartKeyFieldCount columns are compared. With an exclusive start of 5,
    // key 5 gives c = 0 and is rejected; inclusive, it passes and only key 4 (c < 0) fails.
    const int c = index_key_->Compare(record_key_, *FRangeStartBuffer, FRangeStartKeyFieldCount);
    if (FRangeStartExclusive ? c <= 0 : c < 0) return false;
  }
  if (FRangeEndBuffer) {
    const int c = index_key_->Compare(record_key_, *FRangeEndBuffer, FRangeEndKeyFieldCount);
    if (FRangeEndExclusive ? c >= 0 : c > 0) return false;
  }
  return true;
}

bool TABSLocalCursor::Accepts() {
  // Counted before any test, so rejected records count too.
  ++records_examined_;
  // Each test returns early, so later and costlier ones run only on records the earlier ones
  // passed.
  if (!InRange()) return false;
  if (FFilterExpression && !Matches(*FFilterExpression, filter_bound_to_)) return false;
  if (FSQLFilterExpression && !Matches(*FSQLFilterExpression, sql_filter_bound_to_)) return false;
  return !filter_record_ || filter_record_(cursor_.RecordBuffer);
}

bool TABSLocalCursor::ViewCanMatch() {
  if (!view_can_match_) {
    const TABSTableMetadata& metadata = table_data_.Metadata();
    scan_conditions_.clear();
    // The dataset filter and the WHERE part feed one array, so the merge sees the conditions of
    // both together.
    for (const TABSExpression* filter : {FFilterExpression.get(), FSQLFilterExpression})
      if (filter)
        CreateIndexScanConditions(*filter, metadata.FFieldDefs, metadata.FIndexDefs,
                                  scan_conditions_);
    view_can_match_ = MergeScanConditions(scan_conditions_, metadata.FIndexDefs);
    // -1 marks the chosen scan stale, so ChosenScan picks again from the new conditions.
    chosen_scan_state_ = -1;
  }
  return *view_can_match_;
}

const std::optional<TABSIndexScan>& TABSLocalCursor::ChosenScan() {
  // Chosen again whenever the table state moves, since the choice weighs cost against the record
  // count.
  if (ViewCanMatch() && chosen_scan_state_ != table_data_.TableState()) {
    // The count as the session sees it: in multi-user mode the table's own may be stale.
    const std::int64_t recordCount =
        disk_data_ ? disk_data_->GetRecordCount(cursor_) : table_data_.GetRecordCount();
    chosen_scan_ =
        ChooseIndexScan(scan_conditions_, table_data_, cursor_.SessionID, page_size_, recordCount);
    chosen_scan_state_ = table_data_.TableState();
  }
  return chosen_scan_;
}

bool TABSLocalCursor::ReadAccepted(const TABSPageItemID& id) {
  // The cursor moves even when the record is rejected; callers that must keep their place save and
  // restore it themselves.
  cursor_.CurrentRecordID = id;
  cursor_.Bof = cursor_.Eof = false;
  return table_data_.GetRecordBuffer(cursor_, grmCurrent) == grrOK &&
         (!IsViewRestricted() || Accepts());
}

void TABSLocalCursor::FiltersChanged() {
  // Both caches go: the merged conditions and the bitmap are rebuilt on the next search.
  view_can_match_.reset();
  FRecordBitmap.Disable();
}

TABSGetRecordResult TABSLocalCursor::Search(TABSGetRecordMode mode) {
  assert(mode != grmCurrent);
  std::lock_guard lock(csect_);
  const bool forward = mode == grmNext;
  // At Bof for a forward read (Eof for a backward one) the search starts from the first (last)
  // record; otherwise it continues from CurrentRecordID.
  const bool restart = forward ? cursor_.Bof : cursor_.Eof;
  std::optional<TABSPageItemID> found;
  // A distinct view is known only as a whole.
  if (IsDistinctApplied()) EnsureBitmap();
  if (!ViewCanMatch()) {
    // No record can match.
  } else if (FRecordBitmap.IsCurrent(table_data_.TableState())) {
    TABSPageItemID id;
    if (FRecordBitmap.FindRecord(restart, forward, cursor_.CurrentRecordID, id)) found = id;
  } else if (const auto& scan = ChosenScan()) {
    found = SearchByIndex(*scan, forward, restart);
  } else {
    // The table's own next or prior read, tested one by one; the table's BOF or EOF is returned as
    // is.
    TABSGetRecordResult result = table_data_.GetRecordBuffer(cursor_, mode);
    while (result == grrOK && !Accepts()) result = table_data_.GetRecordBuffer(cursor_, mode);
    return result;
  }
  // A found record that cannot be read is treated like no match.
  if (found && GotoFound(*found)) return grrOK;
  // With no match the cursor goes past the end in the search direction.
  forward ? InternalLast() : InternalFirst();
  return forward ? grrEOF : grrBOF;
}

std::optional<TABSPageItemID> TABSLocalCursor::SearchByIndex(const TABSIndexScan& scan,
                                                             bool forward, bool restart) {
  const TABSPageItemID from = cursor_.CurrentRecordID;
  std::vector<TABSPageItemID> ids;
  FindIndexMatches(table_data_, cursor_.SessionID, scan, ids);
  // The nearest accepted record after (before) the current one in natural order.
  std::sort(ids.begin(), ids.end());
  if (!forward) std::reverse(ids.begin(), ids.end());
  for (const TABSPageItemID& id : ids) {
    // Without a restart, IDs up to and including the current one are skipped. Forward from 7 with
    // matches 3, 7 and 9, the first ID tried is 9.
    if (!restart && (forward ? id <= from : id >= from)) continue;
    if (ReadAccepted(id)) return id;
  }
  return std::nullopt;
}

bool TABSLocalCursor::GotoFound(const TABSPageItemID& id) {
  // After ReadAccepted the record is already in the buffer, so it is not read twice.
  if (cursor_.CurrentRecordID == id && !cursor_.Bof && !cursor_.Eof) return true;
  cursor_.CurrentRecordID = id;
  cursor_.Bof = cursor_.Eof = false;
  return table_data_.GetRecordBuffer(cursor_, grmCurrent) == grrOK;
}

TABSGetRecordResult TABSLocalCursor::GetRecordBuffer(TABSGetRecordMode mode) {
  if (!IsViewRestricted()) return table_data_.GetRecordBuffer(cursor_, mode);
  if (mode != grmCurrent) return Search(mode);
  std::lock_guard lock(csect_);
  const TABSGetRecordResult result = table_data_.GetRecordBuffer(cursor_, grmCurrent);
  // A current record that the view no longer accepts reports grrError, not grrOK.
  return result == grrOK && !Accepts() ? grrError : result;
}

void TABSLocalCursor::RestorePosition(const Position& position) {
  cursor_.CurrentRecordID = position.id;
  cursor_.Bof = position.bof;
  cursor_.Eof = position.eof;
  // A position at Bof or Eof has no record to read.
  if (!(position.bof || position.eof)) table_data_.GetRecordBuffer(cursor_, grmCurrent);
}

bool TABSLocalCursor::GotoRecordID(const TABSPageItemID& id) {
  std::lock_guard lock(csect_);
  const Position saved = SavePosition();
  cursor_.CurrentRecordID = id;
  cursor_.Bof = cursor_.Eof = false;
  if (table_data_.GetRecordBuffer(cursor_, grmCurrent) == grrOK &&
      (!IsViewRestricted() || Accepts()))
    return true;
  // A rejected or missing ID leaves the cursor where it was.
  RestorePosition(saved);
  return false;
}

void TABSLocalCursor::FillBitmap() {
  std::lock_guard lock(csect_);
  const Position saved = SavePosition();
  // The scan reads into a buffer of its own, so that pending values of the cursor's buffer
  // survive it.
  TABSByteBuffer own = std::exchange(cursor_.RecordBuffer, table_data_.Format().NewMemoryBuffer());
  try {
    // A store's record ID is its slot number in the page-number field.
    const int slots = disk_data_ ? disk_data_->SlotsPerPage() : 1;
    // Started with the table state, so IsCurrent holds only until the table changes.
    FRecordBitmap.Start(slots, 0, table_data_.TableState());
    if (!ViewCanMatch()) {
      // No record can match: the bitmap stays empty.
    } else if (const auto& scan = ChosenScan()) {
      std::vector<TABSPageItemID> ids;
      FindIndexMatches(table_data_, cursor_.SessionID, *scan, ids);
      for (const TABSPageItemID& id : ids)
        if (ReadAccepted(id)) FRecordBitmap.ShowRecord(id);
    } else {
      for (auto r = table_data_.First(cursor_); r == grrOK;
           r = table_data_.GetRecordBuffer(cursor_, grmNext))
        if (Accepts()) FRecordBitmap.ShowRecord(cursor_.CurrentRecordID);
    }
    // Thinned only after every accepted record is marked, since the first of a group is judged
    // over the whole index.
    if (IsDistinctApplied()) ThinToDistinct();
  } catch (...) {
    // A half-filled bitmap is disabled so it is never taken as current; the buffer and position
    // return before rethrowing.
    FRecordBitmap.Disable();
    cursor_.RecordBuffer = std::move(own);
    cursor_.CurrentRecordID = saved.id;
    cursor_.Bof = saved.bof;
    cursor_.Eof = saved.eof;
    throw;
  }
  // The old buffer still holds the record of saved.id, so the position returns without a read.
  cursor_.RecordBuffer = std::move(own);
  cursor_.CurrentRecordID = saved.id;
  cursor_.Bof = saved.bof;
  cursor_.Eof = saved.eof;
}

void TABSLocalCursor::ThinToDistinct() {
  int i = 0;
  table_data_.ForEachIndex(cursor_.SessionID, [&](TABSBTreeRecordIndex& index) {
    // The visit counter picks out the index whose position equals FIndexID; other indexes are
    // passed over.
    if (i++ != FIndexID) return;
    index.ApplyDistinctToRecordBitmap(
        FDistinctFieldCount,
        [&](const TABSRecordID& id) {
          return FRecordBitmap.IsRecordVisible(DecodePageItemID(id.data()));
        },
        [&](const TABSRecordID& id) { FRecordBitmap.HideRecord(DecodePageItemID(id.data())); });
  });
}

void TABSLocalCursor::RequireIndex() const {
  if (FIndexID < 0) throw EDatabaseError("No index is set for the range");
}

void TABSLocalCursor::SetIndexID(int indexID) {
  if (indexID == FIndexID) return;
  // Range keys were built for the old index's layout, so they and DISTINCT are dropped with it.
  FRangeStartBuffer.reset();
  FRangeEndBuffer.reset();
  FDistinctFieldCount = 0;
  index_key_ = indexID < 0 ? nullptr : std::make_unique<TABSIndexKey>(table_data_, indexID);
  FIndexID = indexID;
  FiltersChanged();
}

void TABSLocalCursor::ApplyRange(const std::vector<TABSVariant>& startValues,
                                 const std::vector<TABSVariant>& endValues, bool startExclusive,
                                 bool endExclusive) {
  RequireIndex();
  const auto count = static_cast<std::size_t>(index_key_->ColumnCount());
  // Fewer values bind a prefix; more raise. For index (a, b), {1} bounds only a, while {1, 2, 3}
  // raises.
  if (startValues.size() > count || endValues.size() > count)
    throw EDatabaseError("Key values do not fit the index");
  FRangeStartBuffer.reset();
  FRangeEndBuffer.reset();
  // An empty list leaves that end open; with both empty IsRangeApplied is false and the range is
  // gone.
  if (!startValues.empty()) FRangeStartBuffer = index_key_->OfValues(startValues);
  if (!endValues.empty()) FRangeEndBuffer = index_key_->OfValues(endValues);
  FRangeStartKeyFieldCount = static_cast<int>(startValues.size());
  FRangeEndKeyFieldCount = static_cast<int>(endValues.size());
  FRangeStartExclusive = startExclusive;
  FRangeEndExclusive = endExclusive;
  FiltersChanged();
}

void TABSLocalCursor::ResetRange() {
  FRangeStartBuffer.reset();
  FRangeEndBuffer.reset();
  FiltersChanged();
}

void TABSLocalCursor::ApplyDistinct(int fieldCount) {
  // Zero or less removes DISTINCT, which needs no index.
  if (fieldCount > 0) RequireIndex();
  FDistinctFieldCount = fieldCount;
  FiltersChanged();
}

void TABSLocalCursor::EnsureBitmap() {
  if (!FRecordBitmap.IsCurrent(table_data_.TableState())) FillBitmap();
}

std::int64_t TABSLocalCursor::GetRecordCount() {
  if (!IsViewRestricted()) return table_data_.GetRecordCount();
  std::lock_guard lock(csect_);
  EnsureBitmap();
  return FRecordBitmap.GetRecordCount();
}

std::int64_t TABSLocalCursor::GetRecNo() {
  if (cursor_.Bof || cursor_.Eof) return 0;
  if (!IsViewRestricted()) return table_data_.GetRecNo(cursor_);
  std::lock_guard lock(csect_);
  EnsureBitmap();
  return FRecordBitmap.GetRecNoByRecordID(cursor_.CurrentRecordID);
}

bool TABSLocalCursor::SetRecNo(std::int64_t recNo) {
  std::lock_guard lock(csect_);
  const std::int64_t count = GetRecordCount();
  if (count == 0 || recNo < 1) return false;
  // The number is clamped to the count: with 10 records, 25 goes to the 10th.
  recNo = std::min(recNo, count);
  if (!IsViewRestricted()) return table_data_.SetRecNo(cursor_, recNo);
  return GotoRecordID(FRecordBitmap.GetRecordIDByRecNo(recNo));
}

void TABSLocalCursor::InternalInitRecord() {
  std::lock_guard lock(csect_);
  // Kept so that cancelling the insert returns to this position.
  insert_from_ = SavePosition();
  cursor_.RecordBuffer = table_data_.Format().NewMemoryBuffer();
  ApplyDefaultValuesToRecordBuffer();
}

void TABSLocalCursor::ApplyDefaultValuesToRecordBuffer() {
  const TABSFieldDefs& fields = table_data_.Metadata().FFieldDefs;
  for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
    const TABSFieldDef& field = fields[static_cast<std::size_t>(i)];
    // Null defaults and blob columns are skipped; the fresh buffer keeps whatever it was made
    // with.
    if (field.FDefaultValue.FIsNull || IsBlobType(field.FBaseFieldType)) continue;
    // Evaluation caches its result in the shared tree; the table's lock keeps it to one user.
    auto* parsed =
        const_cast<TABSDefaultValueExpression*>(dynamic_cast<const TABSDefaultValueExpression*>(
            disk_data_ ? disk_data_->DefaultValue(i) : nullptr));
    const TABSVariant value =
        parsed ? parsed->Expression.GetValue(true) : StoredDefaultValue(field);
    if (!value.GetIsNull()) WriteFieldValue(cursor_.RecordBuffer, i, field, value);
  }
}

bool TABSLocalCursor::StoredValuesEqual(std::span<const std::uint8_t> a,
                                        std::span<const std::uint8_t> b) const {
  const TABSRecordFormat& format = table_data_.Format();
  // The disk forms are compared, so only what would be stored counts.
  TABSByteBuffer diskA(static_cast<std::size_t>(format.DiskBufferSize()));
  TABSByteBuffer diskB(diskA.size());
  format.MemoryToDisk(a, diskA);
  format.MemoryToDisk(b, diskB);
  return diskA == diskB;
}

void TABSLocalCursor::RereadShown(int vanishedCode, int changedCode) {
  // Copied first, because the reread overwrites cursor_.RecordBuffer; after a "changed" error the
  // buffer shows the stored record.
  const TABSByteBuffer shown = cursor_.RecordBuffer;
  if (table_data_.GetRecordBuffer(cursor_, grmCurrent) != grrOK)
    throw EABSEngineError(vanishedCode);
  if (!StoredValuesEqual(shown, cursor_.RecordBuffer)) throw EABSEngineError(changedCode);
}

void TABSLocalCursor::InternalEdit() {
  // Locks come before csect_; if the reread fails they are released, so a failed Edit holds
  // nothing.
  LockForEdit();
  try {
    std::lock_guard lock(csect_);
    RereadShown(kErrUpdateDeleted, kErrUpdateModified);
  } catch (...) {
    ReleaseEditLocks();
    throw;
  }
}

void TABSLocalCursor::LockForEdit() {
  // Waited for outside the critical section, so that this process's other sessions can release.
  assert(!edit_lock_);
  SyncTransaction();
  // A store table takes no locks; edit_lock_ stays empty, so ReleaseEditLocks does nothing.
  if (!disk_data_) return;
  const int session = cursor_.SessionID;
  const TABSLockType type = cursor_.InTransaction ? ltXIRW : ltSIRW;
  if (!disk_data_->LockTable(session, type, kEditTableLockTries, kEditTableLockDelayMs))
    throw EABSEngineError(kErrTableLocked);
  if (!disk_data_->LockRecord(session, cursor_.CurrentRecordID, kEditRecordLockTries,
                              kEditRecordLockDelayMs)) {
    // An ltXIRW lock belongs to the transaction until it ends.
    if (type == ltSIRW) disk_data_->UnlockTable(session, type, true);
    throw EABSEngineError(kErrRecordLocked);
  }
  // Set only once both locks are held, so ReleaseEditLocks never unlocks what was not taken.
  edit_lock_ = type;
}

void TABSLocalCursor::ReleaseEditLocks() {
  if (!edit_lock_) return;
  const TABSLockType type = *edit_lock_;
  edit_lock_.reset();
  disk_data_->UnlockRecord(cursor_.SessionID);
  // An ltXIRW table lock stays with the transaction; only the record lock goes.
  if (type == ltSIRW) disk_data_->UnlockTable(cursor_.SessionID, type, true);
}

void TABSLocalCursor::FollowChange(bool wasCurrent, bool visible, const TABSPageItemID& id) {
  // A bitmap that was stale before the change stays stale.
  if (!wasCurrent) return;
  // Whether a changed record is the first of its distinct group takes the whole index to tell.
  if (IsDistinctApplied()) {
    FRecordBitmap.Disable();
    return;
  }
  visible ? FRecordBitmap.ShowRecord(id) : FRecordBitmap.HideRecord(id);
  // Follow records the new table state, so the bitmap stays current after the cursor's own change.
  FRecordBitmap.Follow(table_data_.TableState());
}

void TABSLocalCursor::InternalPost(bool inserting) {
  std::lock_guard lock(csect_);
  SyncTransaction();
  // Sampled before the change, because the change moves the table state.
  const bool wasCurrent = FRecordBitmap.IsCurrent(table_data_.TableState());
  bool done = false;
  try {
    done = inserting ? table_data_.InsertRecord(cursor_) : table_data_.UpdateRecord(cursor_);
  } catch (const EABSException& e) {
    // An update whose record vanished in the meantime reports kErrUpdateDeleted.
    if (!inserting && e.NativeError() == kRecordNotFound) throw EABSEngineError(kErrUpdateDeleted);
    throw;
  }
  if (!done) throw EABSEngineError(inserting ? kErrAddRecord : kErrUpdateRecord);
  // An insert holds no edit locks. An update releases them only on success, so after a failed Post
  // the edit can be posted again or cancelled.
  if (!inserting) ReleaseEditLocks();
  // Visibility is judged on the posted buffer.
  FollowChange(wasCurrent, !IsViewRestricted() || Accepts(), cursor_.CurrentRecordID);
}

void TABSLocalCursor::InternalCancel(bool inserting) {
  // Released before csect_, in the reverse of LockForEdit's order.
  ReleaseEditLocks();
  std::lock_guard lock(csect_);
  if (inserting) {
    cursor_.RecordBuffer = table_data_.Format().NewMemoryBuffer();
    RestorePosition(insert_from_);
  } else {
    // Reading the stored record again drops the edit's pending values.
    table_data_.GetRecordBuffer(cursor_, grmCurrent);
  }
}

void TABSLocalCursor::InternalDelete() {
  std::lock_guard lock(csect_);
  SyncTransaction();
  const bool wasCurrent = FRecordBitmap.IsCurrent(table_data_.TableState());
  const TABSPageItemID id = cursor_.CurrentRecordID;
  // Deletes only a record still stored exactly as shown.
  RereadShown(kErrDeleteDeleted, kErrDeleteModified);
  if (!table_data_.DeleteRecord(cursor_)) throw EABSEngineError(kErrDeleteRecord);
  FollowChange(wasCurrent, false, id);
  // The table moved the cursor to a neighbour, which the view may not show.
  if (!IsViewRestricted() || (cursor_.Bof && cursor_.Eof) || Accepts()) return;
  // Moves to the next accepted record, or else to the last accepted one before it; with neither,
  // the view is empty.
  if (Search(grmNext) == grrOK) return;
  InternalLast();
  if (Search(grmPrior) != grrOK) cursor_.Bof = cursor_.Eof = true;
}

void TABSLocalCursor::EmptyTable() {
  if (FReadOnly) throw EDatabaseError("Dataset is in read only mode");
  SyncTransaction();
  table_data_.EmptyTable(cursor_);
  FRecordBitmap.Disable();
  InternalFirst();
}

void TABSLocalCursor::BeginBatchUpdate() {
  assert(!cursor_.InBatch);
  SyncTransaction();
  // Only a disk table outside a transaction batches.
  cursor_.InBatch = disk_data_ && !cursor_.InTransaction;
}

void TABSLocalCursor::EndBatchUpdate() {
  // The flag is cleared before the commit, so a failing commit does not leave the cursor in a
  // batch.
  if (!std::exchange(cursor_.InBatch, false)) return;
  // The database's own commit: the session's table locks are the statement's business.
  database_->Handle().Data().Commit(cursor_.SessionID, true);
}

void TABSLocalCursor::CancelBatchUpdate() {
  if (!std::exchange(cursor_.InBatch, false)) return;
  database_->Handle().Data().Rollback(cursor_.SessionID);
  // The rollback restores stored records, so a bitmap built during the batch is no longer right.
  FRecordBitmap.Disable();
}

TABSByteBuffer TABSLocalCursor::GetBlobValue(int fieldNo) {
  return table_data_.GetBlobValue(cursor_, fieldNo);
}

void TABSLocalCursor::SetBlobValue(int fieldNo, std::span<const std::uint8_t> value) {
  table_data_.SetBlobValue(cursor_, fieldNo, value);
}

void TABSLocalCursor::ActivateFilters(const std::string& filterText, bool caseInsensitive,
                                      bool partialKey) {
  auto expression = std::make_unique<TABSExpression>();
  expression->ParseForFilter(filterText, caseInsensitive, partialKey);
  expression->AssignCursorBuffer(*layout_, cursor_.RecordBuffer.data());
  FFilterExpression = std::move(expression);
  // Recorded so Matches does not bind the new expression again.
  filter_bound_to_ = cursor_.RecordBuffer.data();
  FiltersChanged();
}

void TABSLocalCursor::DeactivateFilters() {
  FFilterExpression.reset();
  filter_bound_to_ = nullptr;
  FiltersChanged();
}

void TABSLocalCursor::SetSQLFilter(TABSExpression* filter) {
  FSQLFilterExpression = filter;
  // Only the pointer is kept, and it is never deleted here; the expression must outlive its use by
  // this cursor. It is bound lazily on the first test.
  sql_filter_bound_to_ = nullptr;
  view_can_match_.reset();
}

void TABSLocalCursor::SetTableAlias(const std::string& alias) {
  // Expressions bound under the old layout must bind again, so the cached addresses are cleared.
  layout_ = std::make_unique<TABSTableRecordLayout>(table_data_.TableName(),
                                                    table_data_.Metadata().FFieldDefs, alias);
  filter_bound_to_ = nullptr;
  sql_filter_bound_to_ = nullptr;
}

void TABSLocalCursor::SetFilterRecord(TABSFilterRecordFn filterRecord) {
  filter_record_ = std::move(filterRecord);
  FRecordBitmap.Disable();
}

bool TABSLocalCursor::FindKey(int indexID, const std::vector<TABSVariant>& keyValues) {
  std::lock_guard lock(csect_);
  TABSScanSearchCondition condition;
  condition.IndexID = indexID;
  condition.Condition = scEqual;
  condition.Key = keyValues;
  const Position saved = SavePosition();
  std::vector<TABSPageItemID> ids;
  // A view proven empty, or a key that cannot be built, gives not found.
  if (ViewCanMatch() &&
      FindIndexMatches(table_data_, cursor_.SessionID, EqualityScan(condition), ids)) {
    // The view decides for the records whose key equals.
    for (const TABSPageItemID& id : ids)
      if (ReadAccepted(id)) return true;
  }
  RestorePosition(saved);
  return false;
}

void TABSLocalCursor::FindKeyRecords(int indexID, const std::vector<TABSVariant>& keyValues,
                                     std::vector<TABSPageItemID>& ids) {
  std::lock_guard lock(csect_);
  TABSScanSearchCondition condition;
  condition.IndexID = indexID;
  condition.Condition = scEqual;
  condition.Key = keyValues;
  ids.clear();
  // A failed lookup discards any partial list.
  if (!FindIndexMatches(table_data_, cursor_.SessionID, EqualityScan(condition), ids)) ids.clear();
}

bool TABSLocalCursor::Locate(TABSExpression& searchExpression) {
  std::lock_guard lock(csect_);
  const Position saved = SavePosition();
  const std::uint8_t* boundTo = nullptr;
  // Goes through GetRecordBuffer, so only records of the view are searched; `boundTo` starts null,
  // so the expression binds on its first test.
  InternalFirst();
  for (auto r = GetRecordBuffer(grmNext); r == grrOK; r = GetRecordBuffer(grmNext))
    if (Matches(searchExpression, boundTo)) return true;
  RestorePosition(saved);
  return false;
}

}  // namespace estampo
