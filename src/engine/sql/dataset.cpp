#include "engine/sql/dataset.h"

#include <algorithm>
#include <cstring>

#include "engine/sql/database_component.h"
#include "engine/sql/engine_error.h"
#include "engine/sql/session.h"
#include "engine/storage/abs_exception.h"

namespace estampo {

TABSDataSet::~TABSDataSet() {
  // Subclasses close in their own destructors; this only catches a dataset left open by one
  // that does not.
  try {
    Close();
  } catch (...) {
  }
}

TABSCursor& TABSDataSet::Cursor() const {
  if (!FHandle) throw EABSException(10041, "Nil pointer occured");
  return *FHandle;
}

void TABSDataSet::CheckActive() const {
  if (FState == dsInactive) throw EDatabaseError("Dataset is not opened");
}

void TABSDataSet::CheckEditing() const {
  if (FState != dsEdit && FState != dsInsert)
    throw EDatabaseError("Dataset not in edit or insert mode");
}

void TABSDataSet::CheckBrowse() {
  CheckActive();
  if (FState == dsEdit || FState == dsInsert) Post();
}

void TABSDataSet::Open() {
  if (Active()) return;
  if (DatabaseName.empty()) throw EDatabaseError("DatabaseName property is blank");
  TABSSession& session = TABSSessionList::Instance().GetSessionByName(SessionName);
  TABSDatabase& database = session.OpenDatabase(DatabaseName);
  try {
    FHandle = CreateCursor(database);
    if (!FHandle) throw EABSException(20001, "Error creating table handle");
    FDatabase = &database;
    database.AddDataSet(*this);
    BuildFields();
    FState = dsBrowse;
    if (FOnFilterRecord) FHandle->SetFilterRecord(FOnFilterRecord);
    ApplyFilter();
    First();
  } catch (...) {
    FFields.clear();
    FHandle.reset();
    FState = dsInactive;
    if (FDatabase) database.RemoveDataSet(*this);
    FDatabase = nullptr;
    session.CloseDatabase(database);
    throw;
  }
}

void TABSDataSet::Close() {
  if (!Active()) return;
  FFields.clear();
  FHandle.reset();
  FState = dsInactive;
  FEof = FBof = true;
  TABSDatabase* database = std::exchange(FDatabase, nullptr);
  database->RemoveDataSet(*this);
  database->Session().CloseDatabase(*database);
  AfterClose();
}

void TABSDataSet::BuildFields() {
  FFields.clear();
  const TABSFieldDefs& defs = FHandle->VisibleFieldDefs();
  for (std::size_t i = 0; i < defs.size(); ++i)
    FFields.push_back(std::make_unique<TField>(*this, static_cast<int>(i), defs[i]));
}

TField* TABSDataSet::FindField(std::string_view name) {
  for (const auto& field : FFields)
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
  (forward ? FEof : FBof) = result != grrOK;
}

void TABSDataSet::First() {
  CheckBrowse();
  FHandle->InternalFirst();
  Moved(FHandle->GetRecordBuffer(grmNext), true);
  FBof = true;
}

void TABSDataSet::Last() {
  CheckBrowse();
  FHandle->InternalLast();
  Moved(FHandle->GetRecordBuffer(grmPrior), false);
  FEof = true;
}

void TABSDataSet::Next() {
  CheckBrowse();
  if (FEof) return;
  const TABSPageItemID from = FHandle->CurrentRecordID();
  const TABSGetRecordResult result = FHandle->GetRecordBuffer(grmNext);
  Moved(result, true);
  if (result == grrOK) {
    FBof = false;
  } else {
    // Past the last record the dataset stays on it.
    FHandle->GotoRecordID(from);
  }
}

void TABSDataSet::Prior() {
  CheckBrowse();
  if (FBof) return;
  const TABSPageItemID from = FHandle->CurrentRecordID();
  const TABSGetRecordResult result = FHandle->GetRecordBuffer(grmPrior);
  Moved(result, false);
  if (result == grrOK) {
    FEof = false;
  } else {
    FHandle->GotoRecordID(from);
  }
}

bool TABSDataSet::IsEmpty() {
  CheckActive();
  return FEof && FBof;
}

std::int64_t TABSDataSet::RecordCount() {
  CheckActive();
  return FHandle->GetRecordCount();
}

std::int64_t TABSDataSet::RecNo() {
  CheckActive();
  if (FState == dsInsert || IsEmpty()) return 0;
  return FHandle->GetRecNo();
}

void TABSDataSet::SetRecNo(std::int64_t recNo) {
  CheckBrowse();
  if (FHandle->SetRecNo(recNo)) FEof = FBof = false;
}

void TABSDataSet::Refresh() {
  CheckBrowse();
  FHandle->Refresh();
  if (IsEmpty()) {
    First();
    return;
  }
  if (FHandle->GetRecordBuffer(grmCurrent) != grrOK) First();
}

void TABSDataSet::Insert() {
  CheckActive();
  if (ReadOnly || FHandle->ReadOnly()) throw EDatabaseError("Dataset is in read only mode");
  CheckBrowse();
  FHandle->InternalInitRecord();
  FState = dsInsert;
}

void TABSDataSet::Edit() {
  CheckActive();
  if (FState == dsEdit || FState == dsInsert) return;
  if (ReadOnly || FHandle->ReadOnly()) throw EDatabaseError("Dataset is in read only mode");
  if (IsEmpty()) {
    Insert();
    return;
  }
  FHandle->InternalEdit();
  FState = dsEdit;
}

void TABSDataSet::Post() {
  CheckActive();
  if (FState != dsEdit && FState != dsInsert)
    throw EDatabaseError("Dataset is not in insert or edit mode");
  if (ReadOnly || FHandle->ReadOnly()) throw EDatabaseError("Dataset is in read only mode");
  FHandle->InternalPost(FState == dsInsert);
  FState = dsBrowse;
  FEof = FBof = false;
}

void TABSDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  const bool inserting = FState == dsInsert;
  FState = dsBrowse;
  FHandle->InternalCancel(inserting);
}

