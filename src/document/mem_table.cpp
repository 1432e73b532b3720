/*
 * Keeps a table's records in memory and serves them through one cursor. Records live in store_ at
 * fixed addresses, and rows_ lists live ones in insertion order. order_ is rebuilt from rows_ by
 * the key only when orderDirty_ is set, and a linked detail narrows order_ further into filtered_.
 * Visible() settles these views; the cursor holds current_ as a pointer, with position_ as a
 * cached index that CurrentPosition re-derives. Posting, deleting, emptying and relinking call
 * Touch, whose counter lets a detail notice its master's and its own changes.
 */
#include "document/mem_table.h"

#include <algorithm>
#include <cassert>

namespace estampo {
namespace {

// A null with static lifetime, so ValueOf can return a reference when there is no stored value.
const TFieldValue kNullValue;

}  // namespace

TMemTable::TMemTable(std::string name) : name_(std::move(name)) {}

TMemTable::~TMemTable() {
  // The table leaves its own master's detail list before cutting its details loose, so neither
  // side keeps a pointer to it.
  SetMasterSource(nullptr);
  for (TMemTable* detail : details_) detail->master_ = nullptr;
}

void TMemTable::Fail(const std::string& message) const {
  throw EMemTableError(name_.empty() ? message : name_ + ": " + message);
}

void TMemTable::CheckActive() const {
  if (!Active()) Fail("Cannot perform this operation on a closed dataset");
}

void TMemTable::CheckBrowse() {
  CheckActive();
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Post();
}

// --- definitions and life ---

void TMemTable::ClearFieldDefs() {
  if (Active()) Fail("Cannot change field definitions of an open dataset");
  defs_.clear();
}

void TMemTable::AddFieldDef(const TFieldDef& def) {
  if (Active()) Fail("Cannot change field definitions of an open dataset");
  if (FindFieldDef(def.name) != nullptr) Fail("Duplicate field name '" + def.name + "'");
  defs_.push_back(def);
}

const TFieldDef* TMemTable::FindFieldDef(std::string_view name) const {
  for (const TFieldDef& def : defs_) {
    if (def.name == name) return &def;
  }
  return nullptr;
}

void TMemTable::CreateDataSet() {
  if (Active()) Close();
  if (defs_.empty()) Fail("Cannot create a dataset without field definitions");
  for (const TFieldDef& def : defs_) {
    if (def.dataType == TFieldType::ftUnknown) {
      Fail("Cannot create the dataset: field '" + def.name + "' has no data type");
    }
  }
  for (const TFieldDef& def : defs_) {
    const int index = static_cast<int>(fields_.size());
    fields_.push_back(std::unique_ptr<TField>(new TField(this, index, def)));
    fieldIndex_.emplace(def.name, index);
  }
  state_ = TDataSetState::dsBrowse;
  // An index list naming an absent field or a bad option closes the table again, leaving no fields
  // behind; the error still reaches the caller.
  try {
    ResolveIndex();
  } catch (...) {
    Close();
    throw;
  }
  Touch();
}

void TMemTable::Open() {
  if (!Active()) CreateDataSet();
}

void TMemTable::Close() {
  // Definitions, the index list and the master link survive; Touch makes any detail see a change
  // on its next use.
  state_ = TDataSetState::dsInactive;
  buffer_.values.clear();
  editing_ = nullptr;
  insertBefore_ = nullptr;
  rows_.clear();
  store_.clear();
  order_.clear();
  orderDirty_ = false;
  filtered_.clear();
  key_.clear();
  fields_.clear();
  fieldIndex_.clear();
  current_ = nullptr;
  position_ = -1;
  eof_ = bof_ = true;
  Touch();
}

void TMemTable::EmptyDataSet() {
  CheckActive();
  // Unlike CheckBrowse, this drops a pending edit. Clearing store_ frees every record, so all
  // pointers into it are reset together.
  Cancel();
  rows_.clear();
  store_.clear();
  order_.clear();
  orderDirty_ = false;
  current_ = nullptr;
  position_ = -1;
  eof_ = bof_ = true;
  Touch();
}

// --- index and master link ---

void TMemTable::SetIndexFieldNames(const std::string& list) {
  if (Active()) CheckBrowse();
  const std::string previous = indexFieldNames_;
  indexFieldNames_ = list;
  if (!Active()) return;
  try {
    ResolveIndex();
  } catch (...) {
    // The previous list resolved when it was set or at open, and fields do not change while open.
    // Restoring it brings key_ back in line before the error goes on.
    indexFieldNames_ = previous;
    ResolveIndex();
    throw;
  }
  Touch();
  MoveToFirst();
}

void TMemTable::ResolveIndex() {
  std::vector<TIndexFieldEntry> entries;
  try {
    entries = ParseIndexFieldNames(indexFieldNames_);
  } catch (const std::invalid_argument& error) {
    Fail(error.what());
  }
  std::vector<TKeyPart> key;
  for (const TIndexFieldEntry& entry : entries) {
    const TField* field = FindField(entry.name);
    if (field == nullptr) Fail("Field '" + entry.name + "' not found");
    key.push_back({field->Index(), entry.descending, entry.caseInsensitive});
  }
  // key_ is replaced only after every name resolves, so a failure leaves the old key in force.
  key_ = std::move(key);
  orderDirty_ = true;
}

void TMemTable::SetMasterSource(TMemTable* master) {
  // Walks up the chain to refuse cycles: if B's master is A, A.SetMasterSource(&B) reaches A and
  // fails. Null simply unlinks.
  for (const TMemTable* above = master; above != nullptr; above = above->master_) {
    if (above == this) Fail("A dataset cannot be its own master, even through another one");
  }
  if (master_ != nullptr) {
    auto& siblings = master_->details_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  master_ = master;
  if (master_ != nullptr) {
    master_->details_.push_back(this);
    // LinkParts runs here only for its checks; its result is discarded and rebuilt on each filter.
    if (Active() && master_->Active() && !masterFieldNames_.empty()) LinkParts();
  }
  Touch();
}

void TMemTable::SetMasterFields(const std::string& list) {
  if (Active()) CheckBrowse();
  masterFieldNames_ = list;
  if (Active() && master_ != nullptr && master_->Active() && !list.empty()) LinkParts();
  Touch();
}

std::vector<TMemTable::LinkPart> TMemTable::LinkParts() const {
  std::vector<TIndexFieldEntry> entries;
  try {
    entries = ParseIndexFieldNames(masterFieldNames_);
  } catch (const std::invalid_argument& error) {
    Fail(error.what());
  }
  std::vector<LinkPart> parts;
  // Master field i pairs with the detail's index part i and keeps that part's options. Past the
  // index's end, the detail field of the same name is used, ascending and case-sensitive. For
  // index "Client;Date" and master fields "Id;Date;Site", Id pairs with Client, Date with Date and
  // Site with Site. Options after master names are parsed but unused.
  for (size_t i = 0; i < entries.size(); ++i) {
    LinkPart part;
    const TField* masterField = master_->FindField(entries[i].name);
    if (masterField == nullptr) {
      Fail("Master field '" + entries[i].name + "' not found in " + master_->name_);
    }
    part.masterField = masterField->Index();
    if (i < key_.size()) {
      part.detail = key_[i];
      part.leadingIndexField = true;
    } else {
      const TField* own = FindField(entries[i].name);
      if (own == nullptr) Fail("Field '" + entries[i].name + "' not found");
      part.detail = TKeyPart{own->Index(), false, false};
    }
    parts.push_back(part);
  }
  return parts;
}

const TMemTable::Record* TMemTable::MasterRecord() const {
  // While the master inserts, its buffer is not a record, so the detail shows nothing. The
  // master's CurrentPosition also settles its own cursor.
  if (!master_->Active() || master_->state_ == TDataSetState::dsInsert) return nullptr;
  return master_->CurrentPosition() < 0 ? nullptr : master_->current_;
}

void TMemTable::Filter() const {
  filtered_.clear();
  const Record* masterRecord = MasterRecord();
  if (masterRecord == nullptr) return;
  const std::vector<LinkPart> parts = LinkParts();
  std::vector<TFieldValue> wanted;
  for (const LinkPart& part : parts) {
    // A null master value stays null and so matches records whose link field is null.
    const auto value =
        ConvertValue(masterRecord->values[part.masterField], fields_[part.detail.field]->DataType(),
                     CurrentFormatSettings());
    if (!value) return;  // a master value no detail field can hold matches nothing
    wanted.push_back(*value);
  }
  // <0, 0, >0 as the record's link values sort before, equal or after the wanted ones.
  const auto compare = [&](const Record* record) {
    for (size_t i = 0; i < parts.size(); ++i) {
      const int result =
          CompareKeyValues(record->values[parts[i].detail.field], wanted[i], parts[i].detail);
      if (result != 0) return result;
    }
    return 0;
  };
  const bool sortedByLink = std::all_of(parts.begin(), parts.end(),
                                        [](const LinkPart& p) { return p.leadingIndexField; });
  // When every part is a leading index part, order_ is sorted by those parts first with the same
  // options, so matches are contiguous and two binary searches bound them. Keys 1,2,2,3 with
  // wanted 2 give lower 1 and upper 3, two records. Otherwise every record is tested.
  if (sortedByLink) {
    const auto lower = std::partition_point(order_.begin(), order_.end(),
                                            [&](const Record* r) { return compare(r) < 0; });
    const auto upper =
        std::partition_point(lower, order_.end(), [&](const Record* r) { return compare(r) <= 0; });
    filtered_.assign(lower, upper);
  } else {
    for (Record* record : order_) {
      if (compare(record) == 0) filtered_.push_back(record);
    }
  }
}

const std::vector<TMemTable::Record*>& TMemTable::Visible() const {
  if (orderDirty_) {
    order_.clear();
    order_ = rows_;
    if (!key_.empty()) {
      // stable_sort keeps insertion order among equal keys; with no key, order_ is rows_ as is.
      std::stable_sort(order_.begin(), order_.end(), [this](const Record* a, const Record* b) {
        return CompareRecords(a->values, b->values, key_) < 0;
      });
    }
    orderDirty_ = false;
  }
  if (!Linked() || !Active()) return order_;
  const Record* masterRecord = MasterRecord();
  // The master's current record is watched by pointer and its data by change count, since a master
  // that only moves its cursor does not Touch.
  const bool masterMoved = seenMaster_ != master_ || seenMasterRecord_ != masterRecord ||
                           seenMasterChange_ != master_->changeCount_;
  // The seen fields start unmatched, so the first call always filters.
  if (masterMoved || seenOwnChange_ != changeCount_) {
    seenMaster_ = master_;
    seenMasterRecord_ = masterRecord;
    seenMasterChange_ = master_->changeCount_;
    seenOwnChange_ = changeCount_;
    Filter();
    // Only a master move sends the cursor to the first match. After an own change the cursor
    // stays, and CurrentPosition finds it again.
    if (masterMoved) {
      current_ = filtered_.empty() ? nullptr : filtered_.front();
      position_ = filtered_.empty() ? -1 : 0;
      eof_ = filtered_.empty();
      bof_ = true;
    }
  }
  return filtered_;
}

// --- cursor ---

int TMemTable::CurrentPosition() const {
  const auto& visible = Visible();
  if (visible.empty()) {
    current_ = nullptr;
    position_ = -1;
    return -1;
  }
  if (position_ >= 0 && position_ < static_cast<int>(visible.size()) &&
      visible[position_] == current_) {
    return position_;
  }
  // Appended records are last: look there first.
  const auto found = visible.back() == current_
                         ? visible.end() - 1
                         : std::find(visible.begin(), visible.end(), current_);
  if (found != visible.end()) {
    position_ = static_cast<int>(found - visible.begin());
  } else {
    // The record left the view (deleted, or now another master's): stay at the same place.
    position_ = std::clamp(position_, 0, static_cast<int>(visible.size()) - 1);
    current_ = visible[position_];
  }
  return position_;
}

void TMemTable::MoveToFirst() const {
  const auto& visible = Visible();
  current_ = visible.empty() ? nullptr : visible.front();
  position_ = visible.empty() ? -1 : 0;
  eof_ = visible.empty();
  bof_ = true;
}

// Updates the master part of the cache but not seenOwnChange_. The next Visible therefore still
// refilters after a post, without sending the cursor to the first record.
void TMemTable::RememberMaster() const {
  seenMaster_ = master_;
  seenMasterRecord_ = MasterRecord();
  seenMasterChange_ = master_->changeCount_;
}

// Leaves the position to be found when it is next needed, so that a run of posts costs no
// search (nor, in a detail, any filtering).
void TMemTable::PlaceCursorOn(const Record* record) {
  // A detail that has not yet seen its master's latest move would take the move for a reason
  // to go to its first record: it is on the posted record instead.
  if (Linked()) RememberMaster();
  // A position_ of -1 forces CurrentPosition to search for the record. In a detail the record may
  // no longer match, and the cursor then falls to the first visible one.
  current_ = record;
  position_ = -1;
  eof_ = bof_ = false;
}

void TMemTable::First() {
  CheckBrowse();
  MoveToFirst();
}

void TMemTable::Last() {
  CheckBrowse();
  const auto& visible = Visible();
  current_ = visible.empty() ? nullptr : visible.back();
  position_ = static_cast<int>(visible.size()) - 1;
  eof_ = visible.empty();
  bof_ = visible.empty();
}

void TMemTable::Next() {
  CheckBrowse();
  const int position = CurrentPosition();
  const auto& visible = Visible();
  if (position >= 0 && position + 1 < static_cast<int>(visible.size())) {
    position_ = position + 1;
    current_ = visible[position_];
    bof_ = false;
  } else {
    eof_ = true;
  }
}

void TMemTable::Prior() {
  CheckBrowse();
  const int position = CurrentPosition();
  if (position > 0) {
    position_ = position - 1;
    current_ = Visible()[position_];
    eof_ = false;
  } else {
    bof_ = true;
  }
}

bool TMemTable::Eof() const {
  if (!Active()) return true;
  return CurrentPosition() < 0 || eof_;
}

bool TMemTable::Bof() const {
  if (!Active()) return true;
  return CurrentPosition() < 0 || bof_;
}

int TMemTable::RecordCount() const {
  if (!Active()) return 0;
  return static_cast<int>(Visible().size());
}

int TMemTable::RecNo() const {
  if (!Active() || state_ == TDataSetState::dsInsert) return 0;
  return CurrentPosition() + 1;
}

// --- editing ---

void TMemTable::Append() {
  CheckBrowse();
  buffer_.values.assign(fields_.size(), TFieldValue{});
  insertBefore_ = nullptr;
  state_ = TDataSetState::dsInsert;
}

void TMemTable::Insert() {
  CheckBrowse();
  buffer_.values.assign(fields_.size(), TFieldValue{});
  insertBefore_ = CurrentPosition() < 0 ? nullptr : current_;
  state_ = TDataSetState::dsInsert;
}

void TMemTable::Edit() {
  CheckActive();
  if (state_ != TDataSetState::dsBrowse) return;
  if (CurrentPosition() < 0) Fail("Cannot perform this operation on an empty dataset");
  editing_ = const_cast<Record*>(current_);
  buffer_.values = editing_->values;
  state_ = TDataSetState::dsEdit;
}

// Keeps order_ in step with rows_ when that is cheap, and otherwise marks it for rebuild. With a
// key, a record of key 5 appended after a last key of 5 is pushed back. Key 4, or any Insert,
// marks the order dirty instead, so the stable rebuild from rows_ places it and settles ties by
// its place in rows_.
void TMemTable::InsertIntoOrder(Record* record, const Record* before) {
  if (orderDirty_) return;  // the next rebuild takes rows_ as it is
  if (key_.empty()) {
    const auto at =
        before == nullptr ? order_.end() : std::find(order_.begin(), order_.end(), before);
    order_.insert(at, record);
  } else if (before == nullptr &&
             (order_.empty() || CompareRecords(order_.back()->values, record->values, key_) <= 0)) {
    order_.push_back(record);  // appended in key order: after every equal key
  } else {
    // Sorted again when next needed: a run of appends out of order costs one sort.
    orderDirty_ = true;
  }
}

// Keeps a new record, placed before `before` (null: at the end).
TMemTable::Record* TMemTable::StoreRecord(Record&& record, const Record* before) {
  // std::deque::push_back keeps references to existing elements valid, which every Record pointer
  // relies on.
  store_.push_back(std::move(record));
  Record* stored = &store_.back();
  const auto at = before == nullptr ? rows_.end() : std::find(rows_.begin(), rows_.end(), before);
  rows_.insert(at, stored);
  InsertIntoOrder(stored, before);
  return stored;
}

// The table is back in browse state on the record just posted.
void TMemTable::Posted(Record* record) {
  buffer_.values.clear();
  editing_ = nullptr;
  insertBefore_ = nullptr;
  state_ = TDataSetState::dsBrowse;
  // Touch comes before placing the cursor, so this table's and its details' views refilter with
  // the new record.
  Touch();
  PlaceCursorOn(record);
}

void TMemTable::Post() {
  CheckActive();
  Record* posted = nullptr;
  if (state_ == TDataSetState::dsInsert) {
    posted = StoreRecord(std::move(buffer_), insertBefore_);
  } else if (state_ == TDataSetState::dsEdit) {
    posted = editing_;
    // With no key, CompareRecords gives 0 and order_ stays valid; a changed key marks it for
    // rebuild.
    if (CompareRecords(posted->values, buffer_.values, key_) != 0) orderDirty_ = true;
    posted->values = std::move(buffer_.values);
  } else {
    return;
  }
  Posted(posted);
}

void TMemTable::AppendRecord(std::vector<TFieldValue> values) {
  CheckBrowse();
  if (values.size() != fields_.size()) Fail("A record needs one value per field");
  for (size_t i = 0; i < values.size(); ++i) {
    if (fields_[i]->Calculated() && !IsNull(values[i])) {
      Fail("Field '" + fields_[i]->FieldName() + "' cannot be modified");
    }
#ifndef NDEBUG
    // Debug builds check only that normalizing keeps each value's alternative.
    TFieldValue normalized = values[i];
    fields_[i]->Normalize(normalized);
    assert(normalized.index() == values[i].index());
#endif
  }
  Posted(StoreRecord(Record{std::move(values)}, nullptr));
}

void TMemTable::Cancel() {
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
  buffer_.values.clear();
  editing_ = nullptr;
  insertBefore_ = nullptr;
  state_ = TDataSetState::dsBrowse;
}

void TMemTable::Delete() {
  CheckActive();
  if (state_ == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  // A pending edit is dropped, not posted, before the current record goes.
  Cancel();
  const int position = CurrentPosition();
  if (position < 0) Fail("Cannot perform this operation on an empty dataset");
  const Record* doomed = current_;
  // A dirty order_ is rebuilt from rows_ later, so only a clean one needs the record taken out.
  if (!orderDirty_) order_.erase(std::find(order_.begin(), order_.end(), doomed));
  rows_.erase(std::find(rows_.begin(), rows_.end(), doomed));
  // The slot stays in store_ so the deque's other elements keep their addresses; only the values
  // are freed.
  const_cast<Record*>(doomed)->values = {};
  Touch();
  const auto& visible = Visible();
  // The cursor keeps its index and lands on the next record. Deleting index 1 of 3 stays at 1, the
  // former third; deleting index 2 of 3 leaves index 1.
  position_ = std::min(position, static_cast<int>(visible.size()) - 1);
  current_ = position_ < 0 ? nullptr : visible[position_];
  eof_ = bof_ = visible.empty();
}

// --- fields ---

TField* TMemTable::FindField(std::string_view name) {
  // The transparent hash and std::equal_to<> let a string_view look up a name without building a
  // string.
  const auto found = fieldIndex_.find(name);
  return found == fieldIndex_.end() ? nullptr : fields_[found->second].get();
}

const TField* TMemTable::FindField(std::string_view name) const {
  return const_cast<TMemTable*>(this)->FindField(name);
}

TField& TMemTable::FieldByName(std::string_view name) {
  TField* field = FindField(name);
  if (field == nullptr) Fail("Field '" + std::string(name) + "' not found");
  return *field;
}

const TField& TMemTable::FieldByName(std::string_view name) const {
  return const_cast<TMemTable*>(this)->FieldByName(name);
}

const TFieldValue& TMemTable::ValueOf(int field) const {
  // Calculated fields read null even from the edit buffer.
  if (fields_[field]->Calculated()) return kNullValue;
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
    return buffer_.values[field];
  }
  if (!Active() || CurrentPosition() < 0) return kNullValue;
  return current_->values[field];
}

void TMemTable::CheckEditing(const TField& field) const {
  CheckActive();
  if (field.Calculated()) Fail("Field '" + field.FieldName() + "' cannot be modified");
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) {
    Fail("Dataset not in edit or insert mode");
  }
}

void TMemTable::StoreValue(int field, TFieldValue value) {
  // buffer_.values is sized only by Append, Insert and Edit, so the index is in range only in
  // those states; no conversion happens here.
  buffer_.values[field] = std::move(value);
}

}  // namespace estampo
