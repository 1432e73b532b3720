/*
 * Lets a dataset open its database component through the session, take a cursor from the subclass,
 * and build one field per visible field definition. State moves through inactive, browse, edit and
 * insert; most operations delegate to the cursor's `Internal*` calls. The `eof_` and `bof_` flags
 * are kept in step with each cursor read, and `IsEmpty` is derived from both. Open and close keep
 * three registrations in order: the session's `OpenDatabase`/`CloseDatabase`, the database's
 * dataset list, and the cursor. BlobStream copies a field's bytes into a buffer and writes them
 * back on `Flush`.
 */
#include "engine/sql/dataset.h"

#include <algorithm>
#include <cstring>

#include "engine/base/abs_exception.h"
#include "engine/sql/database_component.h"
#include "engine/sql/engine_error.h"
#include "engine/sql/session.h"
#include "engine/storage/stream/memory_manager.h"

namespace estampo {

TABSDataSet::~TABSDataSet() {
  // Subclasses close in their own destructors; this only catches a dataset left open by one
  // that does not.
  try {
    // Inside the base destructor, virtual calls dispatch to the base, so `AfterClose` here is the
    // empty base version.
    CloseWithoutReport();
  } catch (...) {
  }
}

TABSCursor& TABSDataSet::Cursor() const {
  // A dataset that is closed, or whose cursor was released, has a null handle.
  if (!FHandle) throw EABSException(10041, "Nil pointer occured");
  return *FHandle;
}

void TABSDataSet::CheckActive() const {
  if (state_ == dsInactive) throw EDatabaseError("Dataset is not opened");
}

void TABSDataSet::CheckEditing() const {
  if (state_ != dsEdit && state_ != dsInsert)
    throw EDatabaseError("Dataset not in edit or insert mode");
}

void TABSDataSet::CheckBrowse() {
  CheckActive();
  // Because browsing posts any pending edit, navigation and filter changes save the edited record
  // implicitly.
  if (state_ == dsEdit || state_ == dsInsert) Post();
}

void TABSDataSet::Open() {
  if (Active()) return;
  MemoryManager().RaiseRecordedDamage();
  if (OpenedDatabaseName().empty()) throw EDatabaseError("DatabaseName property is blank");
  TABSSession& session = TABSSessionList::Instance().GetSessionByName(SessionName);
  // This open of the database is balanced by `CloseDatabase`, either in the failure path below or
  // when the dataset closes.
  TABSDatabase& database = session.OpenDatabase(OpenedDatabaseName());
  try {
    // `FDatabase` and the registration come before the field build, so the catch can undo them.
    // The state becomes browse before `First` because `First` calls `CheckBrowse`, which throws
    // while inactive.
    FHandle = CreateCursor(database);
    if (!FHandle) throw EABSException(20001, "Error creating table handle");
    FDatabase = &database;
    database.AddDataSet(*this);
    BuildFields();
    state_ = dsBrowse;
    if (on_filter_record_) FHandle->SetFilterRecord(on_filter_record_);
    ApplyFilter();
    First();
  } catch (...) {
    fields_.clear();
    FHandle.reset();
    state_ = dsInactive;
    // Removal is harmless even if `AddDataSet` itself failed, because `std::erase` ignores an
    // absent entry.
    if (FDatabase) database.RemoveDataSet(*this);
    FDatabase = nullptr;
    session.CloseDatabase(database);
    throw;
  }
}

void TABSDataSet::Close() {
  CloseWithoutReport();
  MemoryManager().RaiseRecordedDamage();
}

void TABSDataSet::CloseWithoutReport() {
  // Closing an inactive dataset is a no-op, so repeated closes are harmless.
  if (!Active()) return;
  fields_.clear();
  FHandle.reset();
  state_ = dsInactive;
  eof_ = bof_ = true;
  // The dataset leaves the database's list before the session closes the database, which
  // `CloseDataSets` depends on to finish its loop.
  TABSDatabase* database = std::exchange(FDatabase, nullptr);
  database->RemoveDataSet(*this);
  database->Session().CloseDatabase(*database);
  AfterClose();
}

std::unique_ptr<TABSCursor> TABSDataSet::ReleaseCursor() {
  if (!Active()) return nullptr;
  // The cursor is moved out first, so Close's reset finds null and the caller keeps a live cursor.
  std::unique_ptr<TABSCursor> cursor = std::move(FHandle);
  Close();
  return cursor;
}

void TABSDataSet::BuildFields() {
  fields_.clear();
  // Each field is built with its index in the visible field definitions.
  const TABSFieldDefs& defs = FHandle->VisibleFieldDefs();
  for (std::size_t i = 0; i < defs.size(); ++i)
    fields_.push_back(std::make_unique<TField>(*this, static_cast<int>(i), defs[i]));
}

TField* TABSDataSet::FindField(std::string_view name) {
  for (const auto& field : fields_)
    if (SameTextIgnoringCase(field->FieldName(), name)) return field.get();
  return nullptr;
}

TField& TABSDataSet::FieldByName(std::string_view name) {
  TField* field = FindField(name);
  if (!field) throw EDatabaseError("Field '" + std::string(name) + "' not found");
  return *field;
}

void TABSDataSet::Moved(TABSGetRecordResult result, bool forward) {
  if (result == grrError) throw EABSException(10026, "Cannot retrieve record");
  (forward ? eof_ : bof_) = result != grrOK;
}

void TABSDataSet::First() {
  CheckBrowse();
  FHandle->InternalFirst();
  Moved(FHandle->GetRecordBuffer(grmNext), true);
  // After `First`, `bof_` is always true. On an empty view the read also sets `eof_`, so `IsEmpty`
  // becomes true.
  bof_ = true;
}

void TABSDataSet::Last() {
  CheckBrowse();
  FHandle->InternalLast();
  Moved(FHandle->GetRecordBuffer(grmPrior), false);
  // `Last` mirrors `First`: `eof_` is always true and `bof_` comes from the backward read.
  eof_ = true;
}

void TABSDataSet::Next() {
  CheckBrowse();
  // At Eof, `Next` does not touch the cursor at all.
  if (eof_) return;
  const TABSPageItemID from = FHandle->CurrentRecordID();
  const TABSGetRecordResult result = FHandle->GetRecordBuffer(grmNext);
  Moved(result, true);
  if (result == grrOK) {
    bof_ = false;
  } else {
    // Past the last record the dataset stays on it.
    FHandle->GotoRecordID(from);
  }
}

void TABSDataSet::Prior() {
  CheckBrowse();
  if (bof_) return;
  const TABSPageItemID from = FHandle->CurrentRecordID();
  const TABSGetRecordResult result = FHandle->GetRecordBuffer(grmPrior);
  Moved(result, false);
  if (result == grrOK) {
    eof_ = false;
  } else {
    FHandle->GotoRecordID(from);
  }
}

bool TABSDataSet::IsEmpty() {
  CheckActive();
  return eof_ && bof_;
}

std::int64_t TABSDataSet::RecordCount() {
  CheckActive();
  return FHandle->GetRecordCount();
}

std::int64_t TABSDataSet::RecNo() {
  CheckActive();
  // An insert in progress or an empty view reports 0 without asking the cursor.
  if (state_ == dsInsert || IsEmpty()) return 0;
  return FHandle->GetRecNo();
}

void TABSDataSet::SetRecNo(std::int64_t recNo) {
  CheckBrowse();
  // A failed `SetRecNo` leaves both flags and the position as they were.
  if (FHandle->SetRecNo(recNo)) eof_ = bof_ = false;
}

void TABSDataSet::Refresh() {
  CheckBrowse();
  FHandle->Refresh();
  // An empty view reads from the start again so newly visible records appear. Otherwise the
  // current record is re-read, falling back to the first record if it is gone.
  if (IsEmpty()) {
    First();
    return;
  }
  if (FHandle->GetRecordBuffer(grmCurrent) != grrOK) First();
}

void TABSDataSet::Insert() {
  CheckActive();
  // The read-only check comes before `CheckBrowse`, so a read-only dataset raises before any
  // pending edit is posted.
  if (ReadOnly || FHandle->ReadOnly()) throw EDatabaseError("Dataset is in read only mode");
  CheckBrowse();
  FHandle->InternalInitRecord();
  state_ = dsInsert;
}

void TABSDataSet::Edit() {
  CheckActive();
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (ReadOnly || FHandle->ReadOnly()) throw EDatabaseError("Dataset is in read only mode");
  // On an empty dataset, `Edit` starts an insert instead.
  if (IsEmpty()) {
    Insert();
    return;
  }
  FHandle->InternalEdit();
  state_ = dsEdit;
}

void TABSDataSet::Post() {
  CheckActive();
  if (state_ != dsEdit && state_ != dsInsert)
    throw EDatabaseError("Dataset is not in insert or edit mode");
  if (ReadOnly || FHandle->ReadOnly()) throw EDatabaseError("Dataset is in read only mode");
  FHandle->InternalPost(state_ == dsInsert);
  state_ = dsBrowse;
  // After a post the cursor stands on the saved record, so neither flag holds.
  eof_ = bof_ = false;
}

void TABSDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  const bool inserting = state_ == dsInsert;
  // The state returns to browse before the cursor cancels, so the dataset is in browse even if
  // `InternalCancel` throws.
  state_ = dsBrowse;
  FHandle->InternalCancel(inserting);
}