void TABSDataSet::Delete() {
  CheckActive();
  if (ReadOnly || FHandle->ReadOnly()) throw EDatabaseError("Dataset is in read only mode");
  if (FState == dsInsert) {
    Cancel();
    return;
  }
  if (FState == dsEdit) Cancel();
  if (IsEmpty()) throw EDatabaseError("Cannot perform this operation on an empty dataset");
  FHandle->InternalDelete();
  if (FHandle->GetRecordBuffer(grmCurrent) == grrOK) {
    FEof = FBof = false;
  } else {
    FEof = FBof = true;
  }
}

TBookmark TABSDataSet::GetBookmark() const {
  if (FState == dsInactive || (FEof && FBof)) return {};
  return {FHandle->CurrentRecordID(), true};
}

void TABSDataSet::GotoBookmark(const TBookmark& bookmark) {
  CheckBrowse();
  if (!bookmark.Valid || !FHandle->GotoRecordID(bookmark.RecordID))
    throw EDatabaseError("Record not found");
  FEof = FBof = false;
}

bool TABSDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (!bookmark.Valid || !Active()) return false;
  const TBookmark here = GetBookmark();
  const bool valid = FHandle->GotoRecordID(bookmark.RecordID);
  if (valid && here.Valid) FHandle->GotoRecordID(here.RecordID);
  return valid;
}

int TABSDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (!a.Valid || !b.Valid) return a.Valid == b.Valid ? 0 : (a.Valid ? 1 : -1);
  return a.RecordID < b.RecordID ? -1 : (b.RecordID < a.RecordID ? 1 : 0);
}

