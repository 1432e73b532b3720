/*
 * Creates the store table that holds a materialized result, either under a fresh unused temporary
 * name or under a given name in the memory store. It then opens a writer cursor, through which
 * AppendRow and AppendRecord add rows. The destructor closes the writer before removing the table,
 * unless Keep was called. OpenResultCursor and ForEachRowInIndexOrder read through cursors of
 * their own; the result cursor holds a shared_ptr, so the table outlives its reading.
 */
#include "engine/sql/result_table.h"

#include <cassert>
#include <mutex>

#include "engine/base/field_types.h"
#include "engine/sql/ddl/guid_text.h"
#include "engine/sql/field_value.h"
#include "engine/sql/local_cursor.h"
#include "engine/sql/sql_type_names.h"
#include "engine/storage/memory/store_database_data.h"
#include "engine/storage/table/temporary_index.h"

namespace estampo {

namespace {

// Each autoincrement column becomes a plain column of its base type, so copied values, NULL
// included, are stored as given rather than generated.
TABSFieldDefs StoredDefs(TABSFieldDefs fields) {
  for (TABSFieldDef& field : fields)
    if (IsAutoincType(field.FAdvancedFieldType))
      field = MakeFieldDef(field.FName, AdvancedTypeOfBase(field.FBaseFieldType));
  return fields;
}

// Reads a result through a cursor of its own and keeps the table alive while open.
class TABSResultCursor : public TABSLocalCursor {
 public:
  explicit TABSResultCursor(std::shared_ptr<TABSResultTable> table)
      : TABSLocalCursor(table->Store(), table->Name(), true), table_(std::move(table)) {}
  // The cursor lets go of the table before the table leaves the store.
  ~TABSResultCursor() override { CloseTable(); }

 private:
  std::shared_ptr<TABSResultTable> table_;
};

}  // namespace

TABSResultTable::TABSResultTable(TABSFieldDefs fields, bool disableTempFiles)
    : store_(&TemporaryDatabase()) {
  TABSStoreDatabaseData& store = *store_;
  TABSTableCursor creator;
  creator.SessionID = kStoreSessionID;
  creator.DisableTempFiles = disableTempFiles;
  {
    // The name check and the creation run under one store lock, so no other creator can take the
    // name between them.
    std::lock_guard lock(store.CSect());
    do {
      name_ = kTemporaryTablePrefix + NewGuidText();
    } while (store.TableExists(name_));
    creator.TableName = name_;
    table_ = &store.CreateTable(creator, StoredDefs(std::move(fields)));
  }
  OpenWriter();
}

TABSResultTable::TABSResultTable(const std::string& name, TABSFieldDefs fields)
    : store_(&MemoryDatabase()), named_(true), name_(name) {
  TABSTableCursor creator;
  creator.SessionID = kStoreSessionID;
  creator.TableName = name_;
  table_ = &store_->CreateTable(creator, StoredDefs(std::move(fields)));
  OpenWriter();
}

void TABSResultTable::OpenWriter() {
  // If the writer cannot open, the just-created table is removed before the exception goes on,
  // since a throwing constructor never runs the destructor.
  try {
    writer_ = std::make_unique<TABSLocalCursor>(*store_, name_, false);
  } catch (...) {
    store_->RemoveTable(*table_);
    throw;
  }
}

TABSResultTable::~TABSResultTable() {
  // The writer goes first, so no cursor of this object is open on the table when it leaves the
  // store.
  writer_.reset();
  if (!keep_) store_->RemoveTable(*table_);
}

const TABSFieldDefs& TABSResultTable::Fields() const { return table_->Metadata().FFieldDefs; }

std::int64_t TABSResultTable::RowCount() const { return table_->GetRecordCount(); }

void TABSResultTable::AppendRow(std::span<const TABSVariant> values) {
  const TABSFieldDefs& fields = Fields();
  assert(values.size() == fields.size());
  writer_->InternalInitRecord();
  TABSByteBuffer& buffer = writer_->RecordBuffer();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TABSFieldDef& field = fields[i];
    // NULL values are skipped, leaving the field as the freshly initialized record buffer has it.
    if (values[i].GetIsNull()) continue;
    // Blob columns go through the cursor's blob storage; the others are encoded straight into the
    // record buffer.
    if (IsBlobType(field.FBaseFieldType))
      writer_->SetBlobValue(static_cast<int>(i), BlobFieldBytes(field, values[i]));
    else
      WriteFieldValue(buffer, static_cast<int>(i), field, values[i]);
  }
  writer_->InternalPost(true);
}

void TABSResultTable::AppendRecord(std::span<const std::uint8_t> record,
                                   const std::vector<TABSByteBuffer>& blobs) {
  const TABSFieldDefs& fields = Fields();
  writer_->InternalInitRecord();
  TABSByteBuffer& buffer = writer_->RecordBuffer();
  assert(record.size() == buffer.size());
  std::copy(record.begin(), record.end(), buffer.begin());
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (IsBlobType(fields[i].FBaseFieldType)) {
      // The copied blob fields are first set NULL; only a non-empty entry of `blobs` at that
      // column gives a value, so a short or empty `blobs` leaves those columns NULL.
      TABSRecordFormat::SetNull(buffer, static_cast<int>(i), true);
      if (i < blobs.size() && !blobs[i].empty())
        writer_->SetBlobValue(static_cast<int>(i), blobs[i]);
    }
  writer_->InternalPost(true);
}

std::unique_ptr<TABSCursor> OpenResultCursor(std::shared_ptr<TABSResultTable> table) {
  return std::make_unique<TABSResultCursor>(std::move(table));
}

void ForEachRowInIndexOrder(TABSResultTable& table, const std::vector<TABSIndexColumn>& columns,
                            const std::function<void(TABSLocalCursor& reader)>& visit) {
  TABSLocalCursor reader(table.Store(), table.Name(), true);
  TABSStoreTableData& data = table.TableData();
  // The table's lock is held for the whole walk, each visit included.
  std::lock_guard lock(data.CSect());
  TABSBTreeRecordIndex& index =
      data.TemporaryIndexes().CreateTemporaryIndex(columns, kStoreSessionID).Index();
  TABSKeyPath path;
  for (bool more = index.Tree().GetFirstPosition(path); more; more = index.Tree().Next(path)) {
    const TABSRecordID id = index.GetRecordIDByIndexPosition(path);
    // Each index leaf names a record ID; the reader moves there so that visit sees that row's
    // values.
    const bool found = reader.GotoRecordID(DecodePageItemID(id.data()));
    assert(found);
    (void)found;
    visit(reader);
  }
}

}  // namespace estampo
