#include "engine/sql/local_cursor.h"

#include <cassert>
#include <mutex>
#include <utility>

#include "engine/sql/database_component.h"
#include "engine/sql/engine_error.h"
#include "engine/sql/index_scan.h"
#include "engine/storage/abs_exception.h"

namespace estampo {

TABSLocalCursor::TABSLocalCursor(TABSDatabase& database, const std::string& tableName,
                                 bool exclusive, bool readOnly)
    : FDatabase(database),
      FTableData(database.Handle().TableData(tableName)),
      FCSect(database.Handle().Data().CSect()),
      FReadOnly(readOnly || database.ReadOnly) {
  FCursor.TableName = tableName;
  FCursor.SessionID = database.SessionID();
  FCursor.Exclusive = exclusive;
  FTableData.OpenTable(FCursor);
  FIsOpen = true;
  FLayout = std::make_unique<TABSTableRecordLayout>(FTableData.TableName(),
                                                    FTableData.Metadata().FFieldDefs);
}

TABSLocalCursor::~TABSLocalCursor() { CloseTable(); }

void TABSLocalCursor::CloseTable() {
  if (!FIsOpen) return;
  FIsOpen = false;
  FTableData.CloseTable(FCursor);
}

const TABSFieldDefs& TABSLocalCursor::VisibleFieldDefs() const {
  return FTableData.Metadata().FFieldDefs;
}

void TABSLocalCursor::SyncTransaction() { FCursor.InTransaction = FDatabase.InTransaction(); }

void TABSLocalCursor::InternalFirst() {
  FCursor.Bof = true;
  FCursor.Eof = false;
}

void TABSLocalCursor::InternalLast() {
  FCursor.Bof = false;
  FCursor.Eof = true;
}

bool TABSLocalCursor::Matches(TABSExpression& expression, const std::uint8_t*& boundTo) {
  if (boundTo != FCursor.RecordBuffer.data()) {
    expression.AssignCursorBuffer(*FLayout, FCursor.RecordBuffer.data());
    boundTo = FCursor.RecordBuffer.data();
  }
  return expression.GetResult();
}

bool TABSLocalCursor::Accepts() {
  ++FRecordsExamined;
  if (FFilterExpression && !Matches(*FFilterExpression, FFilterBoundTo)) return false;
  if (FSQLFilterExpression && !Matches(*FSQLFilterExpression, FSQLFilterBoundTo)) return false;
  return !FFilterRecord || FFilterRecord(FCursor.RecordBuffer);
}

bool TABSLocalCursor::ViewCanMatch() {
  if (!FViewCanMatch) {
    const TABSTableMetadata& metadata = FTableData.Metadata();
    FScanConditions.clear();
    for (const TABSExpression* filter : {FFilterExpression.get(), FSQLFilterExpression})
      if (filter)
        CreateIndexScanConditions(*filter, metadata.FFieldDefs, metadata.FIndexDefs,
                                  FScanConditions);
    FViewCanMatch = MergeScanConditions(FScanConditions, metadata.FIndexDefs);
    FChosenScanState = -1;
  }
  return *FViewCanMatch;
}

const std::optional<TABSScanSearchCondition>& TABSLocalCursor::ChosenScan() {
  if (ViewCanMatch() && FChosenScanState != FTableData.TableState()) {
    FChosenScan = ChooseIndexScan(FScanConditions, FTableData, FCursor.SessionID,
                                  FDatabase.Handle().Data().PageSize());
    FChosenScanState = FTableData.TableState();
  }
  return FChosenScan;
}

bool TABSLocalCursor::ReadAccepted(const TABSPageItemID& id) {
  FCursor.CurrentRecordID = id;
  FCursor.Bof = FCursor.Eof = false;
  return FTableData.GetRecordBuffer(FCursor, grmCurrent) == grrOK &&
         (!IsViewRestricted() || Accepts());
}

void TABSLocalCursor::FiltersChanged() {
  FViewCanMatch.reset();
  FRecordBitmap.Disable();
}

TABSGetRecordResult TABSLocalCursor::Search(TABSGetRecordMode mode) {
  assert(mode != grmCurrent);
  std::lock_guard lock(FCSect);
  if (!ViewCanMatch()) {
    mode == grmNext ? InternalLast() : InternalFirst();
    return mode == grmNext ? grrEOF : grrBOF;
  }
  // An index walk marks every accepted record at once.
  if (ChosenScan()) EnsureBitmap();
  if (FRecordBitmap.IsCurrent(FTableData.TableState())) {
    const bool forward = mode == grmNext;
    const bool restart = forward ? FCursor.Bof : FCursor.Eof;
    TABSPageItemID found;
    if (FRecordBitmap.FindRecord(restart, forward, FCursor.CurrentRecordID, found)) {
      FCursor.CurrentRecordID = found;
      FCursor.Bof = FCursor.Eof = false;
      return FTableData.GetRecordBuffer(FCursor, grmCurrent);
    }
    forward ? InternalLast() : InternalFirst();
    return forward ? grrEOF : grrBOF;
  }
  TABSGetRecordResult result = FTableData.GetRecordBuffer(FCursor, mode);
  while (result == grrOK && !Accepts()) result = FTableData.GetRecordBuffer(FCursor, mode);
  return result;
}

TABSGetRecordResult TABSLocalCursor::GetRecordBuffer(TABSGetRecordMode mode) {
  if (!IsViewRestricted()) return FTableData.GetRecordBuffer(FCursor, mode);
  if (mode != grmCurrent) return Search(mode);
  std::lock_guard lock(FCSect);
  const TABSGetRecordResult result = FTableData.GetRecordBuffer(FCursor, grmCurrent);
  return result == grrOK && !Accepts() ? grrError : result;
}

void TABSLocalCursor::RestorePosition(const Position& position) {
  FCursor.CurrentRecordID = position.id;
  FCursor.Bof = position.bof;
  FCursor.Eof = position.eof;
  if (!(position.bof || position.eof)) FTableData.GetRecordBuffer(FCursor, grmCurrent);
}

bool TABSLocalCursor::GotoRecordID(const TABSPageItemID& id) {
  std::lock_guard lock(FCSect);
  const Position saved = SavePosition();
  FCursor.CurrentRecordID = id;
  FCursor.Bof = FCursor.Eof = false;
  if (FTableData.GetRecordBuffer(FCursor, grmCurrent) == grrOK &&
      (!IsViewRestricted() || Accepts()))
    return true;
  RestorePosition(saved);
  return false;
}

void TABSLocalCursor::FillBitmap() {
  std::lock_guard lock(FCSect);
  const Position saved = SavePosition();
  // The scan reads into a buffer of its own, so that pending values of the cursor's buffer
  // survive it.
  std::vector<std::uint8_t> own =
      std::exchange(FCursor.RecordBuffer, FTableData.Format().NewMemoryBuffer());
  try {
    const int slots = FTableData.SlotsPerPage();
    FRecordBitmap.Start(slots, 0, FTableData.TableState());
    if (!ViewCanMatch()) {
      // No record can match: the bitmap stays empty.
    } else if (const auto& scan = ChosenScan()) {
      std::vector<TABSPageItemID> ids;
      FindIndexMatches(FTableData, FCursor.SessionID, *scan, ids);
      for (const TABSPageItemID& id : ids)
        if (ReadAccepted(id)) FRecordBitmap.ShowRecord(id);
    } else {
      for (auto r = FTableData.First(FCursor); r == grrOK;
           r = FTableData.GetRecordBuffer(FCursor, grmNext))
        if (Accepts()) FRecordBitmap.ShowRecord(FCursor.CurrentRecordID);
    }
  } catch (...) {
    FRecordBitmap.Disable();
    FCursor.RecordBuffer = std::move(own);
    FCursor.CurrentRecordID = saved.id;
    FCursor.Bof = saved.bof;
    FCursor.Eof = saved.eof;
    throw;
  }
  FCursor.RecordBuffer = std::move(own);
  FCursor.CurrentRecordID = saved.id;
  FCursor.Bof = saved.bof;
  FCursor.Eof = saved.eof;
}

void TABSLocalCursor::EnsureBitmap() {
  if (!FRecordBitmap.IsCurrent(FTableData.TableState())) FillBitmap();
}

std::int64_t TABSLocalCursor::GetRecordCount() {
  if (!IsViewRestricted()) return FTableData.GetRecordCount();
  std::lock_guard lock(FCSect);
  EnsureBitmap();
  return FRecordBitmap.GetRecordCount();
}

std::int64_t TABSLocalCursor::GetRecNo() {
  if (FCursor.Bof || FCursor.Eof) return 0;
  if (!IsViewRestricted()) return FTableData.GetRecNo(FCursor);
  std::lock_guard lock(FCSect);
  EnsureBitmap();
  return FRecordBitmap.GetRecNoByRecordID(FCursor.CurrentRecordID);
}

bool TABSLocalCursor::SetRecNo(std::int64_t recNo) {
  std::lock_guard lock(FCSect);
  const std::int64_t count = GetRecordCount();
  if (count == 0 || recNo < 1) return false;
  recNo = std::min(recNo, count);
  if (!IsViewRestricted()) return FTableData.SetRecNo(FCursor, recNo);
  return GotoRecordID(FRecordBitmap.GetRecordIDByRecNo(recNo));
}

void TABSLocalCursor::InternalInitRecord() {
  FInsertFrom = SavePosition();
  FCursor.RecordBuffer = FTableData.Format().NewMemoryBuffer();
}

void TABSLocalCursor::InternalEdit() {
  // Re-read the record, so that the edit starts from what is stored now.
  if (FTableData.GetRecordBuffer(FCursor, grmCurrent) != grrOK)
    throw EABSEngineError(kErrUpdateDeleted);
}

void TABSLocalCursor::FollowChange(bool wasCurrent, bool visible, const TABSPageItemID& id) {
  if (!wasCurrent) return;
  visible ? FRecordBitmap.ShowRecord(id) : FRecordBitmap.HideRecord(id);
  FRecordBitmap.Follow(FTableData.TableState());
}

void TABSLocalCursor::InternalPost(bool inserting) {
  std::lock_guard lock(FCSect);
  SyncTransaction();
  const bool wasCurrent = FRecordBitmap.IsCurrent(FTableData.TableState());
  const bool done = inserting ? FTableData.InsertRecord(FCursor) : FTableData.UpdateRecord(FCursor);
  if (!done) throw EABSEngineError(inserting ? kErrAddRecord : kErrUpdateRecord);
  FollowChange(wasCurrent, !IsViewRestricted() || Accepts(), FCursor.CurrentRecordID);
}

void TABSLocalCursor::InternalCancel(bool inserting) {
  std::lock_guard lock(FCSect);
  if (inserting) {
    FCursor.RecordBuffer = FTableData.Format().NewMemoryBuffer();
    RestorePosition(FInsertFrom);
  } else {
    FTableData.GetRecordBuffer(FCursor, grmCurrent);
  }
}

void TABSLocalCursor::InternalDelete() {
  std::lock_guard lock(FCSect);
  SyncTransaction();
  const bool wasCurrent = FRecordBitmap.IsCurrent(FTableData.TableState());
  const TABSPageItemID id = FCursor.CurrentRecordID;
  if (!FTableData.DeleteRecord(FCursor)) throw EABSEngineError(kErrDeleteRecord);
  FollowChange(wasCurrent, false, id);
  // The table moved the cursor to a neighbour, which the view may not show.
  if (!IsViewRestricted() || (FCursor.Bof && FCursor.Eof) || Accepts()) return;
  if (Search(grmNext) == grrOK) return;
  InternalLast();
  if (Search(grmPrior) != grrOK) FCursor.Bof = FCursor.Eof = true;
}

void TABSLocalCursor::EmptyTable() {
  if (FReadOnly) throw EDatabaseError("Dataset is in read only mode");
  SyncTransaction();
  FTableData.EmptyTable(FCursor);
  FRecordBitmap.Disable();
  InternalFirst();
}

std::vector<std::uint8_t> TABSLocalCursor::GetBlobValue(int fieldNo) {
  return FTableData.GetBlobValue(FCursor, fieldNo);
}

void TABSLocalCursor::SetBlobValue(int fieldNo, std::span<const std::uint8_t> value) {
  FTableData.SetBlobValue(FCursor, fieldNo, value);
}

void TABSLocalCursor::ActivateFilters(const std::string& filterText, bool caseInsensitive,
                                      bool partialKey) {
  auto expression = std::make_unique<TABSExpression>();
  expression->ParseForFilter(filterText, caseInsensitive, partialKey);
  expression->AssignCursorBuffer(*FLayout, FCursor.RecordBuffer.data());
  FFilterExpression = std::move(expression);
  FFilterBoundTo = FCursor.RecordBuffer.data();
  FiltersChanged();
}

void TABSLocalCursor::DeactivateFilters() {
  FFilterExpression.reset();
  FFilterBoundTo = nullptr;
  FiltersChanged();
}

void TABSLocalCursor::SetSQLFilter(TABSExpression* filter) {
  FSQLFilterExpression = filter;
  FSQLFilterBoundTo = nullptr;
  FViewCanMatch.reset();
}

void TABSLocalCursor::SetFilterRecord(TABSFilterRecordFn filterRecord) {
  FFilterRecord = std::move(filterRecord);
  FRecordBitmap.Disable();
}

bool TABSLocalCursor::FindKey(int indexID, const std::vector<TABSVariant>& keyValues) {
  std::lock_guard lock(FCSect);
  TABSScanSearchCondition condition;
  condition.IndexID = indexID;
  condition.Condition = scEqual;
  condition.Key = keyValues;
  const Position saved = SavePosition();
  std::vector<TABSPageItemID> ids;
  if (ViewCanMatch() && FindIndexMatches(FTableData, FCursor.SessionID, condition, ids)) {
    // The view decides for the records whose key equals.
    for (const TABSPageItemID& id : ids)
      if (ReadAccepted(id)) return true;
  }
  RestorePosition(saved);
  return false;
}

bool TABSLocalCursor::Locate(TABSExpression& searchExpression) {
  std::lock_guard lock(FCSect);
  const Position saved = SavePosition();
  const std::uint8_t* boundTo = nullptr;
  InternalFirst();
  for (auto r = GetRecordBuffer(grmNext); r == grrOK; r = GetRecordBuffer(grmNext))
    if (Matches(searchExpression, boundTo)) return true;
  RestorePosition(saved);
  return false;
}

}  // namespace estampo
