// In-memory table: typed fields built from field definitions, records kept in memory, one cursor.
//
// Life: add field definitions, then CreateDataSet (or Open) gives an empty open table whose
// fields are those definitions; Close drops the records and the fields but keeps the
// definitions, the index field list and the master link. Fields (TField) exist while the table
// is open; FindField gives none for an absent name, FieldByName throws EMemTableError.
//
// Order: records are in insertion order (Insert puts the new record before the current one,
// Append at the end) unless SetIndexFieldNames names fields (see document/index_key.h for the
// syntax and comparison); equal keys keep insertion order.
//
// Master-detail: with SetMasterSource(master) and SetMasterFields("A;B"), the table shows only
// the records whose first index fields equal the master's fields A and B in the master's current
// record (compared after converting the master's values to the detail fields' types); when the
// detail's index has fewer fields, its fields of the master fields' names stand in. The detail
// follows the master: whenever the master's current record changes, the detail is on its first
// matching record. A master with no current record leaves the detail empty. New detail records
// are not given the master's values: a record belongs to the master records its values match.
//
// Cursor: First, Last, Next, Prior move over the visible records; Eof is true after Next from the
// last record (or on an empty table), Bof after Prior from the first. Append, Insert and Edit
// start an edit buffer that field setters write to and field getters read; Post stores it at
// once, Cancel drops it, and moving the cursor posts it first. Delete removes the current record
// and moves to the one after it.
//
// Values are converted between types with ConvertValue (document/field_value.h) under the
// regional settings in force (platform/regional_settings.h). A string field keeps at most `size`
// characters of what it is given. Calculated fields have no calculation here: they read null and
// refuse values. No required-field check is made.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/field_value.h"
#include "document/index_key.h"

namespace estampo {

class EMemTableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TFieldDef {
  std::string name;
  TFieldType dataType = TFieldType::ftUnknown;
  int size = 0;  // string fields: most characters kept (0: no limit); ignored for other types
  bool required = false;
  bool calculated = false;
};

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

class TMemTable;

class TField {
 public:
  const std::string& FieldName() const { return def_.name; }
  TFieldType DataType() const { return def_.dataType; }
  int Size() const { return def_.size; }
  bool Calculated() const { return def_.calculated; }
  int Index() const { return index_; }

  // Reading: the edit buffer while editing, else the current record; null on an empty table.
  const TFieldValue& Value() const;
  bool IsNull() const;
  // Null reads as "", 0, 0, day 0, false and no bytes; a value that does not convert throws.
  std::string AsString() const;
  double AsFloat() const;
  std::int32_t AsInteger() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;
  TBytes AsBytes() const;

  // Writing needs the table in edit or insert state; the value is converted to the field's
  // type (EMemTableError naming the field and value when it does not convert).
  void SetValue(TFieldValue value);
  // Turns value in place into what SetValue would store (converted, text cut to the field's
  // size), or throws as SetValue does; needs no edit state. For TMemTable::AppendRecord.
  void Normalize(TFieldValue& value) const;
  void SetAsString(std::string_view text) { SetValue(TFieldValue{std::string(text)}); }
  void SetAsFloat(double value) { SetValue(TFieldValue{value}); }
  void SetAsInteger(std::int32_t value) { SetValue(TFieldValue{value}); }
  void SetAsDateTime(TDateTime value) { SetValue(TFieldValue{value}); }
  void SetAsBoolean(bool value) { SetValue(TFieldValue{value}); }
  void SetAsBytes(TBytes bytes) { SetValue(TFieldValue{std::move(bytes)}); }
  void Clear() { SetValue(TFieldValue{}); }
  // The file's bytes as the value (picture fields); a file that cannot be read throws.
  void LoadFromFile(const std::string& path);

 private:
  friend class TMemTable;
  TField(TMemTable* table, int index, TFieldDef def)
      : table_(table), index_(index), def_(std::move(def)) {}
  TFieldValue Converted(TFieldType type) const;

  TMemTable* table_;
  int index_;
  TFieldDef def_;
};

class TMemTable {
 public:
  // The name appears in error messages only.
  explicit TMemTable(std::string name = "");
  ~TMemTable();
  TMemTable(const TMemTable&) = delete;
  TMemTable& operator=(const TMemTable&) = delete;

  const std::string& Name() const { return name_; }

  // Field definitions; names are unique (a duplicate throws). Changing them needs a closed table.
  void ClearFieldDefs();
  void AddFieldDef(const TFieldDef& def);
  const TFieldDef* FindFieldDef(std::string_view name) const;
  const std::vector<TFieldDef>& FieldDefs() const { return defs_; }