bool TABSDataSet::Locate(const std::string& keyFields, const std::vector<TABSVariant>& keyValues,
                         std::uint8_t options) {
  if (!Active()) throw EDatabaseError("Cannot perform LOCATE on a closed dataset");
  CheckBrowse();
  TABSExpression search;
  search.ParseForLocate(keyFields, keyValues, (options & loCaseInsensitive) != 0,
                        (options & loPartialKey) != 0);
  if (!FHandle->Locate(search)) return false;
  FEof = FBof = false;
  return true;
}

TABSVariant TABSDataSet::Lookup(const std::string& keyFields,
                                const std::vector<TABSVariant>& keyValues,
                                const std::string& resultField) {
  const TBookmark here = GetBookmark();
  const bool eof = FEof;
  const bool bof = FBof;
  TABSVariant result;
  if (Locate(keyFields, keyValues)) result = FieldByName(resultField).AsVariant();
  if (here.Valid) FHandle->GotoRecordID(here.RecordID);
  FEof = eof;
  FBof = bof;
  return result;
}

void TABSDataSet::ApplyFilter() {
  if (!Active()) return;
  if (FFiltered && !FFilter.empty())
    FHandle->ActivateFilters(FFilter, (FFilterOptions & foCaseInsensitive) != 0,
                             (FFilterOptions & foNoPartialCompare) == 0);
  else
    FHandle->DeactivateFilters();
}

void TABSDataSet::SetFilter(const std::string& filter) {
  FFilter = filter;
  if (!Active()) return;
  CheckBrowse();
  ApplyFilter();
  First();
}

void TABSDataSet::SetFiltered(bool filtered) {
  FFiltered = filtered;
  if (!Active()) return;
  CheckBrowse();
  ApplyFilter();
  First();
}

void TABSDataSet::SetFilterOptions(std::uint8_t options) {
  FFilterOptions = options;
  if (!Active()) return;
  CheckBrowse();
  ApplyFilter();
  First();
}

void TABSDataSet::SetOnFilterRecord(TABSFilterRecordFn onFilterRecord) {
  FOnFilterRecord = std::move(onFilterRecord);
  if (!Active()) return;
  CheckBrowse();
  FHandle->SetFilterRecord(FOnFilterRecord);
  First();
}

std::unique_ptr<TABSDataSet::BlobStream> TABSDataSet::CreateBlobStream(TField& field,
                                                                       TBlobStreamMode mode) {
  CheckActive();
  if (mode != bmRead) CheckEditing();
  return std::make_unique<BlobStream>(field, mode);
}

TABSDataSet::BlobStream::BlobStream(TField& field, TBlobStreamMode mode)
    : FField(field), FMode(mode) {
  if (mode != bmWrite) {
    const std::string bytes = field.AsBytes();
    FData.assign(bytes.begin(), bytes.end());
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
  FPosition = std::clamp<std::int64_t>(position, 0, Size());
}

std::int64_t TABSDataSet::BlobStream::Read(void* buffer, std::int64_t count) {
  const std::int64_t n = std::clamp<std::int64_t>(Size() - FPosition, 0, count);
  if (n > 0) std::memcpy(buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

std::int64_t TABSDataSet::BlobStream::Write(const void* buffer, std::int64_t count) {
  if (FMode == bmRead || count <= 0) return 0;
  if (FPosition + count > Size()) FData.resize(static_cast<std::size_t>(FPosition + count));
  std::memcpy(FData.data() + FPosition, buffer, static_cast<std::size_t>(count));
  FPosition += count;
  FModified = true;
  return count;
}

void TABSDataSet::BlobStream::Truncate() {
  if (FMode == bmRead) return;
  FData.resize(static_cast<std::size_t>(FPosition));
  FModified = true;
}

void TABSDataSet::BlobStream::Flush() {
  if (!FModified && FMode != bmWrite) return;
  FModified = false;
  FField.SetAsBytes(std::string_view(reinterpret_cast<const char*>(FData.data()), FData.size()));
  if (FMode == bmWrite) FMode = bmReadWrite;
}

}  // namespace estampo