void TABSDataSet::Delete() {
  CheckActive();
  if (ReadOnly || FHandle->ReadOnly()) throw EDatabaseError("Dataset is in read only mode");
  // Deleting a record still being inserted only discards it.
  if (state_ == dsInsert) {
    Cancel();
    return;
  }
  if (state_ == dsEdit) Cancel();
  if (IsEmpty()) throw EDatabaseError("Cannot perform this operation on an empty dataset");
  FHandle->InternalDelete();
  if (FHandle->GetRecordBuffer(grmCurrent) == grrOK) {
    eof_ = bof_ = false;
  } else {
    // When no record can be read after the delete, both flags are set, so the dataset reports
    // empty.
    eof_ = bof_ = true;
  }
}

TBookmark TABSDataSet::GetBookmark() const {
  // An inactive or empty dataset yields a bookmark with `Valid` false.
  if (state_ == dsInactive || (eof_ && bof_)) return {};
  return {FHandle->CurrentRecordID(), true};
}

void TABSDataSet::GotoBookmark(const TBookmark& bookmark) {
  CheckBrowse();
  if (!bookmark.Valid || !FHandle->GotoRecordID(bookmark.RecordID))
    throw EDatabaseError("Record not found");
  eof_ = bof_ = false;
}

bool TABSDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (!bookmark.Valid || !Active()) return false;
  const TBookmark here = GetBookmark();
  const bool valid = FHandle->GotoRecordID(bookmark.RecordID);
  // The cursor moves to test the bookmark and returns only when there was a current record. The
  // flags are not changed.
  if (valid && here.Valid) FHandle->GotoRecordID(here.RecordID);
  return valid;
}

int TABSDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // Invalid bookmarks order before valid ones. For example, invalid against valid gives -1, and
  // two invalid ones give 0.
  if (!a.Valid || !b.Valid) return a.Valid == b.Valid ? 0 : (a.Valid ? 1 : -1);
  return a.RecordID < b.RecordID ? -1 : (b.RecordID < a.RecordID ? 1 : 0);
}

bool TABSDataSet::Locate(const std::string& keyFields, const std::vector<TABSVariant>& keyValues,
                         std::uint8_t options) {
  if (!Active()) throw EDatabaseError("Cannot perform LOCATE on a closed dataset");
  CheckBrowse();
  TABSExpression search;
  // The options are bit flags. For example, 3 asks for a case-insensitive, partial-key search.
  search.ParseForLocate(keyFields, keyValues, (options & loCaseInsensitive) != 0,
                        (options & loPartialKey) != 0);
  // A failed search returns without changing the flags.
  if (!FHandle->Locate(search)) return false;
  eof_ = bof_ = false;
  return true;
}

TABSVariant TABSDataSet::Lookup(const std::string& keyFields,
                                const std::vector<TABSVariant>& keyValues,
                                const std::string& resultField) {
  // The bookmark and both flags are saved because `Locate` moves the cursor and may post a pending
  // edit. They are restored whether or not a match was found.
  const TBookmark here = GetBookmark();
  const bool eof = eof_;
  const bool bof = bof_;
  TABSVariant result;
  if (Locate(keyFields, keyValues)) result = FieldByName(resultField).AsVariant();
  if (here.Valid) FHandle->GotoRecordID(here.RecordID);
  eof_ = eof;
  bof_ = bof;
  return result;
}