  // Creates the fields from the definitions (none, or one of unknown type, throws) and opens
  // the table empty. Open does the same on a closed table and nothing on an open one.
  void CreateDataSet();
  void Open();
  void Close();
  bool Active() const { return state_ != TDataSetState::dsInactive; }
  TDataSetState State() const { return state_; }
  void EmptyDataSet();

  void SetIndexFieldNames(const std::string& list);
  const std::string& IndexFieldNames() const { return indexFieldNames_; }
  // The master must outlive the link or be unlinked (it unlinks its details when destroyed).
  void SetMasterSource(TMemTable* master);
  TMemTable* MasterSource() const { return master_; }
  void SetMasterFields(const std::string& list);
  const std::string& MasterFields() const { return masterFieldNames_; }

  void Append();
  // Appends and posts a record of these values, one per field in field order, as Append, one
  // SetValue per field and Post would, without going through the edit buffer. Each value must be
  // in its field's stored form already (TField::Normalize).
  void AppendRecord(std::vector<TFieldValue> values);
  void Insert();
  void Edit();
  void Post();
  void Cancel();
  void Delete();

  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const;
  bool Bof() const;
  // Visible records (a detail counts only those of the master's current record).
  int RecordCount() const;
  bool IsEmpty() const { return RecordCount() == 0; }
  // 1-based position of the current record among the visible ones, 0 when there is none.
  int RecNo() const;

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int index) { return *fields_.at(index); }
  const TField& Fields(int index) const { return *fields_.at(index); }
  TField* FindField(std::string_view name);
  const TField* FindField(std::string_view name) const;
  TField& FieldByName(std::string_view name);
  const TField& FieldByName(std::string_view name) const;

 private:
  friend class TField;
  struct Record {
    std::vector<TFieldValue> values;
  };
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  void CheckActive() const;
  void CheckBrowse();  // posts a pending edit
  void CheckEditing(const TField& field) const;
  const TFieldValue& ValueOf(int field) const;
  void StoreValue(int field, TFieldValue value);
  [[noreturn]] void Fail(const std::string& message) const;

  struct LinkPart {
    int masterField = 0;
    TKeyPart detail;
    bool leadingIndexField = false;
  };
  std::vector<LinkPart> LinkParts() const;  // throws when a named field is missing
  bool Linked() const { return master_ != nullptr && !masterFieldNames_.empty(); }
  const Record* MasterRecord() const;
  void Filter() const;
  void MoveToFirst() const;
  void ResolveIndex();
  const std::vector<Record*>& Visible() const;
  void Touch() { ++changeCount_; }
  void PlaceCursorOn(const Record* record);
  void RememberMaster() const;
  int CurrentPosition() const;
  void InsertIntoOrder(Record* record, const Record* before);
  Record* StoreRecord(Record&& record, const Record* before);
  void Posted(Record* record);

  std::string name_;
  std::vector<TFieldDef> defs_;
  std::vector<std::unique_ptr<TField>> fields_;
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> fieldIndex_;
  TDataSetState state_ = TDataSetState::dsInactive;

  // Records live in store_ (addresses stay put; a deleted record is emptied and its slot kept
  // until the table is emptied or closed); rows_ lists the live ones in insertion order.
  std::deque<Record> store_;
  std::vector<Record*> rows_;
  mutable std::vector<Record*> order_;  // rows_ in index order
  mutable bool orderDirty_ = false;
  std::string indexFieldNames_;
  std::vector<TKeyPart> key_;

  Record buffer_;                         // the record being edited or inserted
  Record* editing_ = nullptr;             // the record under Edit
  const Record* insertBefore_ = nullptr;  // Insert's position, null to append

  mutable const Record* current_ = nullptr;
  mutable int position_ = -1;  // index of current_ in Visible(), refreshed on use
  mutable bool eof_ = true;
  mutable bool bof_ = true;
  std::uint64_t changeCount_ = 0;

  TMemTable* master_ = nullptr;
  std::string masterFieldNames_;
  std::vector<TMemTable*> details_;
  // The detail's view of the master's current record, rebuilt when any of these change.
  mutable std::vector<Record*> filtered_;
  mutable const TMemTable* seenMaster_ = nullptr;
  mutable const Record* seenMasterRecord_ = nullptr;
  mutable std::uint64_t seenMasterChange_ = ~std::uint64_t{0};
  mutable std::uint64_t seenOwnChange_ = ~std::uint64_t{0};
};

}  // namespace estampo
