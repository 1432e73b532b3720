/*
 * Implements the table shared by both stores: a record manager keeps the rows under page/item IDs,
 * a page manager keeps the B-tree index pages, and each TABSTableCursor carries its own record
 * buffer, Bof/Eof flags and index choice. An insert runs autoinc assignment, constraint checks,
 * blob storage, the record add and then every index, and undoes the earlier steps when a later one
 * fails. Blob edits wait in pending_blobs_, keyed by cursor and field, until StoreBlobFields
 * copies them into a record, and they are dropped when the cursor moves or closes. Every session
 * is handled as kStoreSessionID, and the public methods take the recursive FCSect.
 */
#include "engine/storage/memory/store_table_data.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "engine/base/abs_exception.h"
#include "engine/storage/blob/blob_value_stream.h"
#include "engine/storage/btree/btree_page_cache_store.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/memory/store_database_data.h"
#include "engine/storage/record/field_values.h"
#include "engine/storage/stream/memory_manager.h"
#include "engine/storage/stream/temporary_stream.h"

namespace estampo {
namespace {

// Error codes that CheckConstraints raises for a broken constraint.
constexpr int kNotNullViolated = 30410;
constexpr int kCheckLowerViolated = 30411;
constexpr int kCheckGreaterViolated = 30412;
constexpr int kPrimaryKeyViolated = 30413;
constexpr int kUniqueViolated = 30414;

// Case-insensitive name match with an equal-length test first. Field, index and table names are
// compared this way.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// Builds the reference an index stores for a record from the page number and item number of its
// ID.
TABSRecordID RecordIDOf(const TABSPageItemID& id) { return MakeRecordID(id.PageNo, id.ItemNo); }

}  // namespace

// Only temporary indexes are searched. Null means cursor.IndexID names a permanent index or none.
TABSTemporaryIndex* TABSStoreTableData::CursorTemporaryIndex(const TABSTableCursor& cursor) {
  TABSTemporaryIndex* temporary = temporary_indexes_->FindByID(cursor.IndexID);
  // A change since it was last used (every session of the store is session 0) rebuilds it.
  if (temporary != nullptr) temporary->Synchronize();
  return temporary;
}

// Hands visit the cursor's temporary index if it has one, or else opens the permanent index whose
// FObjectID equals cursor.IndexID. The opened tree lives only for this call, so visit must not
// keep references into it. The result is whatever visit returns.
template <class Visit>
auto TABSStoreTableData::WithCursorIndex(const TABSTableCursor& cursor, Visit visit) {
  if (TABSTemporaryIndex* temporary = CursorTemporaryIndex(cursor)) {
    return visit(temporary->Index());
  }
  const auto index =
      std::find_if(metadata_.FIndexDefs.begin(), metadata_.FIndexDefs.end(),
                   [&](const TABSIndexDef& def) { return def.FObjectID == cursor.IndexID; });
  if (index == metadata_.FIndexDefs.end()) {
    throw EABSException(10617, "Cannot find index by ID = %d", {cursor.IndexID});
  }
  TABSBTreePageCacheStore store(*FPageManager, kStoreSessionID, FTableID);
  std::unique_ptr<TABSBTreeRecordIndex> tree = OpenIndex(*index, store);
  return visit(*tree);
}

TABSStoreTableData::TABSStoreTableData(TABSStoreDatabaseData& database, std::string tableName)
    : FDatabaseData(database), FTableName(std::move(tableName)) {}

TABSStoreTableData::~TABSStoreTableData() = default;

// Builds the table's layout, object IDs, index roots and managers from the definitions. Validation
// comes first, so bad definitions throw before any ID is drawn from the store.
void TABSStoreTableData::CreateTable(const TABSTableCursor& cursor, TABSFieldDefs fieldDefs,
                                     TABSIndexDefs indexDefs, TABSConstraintDefs constraintDefs) {
  std::lock_guard lock(FCSect);
  if (fieldDefs.empty()) {
    throw EABSException(Codes().NoFields, "Error creating table - no fields were specified");
  }
  // Sets each field's base type from its advanced type, and compares each name with every earlier
  // one ignoring case.
  for (std::size_t i = 0; i < fieldDefs.size(); ++i) {
    fieldDefs[i].FBaseFieldType = BaseTypeOfAdvanced(fieldDefs[i].FAdvancedFieldType);
    for (std::size_t j = 0; j < i; ++j) {
      if (SameName(fieldDefs[i].FName, fieldDefs[j].FName)) {
        throw EABSException(30404, "Duplicate field name %s", {fieldDefs[i].FName});
      }
    }
  }
  for (TABSConstraintDef& constraint : constraintDefs) {
    // Foreign keys and constraint types ordered after ctCheck are refused.
    if (constraint.FConstraintType == ctFK || constraint.FConstraintType > ctCheck) {
      throw EABSException(Codes().NotImplemented, "Not implemented yet");
    }
    constraint.FTableName = cursor.TableName;
    // An unnamed constraint gets a generated name. The predicate checks names already in
    // constraintDefs, including names generated earlier in this loop, so two unnamed constraints
    // get different names.
    if (!constraint.FName.empty()) continue;
    constraint.FName = AutoConstraintName(
        constraint.FConstraintType, cursor.TableName, constraint.FColumnName,
        [&](const std::string& n) {
          return std::any_of(constraintDefs.begin(), constraintDefs.end(),
                             [&](const TABSConstraintDef& other) { return other.FName == n; });
        });
  }
  FTableName = cursor.TableName;
  FDisableTempFiles = cursor.DisableTempFiles;
  // IDs are drawn in order: table, fields, indexes, then constraints. In a new store with two
  // fields, one index and one constraint, these are 1; 2 and 3; 4; 5.
  FTableID = FDatabaseData.GetNewObjectId();
  for (TABSFieldDef& field : fieldDefs) field.FObjectID = FDatabaseData.GetNewObjectId();
  for (TABSIndexDef& index : indexDefs) index.FObjectID = FDatabaseData.GetNewObjectId();
  for (TABSConstraintDef& constraint : constraintDefs) {
    constraint.FObjectID = FDatabaseData.GetNewObjectId();
    constraint.FTableObjectID = FTableID;
  }
  metadata_ = {std::move(fieldDefs), std::move(indexDefs), std::move(constraintDefs), -1, -1};
  format_ = TABSRecordFormat::RecalcFieldOffsets(metadata_.FFieldDefs);
  // A layout with no bytes cannot hold a record, so it is rejected.
  if (format_.MemoryBufferSize() == 0) {
    throw EABSException(Codes().RecordSizeZero, "Invalid record size = %d", {0});
  }
  // has_blob_fields_ chooses between the copy path and the swap path in InsertRecord.
  for (int i = 0; i < format_.FieldCount(); ++i) {
    has_blob_fields_ = has_blob_fields_ || IsBlobType(format_.FieldAt(i).baseType);
  }
  // Holds one entry per field in FFieldDefs order, so AssignAutoincValues can index it by field
  // number. Non-autoinc fields hold 0. With an initial value of 0 and an increment of 1, the first
  // generated value is 1.
  for (const TABSFieldDef& field : metadata_.FFieldDefs) {
    last_autoinc_values_.push_back(
        IsAutoincType(field.FAdvancedFieldType) ? field.FAutoincInitialValue : 0);
  }
  // Index pages live in the page manager, so it must exist before the indexes are created. Each
  // new root page number is written back into metadata_.
  FPageManager = NewPageManager();
  {
    TABSBTreePageCacheStore store(*FPageManager, kStoreSessionID, FTableID);
    for (TABSIndexDef& index : metadata_.FIndexDefs) {
      index.FRootPageNo = OpenIndex(index, store)->CreateIndex();
    }
  }
  FRecordManager = NewRecordManager();
  temporary_indexes_ = std::make_unique<TABSTemporaryIndexList>(*this, *FPageManager, FTableID);
  AfterCreate();
  // Outside a transaction the new index pages are applied at once.
  ApplyChanges(cursor);
}

void TABSStoreTableData::OpenTable(TABSTableCursor& cursor) {
  std::lock_guard lock(FCSect);
  // Active() is false until the table is built, so a cursor cannot open a table that was never
  // created.
  if (!Active()) throw EABSException(30396, "Table '%s' does not exist.", {FTableName});
  FCursorList.push_back(&cursor);
  cursor.RecordBuffer = format_.NewMemoryBuffer();
  cursor.CurrentRecordID = {};
  // Bof and Eof both true mark a cursor with no current record. GetRecordBuffer returns grrEOF for
  // grmCurrent in that state, and StepInIndex starts from the edge.
  cursor.Bof = cursor.Eof = true;
}

void TABSStoreTableData::CloseTable(TABSTableCursor& cursor) {
  std::lock_guard lock(FCSect);
  // Blob edits this cursor has not stored are discarded before the cursor is forgotten.
  DropPendingBlobs(cursor);
  std::erase(FCursorList, &cursor);
  // Temporary indexes go with the last cursor, as a session's do on a disk table.
  if (FCursorList.empty() && temporary_indexes_) {
    temporary_indexes_->DropTemporaryIndexes(kStoreSessionID);
  }
}

std::int32_t TABSStoreTableData::CreateTemporaryIndex(TABSTableCursor& cursor,
                                                      std::vector<TABSIndexColumn> columns) {
  std::lock_guard lock(FCSect);
  // The cursor's buffer and the record manager must exist before an index is built over the
  // records.
  RequireBuffer(cursor);
  return IndexManager().CreateTemporaryIndex(kStoreSessionID, std::move(columns));
}

// In design mode the table is removed even while cursors have it open; the store then keeps it
// until the store itself is freed.
void TABSStoreTableData::DeleteTable(bool designMode) {
  std::unique_lock lock(FCSect);
  if (!designMode && !FCursorList.empty()) {
    throw EABSException(20017, "Cannot delete table '%s'. Table is open by another dataset",
                        {FTableName});
  }
  // The lock is released before RemoveTable, which may destroy this table. Otherwise the
  // unique_lock would later unlock a mutex that has been freed.
  lock.unlock();
  FDatabaseData.RemoveTable(*this);  // frees this table when no cursor holds it
  // Touches no member: the table may be gone. Its values were freed where nothing can throw.
  MemoryManager().RaiseRecordedDamage();
}

void TABSStoreTableData::EmptyTable(TABSTableCursor& cursor) {
  std::lock_guard lock(FCSect);
  // Autoinc counters restart at each field's initial value, as CreateTable set them, and the
  // per-session last values are forgotten.
  for (std::size_t i = 0; i < metadata_.FFieldDefs.size(); ++i) {
    const TABSFieldDef& field = metadata_.FFieldDefs[i];
    last_autoinc_values_[i] =
        IsAutoincType(field.FAdvancedFieldType) ? field.FAutoincInitialValue : 0;
  }
  session_autoinc_values_.clear();
  // Index entries and blobs are freed before the records they refer to. The pages are applied even
  // inside a transaction, because FPageManager is called directly here.
  ForEachIndex(kStoreSessionID, [](TABSBTreeRecordIndex& index) { index.EmptyIndex(); });
  EmptyBlobs();
  FRecordManager->Empty(kStoreSessionID);
  FPageManager->ApplyChanges(kStoreSessionID);
  DropPendingBlobs(cursor);
  cursor.RecordBuffer = format_.NewMemoryBuffer();
  cursor.Bof = cursor.Eof = true;
  MemoryManager().RaiseRecordedDamage();
}

// A buffer longer than the record layout is accepted. A shorter one, or a table with no record
// manager, is rejected.
void TABSStoreTableData::RequireBuffer(const TABSTableCursor& cursor) const {
  if (!FRecordManager) throw EABSException(Codes().NilRecordManager, "Nil pointer occured");
  if (cursor.RecordBuffer.size() < static_cast<std::size_t>(format_.MemoryBufferSize())) {
    throw EABSException(Codes().NilRecordBuffer, "Nil pointer occured");
  }
}

// Inside a transaction, page changes stay pending in the page manager.
void TABSStoreTableData::ApplyChanges(const TABSTableCursor& cursor) {
  if (!cursor.InTransaction) FPageManager->ApplyChanges(kStoreSessionID);
}

bool TABSStoreTableData::InsertRecord(TABSTableCursor& cursor) {
  std::lock_guard lock(FCSect);
  RequireBuffer(cursor);
  // Snapshots of the autoinc counters, restored if the insert fails. operator[] creates an empty
  // entry for a session seen for the first time.
  const std::vector<std::int64_t> lastAutoinc = last_autoinc_values_;
  const auto sessionValues = session_autoinc_values_[cursor.SessionID];
  // The buffer is stored as it is unless blob values turn into references of the record's own.
  TABSByteBuffer record;
  std::vector<int> stored;
  try {
    AssignAutoincValues(cursor);
    CheckConstraints(cursor, nullptr);
    // With blob fields, the buffer is copied so the cursor keeps its own slots while the record
    // gets its own blob references. Without them, the buffer is swapped in to avoid a copy, and
    // cursor.RecordBuffer stays empty until it is restored or replaced.
    if (has_blob_fields_) {
      record = cursor.RecordBuffer;
      stored = StoreBlobFields(cursor, record, nullptr);
    } else {
      record.swap(cursor.RecordBuffer);
    }
  } catch (...) {
    // Only the blobs this call created are freed. A non-empty record means the swap happened, so
    // it is swapped back to the cursor.
    if (!stored.empty()) FreeBlobFields(record, stored);
    if (!has_blob_fields_ && !record.empty()) record.swap(cursor.RecordBuffer);
    last_autoinc_values_ = lastAutoinc;
    session_autoinc_values_[cursor.SessionID] = sessionValues;
    throw;
  }
  TABSPageItemID id;
  // A refused add is undone like a failed check, but returns false instead of throwing.
  if (!FRecordManager->AddRecord(kStoreSessionID, record.data(), id)) {
    FreeBlobFields(record, stored);
    if (!has_blob_fields_) record.swap(cursor.RecordBuffer);
    last_autoinc_values_ = lastAutoinc;
    session_autoinc_values_[cursor.SessionID] = sessionValues;
    return false;
  }
  const TABSRecordID recordID = RecordIDOf(id);
  // Counts the indexes that took the entry, so a failure at the third index undoes only the first
  // two.
  int indexed = 0;
  try {
    ForEachIndex(kStoreSessionID, [&](TABSBTreeRecordIndex& index) {
      index.InsertRecord(record.data(), recordID);
      ++indexed;
    });
  } catch (...) {
    // The entries made are taken out again, and so is the record where the store allows it.
    int undone = 0;
    try {
      // ForEachIndex visits the indexes in the same metadata order, so the first indexed ones are
      // the ones updated. Errors here are swallowed so the original exception is the one rethrown.
      ForEachIndex(kStoreSessionID, [&](TABSBTreeRecordIndex& index) {
        if (undone++ < indexed) index.DeleteRecord(record.data(), recordID);
      });
    } catch (...) {
    }
    // The blobs are freed only when the record is really gone, because a record still stored keeps
    // referring to them.
    if (FRecordManager->DeleteRecord(kStoreSessionID, id)) FreeBlobFields(record, stored);
    throw;
  }
  ApplyChanges(cursor);
  // The pending blobs now live in the record, so the cursor's pending entries are dropped. The
  // cursor then gets the stored bytes, with generated autoinc values and the new blob references.
  DropPendingBlobs(cursor);
  cursor.RecordBuffer = std::move(record);
  PositionAfterChange(cursor, id);
  return true;
}

void TABSStoreTableData::PositionAfterChange(TABSTableCursor& cursor, const TABSPageItemID& id) {
  cursor.CurrentRecordID = id;
  cursor.Bof = cursor.Eof = false;
}

// With an index and a moving mode, it steps through the index. Otherwise the record manager
// navigates in its own order, starting from the cursor's current ID.
TABSGetRecordResult TABSStoreTableData::GetRecordBuffer(TABSTableCursor& cursor,
                                                        TABSGetRecordMode mode) {
  std::lock_guard lock(FCSect);
  RequireBuffer(cursor);
  if (mode == grmCurrent && cursor.Bof && cursor.Eof) return grrEOF;
  // grmCurrent with an index falls through to the record manager, which rereads the current ID. A
  // failed index step leaves the cursor past the edge in the direction of travel: grmNext gives
  // Eof and grrEOF, grmPrior gives Bof and grrBOF.
  if (cursor.IndexID >= 0 && mode != grmCurrent) {
    const std::optional<TABSPageItemID> found = StepInIndex(cursor, mode);
    if (found && MoveTo(cursor, *found)) return grrOK;
    cursor.Eof = mode == grmNext;
    cursor.Bof = !cursor.Eof;
    return mode == grmNext ? grrEOF : grrBOF;
  }
  TABSNavigationInfo info;
  info.GetRecordMode = mode;
  info.RecordID = cursor.CurrentRecordID;
  // For grmNext the scan starts at the beginning whenever Bof is set. After First, Bof is true and
  // Eof false, so FirstPosition is true and LastPosition false. For grmPrior it starts at the
  // beginning only when Bof is set without Eof.
  info.FirstPosition =
      mode == grmNext ? cursor.Bof : (mode == grmPrior && !cursor.Eof && cursor.Bof);
  info.LastPosition =
      mode == grmPrior ? cursor.Eof : (mode == grmNext && !cursor.Bof && cursor.Eof);
  // Navigation writes into a scratch buffer, so that a failed step leaves the cursor's record.
  scratch_buffer_.resize(cursor.RecordBuffer.size());
  info.RecordBuffer = scratch_buffer_.data();
  FRecordManager->GetRecordBuffer(kStoreSessionID, info);
  switch (info.GetRecordResult) {
    case grrOK:
      DropPendingBlobs(cursor);
      // After the swap, the old record buffer becomes the scratch buffer for the next call.
      std::swap(cursor.RecordBuffer, scratch_buffer_);
      PositionAfterChange(cursor, info.RecordID);
      break;
    case grrEOF:
      // A failed grmCurrent read leaves the flags alone. grrError leaves the cursor exactly as it
      // was.
      if (mode != grmCurrent) {
        cursor.Eof = true;
        cursor.Bof = false;
      }
      break;
    case grrBOF:
      cursor.Bof = true;
      cursor.Eof = false;
      break;
    case grrError:
      break;
  }
  return info.GetRecordResult;
}

TABSGetRecordResult TABSStoreTableData::First(TABSTableCursor& cursor) {
  // Setting Bof and clearing Eof makes the next grmNext step start from the beginning, whatever
  // the earlier position.
  cursor.Bof = true;
  cursor.Eof = false;
  return GetRecordBuffer(cursor, grmNext);
}

TABSGetRecordResult TABSStoreTableData::Last(TABSTableCursor& cursor) {
  cursor.Eof = true;
  cursor.Bof = false;
  return GetRecordBuffer(cursor, grmPrior);
}

std::int64_t TABSStoreTableData::GetRecordCount() const {
  // Locking a mutex needs a non-const reference, hence the const_cast in this const method. The
  // count is 0 before a record manager exists.
  std::lock_guard lock(const_cast<std::recursive_mutex&>(FCSect));
  return FRecordManager ? FRecordManager->RecordCount() : 0;
}

std::int64_t TABSStoreTableData::GetRecNo(TABSTableCursor& cursor) {
  std::lock_guard lock(FCSect);
  // A cursor at either edge, or with no current record, has number 0.
  if (cursor.Bof || cursor.Eof || !FRecordManager) return 0;
  if (cursor.IndexID < 0) return FRecordManager->InternalGetRecNo(cursor.CurrentRecordID);
  // The rank in the cursor's order: the record is found in the index by its stored values.
  TABSByteBuffer stored(static_cast<std::size_t>(format_.MemoryBufferSize()));
  // A record that can no longer be read has number 0.
  if (!FRecordManager->ReadRecord(cursor.CurrentRecordID, stored.data())) return 0;
  return WithCursorIndex(cursor, [&](TABSBTreeRecordIndex& index) {
    return index.GetRecNoByRecordID(stored.data(), RecordIDOf(cursor.CurrentRecordID));
  });
}

bool TABSStoreTableData::SetRecNo(TABSTableCursor& cursor, std::int64_t recNo) {
  std::lock_guard lock(FCSect);
  RequireBuffer(cursor);
  TABSPageItemID id;
  if (cursor.IndexID < 0) {
    if (!FRecordManager->InternalSetRecNo(recNo, id)) return false;
  } else {
    // Numbers outside 1 to RecordCount fail before the index is searched. The index's stored
    // reference is decoded back into a page/item ID.
    if (recNo < 1 || recNo > FRecordManager->RecordCount()) return false;
    id = WithCursorIndex(cursor, [&](TABSBTreeRecordIndex& index) {
      return DecodePageItemID(index.GetRecordIDByRecNo(recNo).data());
    });
  }
  return MoveTo(cursor, id);
}

// Reads into a fresh buffer, so a failed read leaves the cursor's record and position unchanged.
// Pending blobs are dropped only when the move succeeds.
bool TABSStoreTableData::MoveTo(TABSTableCursor& cursor, const TABSPageItemID& id) {
  TABSByteBuffer buffer(static_cast<std::size_t>(format_.MemoryBufferSize()));
  if (!FRecordManager->ReadRecord(id, buffer.data())) return false;
  DropPendingBlobs(cursor);
  cursor.RecordBuffer = std::move(buffer);
  PositionAfterChange(cursor, id);
  return true;
}

// Walks all records in record-manager order until visit returns false. The span passed to visit is
// one reused buffer, so visit must copy any bytes it keeps.
void TABSStoreTableData::ForEachStoredRecord(
    const std::function<bool(const TABSPageItemID&, std::span<const std::uint8_t>)>& visit) {
  TABSByteBuffer buffer(static_cast<std::size_t>(format_.MemoryBufferSize()));
  TABSNavigationInfo info;
  info.RecordBuffer = buffer.data();
  info.GetRecordMode = grmNext;
  info.FirstPosition = true;
  for (FRecordManager->GetRecordBuffer(kStoreSessionID, info); info.GetRecordResult == grrOK;
       FRecordManager->GetRecordBuffer(kStoreSessionID, info)) {
    if (!visit(info.RecordID, buffer)) return;
  }
}

// Builds a manager view on each call. Its callbacks capture this and ignore their session
// argument, so the manager must not outlive the table.
TABSBaseIndexManager TABSStoreTableData::IndexManager() {
  TABSBaseIndexManager::TRecords records;
  records.ForEach = [this](int, const TABSBaseIndexManager::RecordVisitor& visit) {
    ForEachStoredRecord([&](const TABSPageItemID& id, std::span<const std::uint8_t> record) {
      visit(id, record);
      return true;
    });
  };
  records.Read = [this](int, const TABSPageItemID& id, TABSByteBuffer& buffer) {
    // The buffer is resized to exactly one record and zero-filled before the read. A missing ID
    // throws instead of returning stale bytes.
    buffer.assign(static_cast<std::size_t>(format_.MemoryBufferSize()), 0);
    if (!FRecordManager->ReadRecord(id, buffer.data())) {
      throw EABSException(Codes().RecordNotFound, "Error retrieving record");
    }
  };
  return TABSBaseIndexManager(*FPageManager, FTableID, metadata_.FFieldDefs, format_,
                              metadata_.FIndexDefs, std::move(records), temporary_indexes_.get());
}

std::optional<TABSPageItemID> TABSStoreTableData::StepInIndex(const TABSTableCursor& cursor,
                                                              TABSGetRecordMode mode) {
  // fromEdge: the cursor sits before the start of its direction of travel. pastEdge: it is already
  // beyond the end of it. Both are set after OpenTable, so the step begins at the edge. Only
  // pastEdge, such as Eof on grmNext, means there is no further record.
  const bool fromEdge = mode == grmNext ? cursor.Bof : cursor.Eof;
  const bool pastEdge = mode == grmNext ? cursor.Eof : cursor.Bof;
  if (pastEdge && !fromEdge) return std::nullopt;
  return IndexManager().GetRecordID(kStoreSessionID, cursor.IndexID, mode, fromEdge,
                                    cursor.CurrentRecordID);
}

bool TABSStoreTableData::Locate(TABSTableCursor& cursor, TABSRecordCondition* condition) {
  std::lock_guard lock(FCSect);
  RequireBuffer(cursor);
  // A null condition is rejected with an error.
  if (condition == nullptr) throw EABSException(10272, "Nil pointer occured");
  std::optional<TABSPageItemID> found;
  if (cursor.IndexID < 0) {
    // Natural order stops at the first record that matches.
    ForEachStoredRecord([&](const TABSPageItemID& id, std::span<const std::uint8_t> record) {
      if (condition->Matches(record)) found = id;
      return !found;
    });
  } else {
    TABSByteBuffer record(static_cast<std::size_t>(format_.MemoryBufferSize()));
    WithCursorIndex(cursor, [&](TABSBTreeRecordIndex& index) {
      TABSKeyPath path;
      std::vector<std::uint8_t> ref;
      // In index order it walks the cursor's tree from its first entry, reading each referenced
      // record. Records that cannot be read are skipped, and the loop ends at the first match.
      for (bool more = index.Tree().GetFirstPosition(path); more && !found;
           more = index.Tree().Next(path)) {
        index.Tree().ReadEntry(path, nullptr, &ref);
        const TABSPageItemID id = DecodePageItemID(ref.data());
        if (FRecordManager->ReadRecord(id, record.data()) && condition->Matches(record)) found = id;
      }
    });
  }
  return found && MoveTo(cursor, *found);
}

bool TABSStoreTableData::FindKey(TABSTableCursor& cursor, std::span<const std::uint8_t> keyRecord,
                                 int keyFieldCount, TABSSearchCondition condition) {
  std::lock_guard lock(FCSect);
  RequireBuffer(cursor);
  // The cursor's index must be one of the permanent indexes or an existing temporary one.
  const bool hasIndex =
      std::any_of(metadata_.FIndexDefs.begin(), metadata_.FIndexDefs.end(),
                  [&](const TABSIndexDef& def) { return def.FObjectID == cursor.IndexID; }) ||
      temporary_indexes_->FindByID(cursor.IndexID) != nullptr;
  if (cursor.IndexID < 0 || !hasIndex) {
    throw EABSException(20258,
                        "No active index is set for Key search. Set Table.IndexName to the index "
                        "on search fields.");
  }
  // The key is laid out as a full record, with values read at the field offsets, so it must be at
  // least one record buffer long.
  if (keyRecord.size() < static_cast<std::size_t>(format_.MemoryBufferSize())) {
    throw EABSException(10272, "Nil pointer occured");
  }
  const std::optional<TABSPageItemID> found =
      WithCursorIndex(cursor, [&](TABSBTreeRecordIndex& index) -> std::optional<TABSPageItemID> {
        const TABSIndexSearchInfo search =
            index.CreateSearchInfo(std::vector<std::uint8_t>(keyRecord.begin(), keyRecord.end()),
                                   keyFieldCount, condition);
        TABSKeyPath path;
        // When no key matches, the cursor stays where it was and the call returns false.
        if (!index.FindRecord(search, true, path)) return std::nullopt;
        return DecodePageItemID(index.GetRecordIDByIndexPosition(path).data());
      });
  return found && MoveTo(cursor, *found);
}

void TABSStoreTableData::RenameTable(const std::string& newTableName, TABSTableCursor* cursor) {
  // Store lock first, then table lock. This is the order that store CreateTable uses when it calls
  // into a table.
  std::lock_guard storeLock(FDatabaseData.CSect());
  std::lock_guard lock(FCSect);
  // The renaming cursor may itself be open. Any other open cursor blocks the rename, and a null
  // cursor lets every open cursor block it.
  const bool othersOpen = std::any_of(FCursorList.begin(), FCursorList.end(),
                                      [&](const TABSTableCursor* open) { return open != cursor; });
  if (othersOpen) {
    throw EABSException(10150, "Cannot rename table '%s'. Table is open by another dataset",
                        {FTableName});
  }
  const TABSStoreTableData* taken = FDatabaseData.FindTableData(newTableName);
  // The name lookup ignores case, so renaming a table to a different case of its own name is
  // allowed.
  if (taken != nullptr && taken != this) {
    throw EABSException(30395, "Cannot create table. Table '%s' already exists", {newTableName});
  }
  FTableName = newTableName;
  // Constraints carry the table name, so they follow the rename.
  for (TABSConstraintDef& constraint : metadata_.FConstraintDefs) {
    constraint.FTableName = newTableName;
  }
  if (cursor != nullptr) cursor->TableName = newTableName;
}

void TABSStoreTableData::RenameField(const std::string& fieldName,
                                     const std::string& newFieldName) {
  std::lock_guard lock(FCSect);
  RenameFieldInMetadata(metadata_, fieldName, newFieldName);
}

// Returns the position in FFieldDefs, matching names ignoring case, or -1.
int TABSStoreTableData::FieldNo(const std::string& fieldName) const {
  for (std::size_t i = 0; i < metadata_.FFieldDefs.size(); ++i) {
    if (SameName(metadata_.FFieldDefs[i].FName, fieldName)) return static_cast<int>(i);
  }
  return -1;
}

std::unique_ptr<TABSBTreeRecordIndex> TABSStoreTableData::OpenIndex(const TABSIndexDef& index,
                                                                    TABSBTreePageStore& store) {
  std::vector<TABSKeyFieldInfo> fields;
  // Key field info comes from every field of the layout, so field i of format_ must be
  // FFieldDefs[i].
  for (int i = 0; i < format_.FieldCount(); ++i) {
    const TABSRecordFormat::Field& field = format_.FieldAt(i);
    fields.push_back({metadata_.FFieldDefs[static_cast<std::size_t>(i)].FName, field.baseType,
                      field.memoryOffset, field.memorySize});
  }
  std::vector<TABSKeyColumn> columns;
  for (const TABSIndexColumn& column : index.FColumns) {
    columns.push_back(
        {column.FFieldName, column.FDescending, column.FCaseInsensitive, column.FMaxIndexedSize});
  }
  auto tree = std::make_unique<TABSBTreeRecordIndex>(store, columns, fields);
  tree->OpenIndex(index.FRootPageNo);
  // Each read goes into the one member buffer index_read_buffer_, so the returned pointer is
  // overwritten by the next read. A record that cannot be read yields nullptr.
  tree->KeyRef().SetRecordReader([this](const std::uint8_t* recordID) -> const std::uint8_t* {
    index_read_buffer_.resize(static_cast<std::size_t>(format_.MemoryBufferSize()));
    return FRecordManager->ReadRecord(DecodePageItemID(recordID), index_read_buffer_.data())
               ? index_read_buffer_.data()
               : nullptr;
  });
  return tree;
}

// Visits only the permanent indexes, in metadata order, each opened through one shared page-cache
// store. The session argument is ignored.
void TABSStoreTableData::ForEachIndex(int /*sessionID*/,
                                      const std::function<void(TABSBTreeRecordIndex&)>& visit) {
  std::lock_guard lock(FCSect);
  TABSBTreePageCacheStore store(*FPageManager, kStoreSessionID, FTableID);
  for (const TABSIndexDef& index : metadata_.FIndexDefs) visit(*OpenIndex(index, store));
}

void TABSStoreTableData::AssignAutoincValues(TABSTableCursor& cursor) {
  for (int i = 0; i < format_.FieldCount(); ++i) {
    const TABSFieldDef& field = metadata_.FFieldDefs[static_cast<std::size_t>(i)];
    if (!IsAutoincType(field.FAdvancedFieldType)) continue;
    const TABSRecordFormat::Field& layout = format_.FieldAt(i);
    std::uint8_t* bytes = cursor.RecordBuffer.data() + layout.memoryOffset;
    std::int64_t& last = last_autoinc_values_[static_cast<std::size_t>(i)];
    // A value supplied by the caller is kept and only raises the counter, so later generated
    // values follow it.
    if (!TABSRecordFormat::IsNull(cursor.RecordBuffer, i)) {
      last = std::max(last, ReadIntegerValue(layout.baseType, bytes));
      continue;
    }
    // The allowed range is the field's own limits narrowed to what the integer type can hold. An
    // increment of 0 is treated as 1.
    const IntegerRange range = IntegerRangeOf(layout.baseType);
    const std::int64_t maximum = std::min(field.FAutoincMaxValue, range.max);
    const std::int64_t minimum = std::max(field.FAutoincMinValue, range.min);
    const std::int64_t increment = field.FAutoincIncrement == 0 ? 1 : field.FAutoincIncrement;
    std::int64_t next = 0;
    // With a last value of 9, an increment of 1 and a maximum of 10, the next value is 10. The
    // insert after that gives 11, which is past the maximum: a cycled field restarts at the
    // minimum, and any other field throws.
    if (__builtin_add_overflow(last, increment, &next) || next > maximum || next < minimum) {
      if (!field.FAutoincCycled) {
        throw EABSException(20160, "Autoinc max value exceeded for field '%s'", {field.FName});
      }
      next = minimum;
    }
    last = next;
    WriteIntegerValue(layout.baseType, next, bytes);
    TABSRecordFormat::SetNull(cursor.RecordBuffer, i, false);
    // The generated value is also kept per session for LastAutoincValue.
    session_autoinc_values_[cursor.SessionID][i] = next;
  }
}

// Raises the counters to values already present in the buffer. It never lowers a counter and never
// fills a null field.
void TABSStoreTableData::RaiseAutoincValues(const TABSTableCursor& cursor) {
  for (int i = 0; i < format_.FieldCount(); ++i) {
    const TABSFieldDef& field = metadata_.FFieldDefs[static_cast<std::size_t>(i)];
    if (!IsAutoincType(field.FAdvancedFieldType) ||
        TABSRecordFormat::IsNull(cursor.RecordBuffer, i)) {
      continue;
    }
    const TABSRecordFormat::Field& layout = format_.FieldAt(i);
    std::int64_t& last = last_autoinc_values_[static_cast<std::size_t>(i)];
    last = std::max(
        last, ReadIntegerValue(layout.baseType, cursor.RecordBuffer.data() + layout.memoryOffset));
  }
}

std::int64_t TABSStoreTableData::LastAutoincValue(int fieldNo, int sessionID) {
  std::lock_guard lock(FCSect);
  if (fieldNo < 0 || fieldNo >= format_.FieldCount()) {
    throw EABSException(30402, "Field #%d not found", {fieldNo});
  }
  // A value generated in this session wins over the table-wide counter. find leaves the map
  // unchanged.
  auto session = session_autoinc_values_.find(sessionID);
  if (session != session_autoinc_values_.end()) {
    auto value = session->second.find(fieldNo);
    if (value != session->second.end()) return value->second;
  }
  return last_autoinc_values_[static_cast<std::size_t>(fieldNo)];
}

// self is the ID of the record being replaced, and it is left out of the duplicate test. It is
// null for an insert.
void TABSStoreTableData::CheckConstraints(const TABSTableCursor& cursor,
                                          const TABSPageItemID* self) {
  for (const TABSConstraintDef& constraint : metadata_.FConstraintDefs) {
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
      // A null value passes a check constraint; only not-null constraints reject nulls.
      if (isNull) continue;
      const TABSRecordFormat::Field& layout = format_.FieldAt(fieldNo);
      const std::uint8_t* value = cursor.RecordBuffer.data() + layout.memoryOffset;
      // The limit's bytes are zero-padded, or cut, to the field's size, so both sides are compared
      // at the same width.
      auto compare = [&](const TABSValueRecord& limit) {
        std::vector<std::uint8_t> padded(static_cast<std::size_t>(layout.memorySize), 0);
        std::copy_n(limit.FData.begin(), std::min(limit.FData.size(), padded.size()),
                    padded.begin());
        return CompareKeyValues(layout.baseType, value, padded.data(), layout.memorySize, false);
      };
      if (!constraint.FMinValue.FIsNull && compare(constraint.FMinValue) < 0) {
        throw EABSException(
            kCheckLowerViolated,
            "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
            {constraint.FName, constraint.FColumnName,
             ValueText(layout.baseType, constraint.FMinValue.FData)});
      }
      if (!constraint.FMaxValue.FIsNull && compare(constraint.FMaxValue) > 0) {
        throw EABSException(
            kCheckGreaterViolated,
            "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
            {constraint.FName, constraint.FColumnName,
             ValueText(layout.baseType, constraint.FMaxValue.FData)});
      }
      continue;
    }
    // Any other accepted type is key-based and is checked through its index, found by object ID or
    // by name ignoring case. A key constraint with no matching index is not checked.
    auto index = std::find_if(metadata_.FIndexDefs.begin(), metadata_.FIndexDefs.end(),
                              [&](const TABSIndexDef& def) {
                                return def.FObjectID == constraint.FIndexObjectID ||
                                       SameName(def.FName, constraint.FIndexName);
                              });
    if (index == metadata_.FIndexDefs.end()) continue;
    TABSBTreePageCacheStore store(*FPageManager, kStoreSessionID, FTableID);
    std::unique_ptr<TABSBTreeRecordIndex> tree = OpenIndex(*index, store);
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
}

bool TABSStoreTableData::HasBlobFields() const { return has_blob_fields_; }

// Block size and compression come from the field definition. The sizes are left for the caller to
// fill in.
TABSBLOBDescriptor TABSStoreTableData::FieldDescriptor(int fieldNo) const {
  if (fieldNo < 0 || fieldNo >= format_.FieldCount() ||
      !IsBlobType(format_.FieldAt(fieldNo).baseType)) {
    throw EABSException(20171, "Cannot find blob field");
  }
  const TABSFieldDef& field = metadata_.FFieldDefs[static_cast<std::size_t>(fieldNo)];
  TABSBLOBDescriptor descriptor;
  descriptor.BlockSize = field.FBLOBBlockSize;
  descriptor.CompressionAlgorithm = static_cast<std::uint8_t>(field.FBLOBCompressionAlgorithm);
  descriptor.CompressionMode = field.FBLOBCompressionMode;
  return descriptor;
}

// Gives each blob field of record its final value. A pending edit by this cursor wins. On update,
// when stored is given, the old record's value is kept. On insert, a non-null reference left in
// the buffer is copied so the new record owns its own blob. The result lists the fields whose
// storage this call created.
std::vector<int> TABSStoreTableData::StoreBlobFields(const TABSTableCursor& cursor,
                                                     TABSByteBuffer& record,
                                                     const std::uint8_t* stored) {
  std::vector<int> written;
  const std::span<const std::uint8_t> storedRecord(
      stored, stored ? static_cast<std::size_t>(format_.MemoryBufferSize()) : 0);
  try {
    for (int i = 0; i < format_.FieldCount(); ++i) {
      if (!IsBlobType(format_.FieldAt(i).baseType)) continue;
      std::uint8_t* slot = BlobSlot(record, i);
      auto pending = pending_blobs_.find({&cursor, i});
      if (pending != pending_blobs_.end()) {
        std::memset(slot, 0, static_cast<std::size_t>(format_.FieldAt(i).memorySize));
        // A pending entry with no stream, or with zero uncompressed size, is stored as null.
        const bool isNull =
            !pending->second.Stored || pending->second.Descriptor.UncompressedSize == 0;
        TABSRecordFormat::SetNull(record, i, isNull);
        if (!isNull) StoreBlob(slot, pending->second);
        written.push_back(i);
      } else if (stored != nullptr) {
        // The stored record's own value stays, whatever the buffer says.
        std::memcpy(slot, format_.ReadFieldData(storedRecord, i).data(),
                    static_cast<std::size_t>(format_.FieldAt(i).memorySize));
        TABSRecordFormat::SetNull(record, i, TABSRecordFormat::IsNull(storedRecord, i));
      } else if (!TABSRecordFormat::IsNull(record, i)) {
        CopyStoredBlob(slot);
        written.push_back(i);
      }
    }
  } catch (...) {
    // Storage made before the failure is freed, so a failed call leaves nothing behind.
    FreeBlobFields(record, written);
    throw;
  }
  return written;
}

void TABSStoreTableData::FreeBlobFields(std::span<std::uint8_t> record,
                                        const std::vector<int>& fields) {
  for (int i : fields) {
    // Each listed field is set null after it is freed, so calling again with the same list frees
    // nothing twice.
    if (!TABSRecordFormat::IsNull(record, i)) FreeStoredBlob(BlobSlot(record, i));
    TABSRecordFormat::SetNull(record, i, true);
  }
}

void TABSStoreTableData::FreeBlobFields(std::span<std::uint8_t> record) {
  std::vector<int> fields;
  for (int i = 0; i < format_.FieldCount(); ++i) {
    if (IsBlobType(format_.FieldAt(i).baseType)) fields.push_back(i);
  }
  FreeBlobFields(record, fields);
}

void TABSStoreTableData::DropPendingBlobs(const TABSTableCursor& cursor) {
  // Entries are keyed by (cursor, field number). Only this cursor's entries are removed.
  for (auto it = pending_blobs_.begin(); it != pending_blobs_.end();) {
    it = it->first.first == &cursor ? pending_blobs_.erase(it) : std::next(it);
  }
}

// Reads the whole value, as the blob stream decodes it, into one buffer.
TABSByteBuffer TABSStoreTableData::GetBlobValue(TABSTableCursor& cursor, int fieldNo) {
  std::unique_ptr<TABSStream> stream = InternalCreateBlobStream(cursor, false, fieldNo, bomRead);
  TABSByteBuffer value(static_cast<std::size_t>(stream->Size()));
  stream->Read(value.data(), static_cast<std::int64_t>(value.size()));
  return value;
}

void TABSStoreTableData::SetBlobValue(TABSTableCursor& cursor, int fieldNo,
                                      std::span<const std::uint8_t> value) {
  // Write mode starts from an empty stream, so the new bytes replace the old value instead of
  // being merged with it.
  std::unique_ptr<TABSStream> stream = InternalCreateBlobStream(cursor, false, fieldNo, bomWrite);
  stream->Write(value.data(), static_cast<std::int64_t>(value.size()));
  // An empty value is written too, so that it replaces the stored one.
  if (value.empty()) stream->SetSize(0);
  WriteBLOBFieldToRecordBuffer(cursor, fieldNo, *stream);
}

// Builds a stream over the field's current value. Write mode and toInsert start from an empty
// value.
std::unique_ptr<TABSStream> TABSStoreTableData::InternalCreateBlobStream(
    TABSTableCursor& cursor, bool toInsert, int fieldNo, TABSBLOBOpenMode openMode) {
  std::lock_guard lock(FCSect);
  RequireBuffer(cursor);
  TABSBLOBDescriptor descriptor = FieldDescriptor(fieldNo);
  if (descriptor.BlockSize < 1) throw EABSException(10420, "Stream block size = 0 is not allowed");
  std::unique_ptr<TABSStream> stored;
  auto pending = pending_blobs_.find({&cursor, fieldNo});
  // A pending edit is copied into a fresh stream, so reading never moves or consumes it. A pending
  // null reads as empty. Without a pending edit, a non-null slot reads the stored blob.
  if (!toInsert && openMode != bomWrite) {
    if (pending != pending_blobs_.end() && pending->second.Stored) {
      stored = std::make_unique<TABSTemporaryStream>(FDisableTempFiles);
      pending->second.Stored->SetPosition(0);
      CopyStream(*pending->second.Stored, *stored, pending->second.Stored->Size());
      descriptor = pending->second.Descriptor;
    } else if (pending == pending_blobs_.end() &&
               !TABSRecordFormat::IsNull(cursor.RecordBuffer, fieldNo)) {
      stored = ReadStoredBlob(BlobSlot(cursor.RecordBuffer, fieldNo), descriptor);
    }
  }
  if (!stored) {
    stored = std::make_unique<TABSTemporaryStream>(FDisableTempFiles);
    // An empty stream must not carry the field's old block count or size.
    descriptor.NumBlocks = descriptor.UncompressedSize = 0;
  }
  stored->SetPosition(0);
  return std::make_unique<TABSBlobValueStream>(std::move(stored), descriptor, FDisableTempFiles);
}

void TABSStoreTableData::WriteBLOBFieldToRecordBuffer(TABSTableCursor& cursor, int fieldNo,
                                                      TABSStream& blobStream) {
  auto* stream = dynamic_cast<TABSBlobValueStream*>(&blobStream);
  // Streams of other kinds go to the base class.
  if (stream == nullptr) {
    TABSTableData::WriteBLOBFieldToRecordBuffer(cursor, fieldNo, blobStream);
    return;
  }
  // An unchanged stream leaves the field and any earlier pending edit as they are.
  if (!stream->Modified()) return;
  std::lock_guard lock(FCSect);
  RequireBuffer(cursor);
  TABSPendingBlob pending;
  pending.Stored = stream->TakeStored(pending.Descriptor);
  // A value with zero uncompressed size is kept as null, with no stream.
  const bool isNull = pending.Descriptor.UncompressedSize == 0;
  if (isNull) pending.Stored.reset();
  TABSRecordFormat::SetNull(cursor.RecordBuffer, fieldNo, isNull);
  // A later edit of the same cursor and field replaces the earlier one.
  pending_blobs_[{&cursor, fieldNo}] = std::move(pending);
}

// Returns the compressed bytes in memory taken from MemoryManager, for the caller to free with
// FreeDirectBlobData. Null and empty values return nullptr.
void* TABSStoreTableData::GetDirectBlobData(TABSTableCursor& cursor, int fieldNo,
                                            TABSPartialTemporaryBLOBDescriptor& descriptor) {
  std::lock_guard lock(FCSect);
  RequireBuffer(cursor);
  descriptor = {};
  TABSBLOBDescriptor stored = FieldDescriptor(fieldNo);
  std::unique_ptr<TABSStream> bytes;
  auto pending = pending_blobs_.find({&cursor, fieldNo});
  if (pending != pending_blobs_.end()) {
    if (!pending->second.Stored) return nullptr;
    stored = pending->second.Descriptor;
    bytes = std::make_unique<TABSTemporaryStream>(FDisableTempFiles);
    pending->second.Stored->SetPosition(0);
    CopyStream(*pending->second.Stored, *bytes, pending->second.Stored->Size());
  } else if (TABSRecordFormat::IsNull(cursor.RecordBuffer, fieldNo)) {
    return nullptr;
  } else {
    bytes = ReadStoredBlob(BlobSlot(cursor.RecordBuffer, fieldNo), stored);
  }
  descriptor.NumBlocks = static_cast<std::int32_t>(stored.NumBlocks);
  descriptor.UncompressedSize = stored.UncompressedSize;
  descriptor.CompressedSize = bytes->Size();
  if (descriptor.CompressedSize == 0) return nullptr;
  void* data = MemoryManager().GetMem(descriptor.CompressedSize);
  bytes->SetPosition(0);
  // A short read frees the memory before throwing, so the caller gets no pointer to release.
  if (bytes->Read(data, descriptor.CompressedSize) != descriptor.CompressedSize) {
    MemoryManager().FreeAndNillMem(data);
    throw EABSException(
        10510,
        "Cannot read from stream. Position = %d, Stream size = %d, Block size = "
        "%d, Bytes Read = %d",
        {std::int64_t{0}, bytes->Size(), descriptor.CompressedSize, std::int64_t{0}});
  }
  return data;
}

void TABSStoreTableData::SetDirectBlobData(TABSTableCursor& cursor, int fieldNo,
                                           const TABSPartialTemporaryBLOBDescriptor& descriptor,
                                           const void* data) {
  std::lock_guard lock(FCSect);
  RequireBuffer(cursor);
  TABSPendingBlob pending;
  pending.Descriptor = FieldDescriptor(fieldNo);
  // A zero compressed or zero uncompressed size makes the field null. Otherwise data must point to
  // CompressedSize bytes, which are copied.
  const bool isNull = descriptor.CompressedSize == 0 || descriptor.UncompressedSize == 0;
  if (!isNull) {
    if (data == nullptr) throw EABSException(10506, "Nil pointer occured");
    pending.Stored = std::make_unique<TABSTemporaryStream>(FDisableTempFiles);
    pending.Stored->Write(data, descriptor.CompressedSize);
    pending.Descriptor.NumBlocks = descriptor.NumBlocks;
    pending.Descriptor.UncompressedSize = descriptor.UncompressedSize;
  }
  TABSRecordFormat::SetNull(cursor.RecordBuffer, fieldNo, isNull);
  pending_blobs_[{&cursor, fieldNo}] = std::move(pending);
}

void TABSStoreTableData::FreeDirectBlobData(void*& data) { MemoryManager().FreeAndNillMem(data); }

void TABSStoreTableData::Rollback(int /*sessionID*/) {
  // Handlers are copied under the lock and run from the copy. A handler may then add or remove
  // handlers without breaking the loop.
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(FCSect);
    if (temporary_indexes_) temporary_indexes_->RebuildAll();
    for (auto& [handle, handler] : rollback_handlers_) handlers.push_back(handler);
  }
  for (auto& handler : handlers) handler();
}

// Handles count up from next_rollback_handle_ and are never reused. RemoveRollbackHandler takes
// one back.
int TABSStoreTableData::AddRollbackHandler(std::function<void()> handler) {
  std::lock_guard lock(FCSect);
  rollback_handlers_.emplace_back(next_rollback_handle_, std::move(handler));
  return next_rollback_handle_++;
}

void TABSStoreTableData::RemoveRollbackHandler(int handle) {
  std::lock_guard lock(FCSect);
  // An unknown handle removes nothing.
  std::erase_if(rollback_handlers_, [&](const auto& entry) { return entry.first == handle; });
}

}  // namespace estampo