void TABSDataSet::ApplyFilter() {
  if (!Active()) return;
  // The text filter applies only when it is enabled and non-empty. `foNoPartialCompare` is
  // inverted, so options 0 mean a case-sensitive filter with partial compare on.
  if (filtered_ && !filter_.empty())
    FHandle->ActivateFilters(filter_, (filter_options_ & foCaseInsensitive) != 0,
                             (filter_options_ & foNoPartialCompare) == 0);
  else
    FHandle->DeactivateFilters();
}

void TABSDataSet::SetFilter(const std::string& filter) {
  // On a closed dataset the value is only stored; the next Open applies it.
  filter_ = filter;
  if (!Active()) return;
  CheckBrowse();
  ApplyFilter();
  // Each filter change repositions the dataset at the first record of the new view.
  First();
}

void TABSDataSet::SetFiltered(bool filtered) {
  filtered_ = filtered;
  if (!Active()) return;
  CheckBrowse();
  ApplyFilter();
  First();
}

void TABSDataSet::SetFilterOptions(std::uint8_t options) {
  filter_options_ = options;
  if (!Active()) return;
  CheckBrowse();
  ApplyFilter();
  First();
}

void TABSDataSet::SetOnFilterRecord(TABSFilterRecordFn onFilterRecord) {
  on_filter_record_ = std::move(onFilterRecord);
  if (!Active()) return;
  CheckBrowse();
  // The record filter is kept across closes; Open passes it to the cursor only when one is set.
  FHandle->SetFilterRecord(on_filter_record_);
  First();
}

std::unique_ptr<TABSDataSet::BlobStream> TABSDataSet::CreateBlobStream(TField& field,
                                                                       TBlobStreamMode mode) {
  CheckActive();
  // Any mode other than read requires the dataset to be in edit or insert.
  if (mode != bmRead) CheckEditing();
  return std::make_unique<BlobStream>(field, mode);
}

TABSDataSet::BlobStream::BlobStream(TField& field, TBlobStreamMode mode)
    : field_(field), mode_(mode) {
  // A write stream starts empty instead of reading the stored value.
  if (mode != bmWrite) {
    const std::string bytes = field.AsBytes();
    data_.assign(bytes.begin(), bytes.end());
  }
}

TABSDataSet::BlobStream::~BlobStream() {
  try {
    Flush();
  } catch (...) {
    // The value stays as it was; a caller that needs the error calls Flush itself.
  }
}

void TABSDataSet::BlobStream::Seek(std::int64_t position) {
  // The position is clamped to the buffer. For example, with size 10, `Seek(15)` gives 10 and
  // `Seek(-3)` gives 0.
  position_ = std::clamp<std::int64_t>(position, 0, Size());
}

std::int64_t TABSDataSet::BlobStream::Read(void* buffer, std::int64_t count) {
  // For example, with size 10, position 8 and count 5, two bytes are copied.
  const std::int64_t n = std::clamp<std::int64_t>(Size() - position_, 0, count);
  if (n > 0) std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TABSDataSet::BlobStream::Write(const void* buffer, std::int64_t count) {
  if (mode_ == bmRead || count <= 0) return 0;
  // Since `Seek` cannot pass the end, growth only extends from the current data with no gap.
  if (position_ + count > Size()) data_.resize(static_cast<std::size_t>(position_ + count));
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ += count;
  modified_ = true;
  return count;
}

void TABSDataSet::BlobStream::Truncate() {
  if (mode_ == bmRead) return;
  // Truncate cuts the value at the current position. In read mode it does nothing.
  data_.resize(static_cast<std::size_t>(position_));
  modified_ = true;
}

void TABSDataSet::BlobStream::Flush() {
  // A write stream flushes even without writes, so opening one and closing it stores an empty
  // value. After that it acts as read-write and flushes only when modified.
  if (!modified_ && mode_ != bmWrite) return;
  modified_ = false;
  field_.SetAsBytes(std::string_view(reinterpret_cast<const char*>(data_.data()), data_.size()));
  if (mode_ == bmWrite) mode_ = bmReadWrite;
}

}  // namespace estampo
