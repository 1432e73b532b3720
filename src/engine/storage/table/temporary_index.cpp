/*
 * Builds and keeps current a session's temporary B-tree index over a table's records, reaching the
 * table only through the callbacks of TABSTemporaryIndexTable. The constructor creates the tree in
 * its own page store and fills it with Rebuild. `table_state_` and `stale_` record whether the
 * tree matches the table: Synchronize rebuilds when it does not, and FollowChange applies the
 * session's own change in place when the tree is current. Every change to the tree is followed by
 * ApplyChanges for the owning session, and the destructor drops the tree.
 */
#include "engine/storage/table/temporary_index.h"

#include <cstdio>
#include <random>

namespace estampo {
namespace {

// A random (version 4) GUID in braced upper-case text.
std::string NewGuidText() {
  // Each thread seeds its own engine once; two 64-bit draws fill the 16 bytes, low byte first.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uint8_t b[16];
  for (int i = 0; i < 16; i += 8) {
    const std::uint64_t r = engine();
    for (int j = 0; j < 8; ++j) b[i + j] = static_cast<std::uint8_t>(r >> (8 * j));
  }
  // Sets the version nibble to 4 and the top two variant bits to binary 10, as a random GUID
  // requires.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens and 2 braces make 38 characters, plus the terminator.
  char text[39];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

// Pairs each format field with the definition at the same position, so `fields` needs at least
// FieldCount entries.
std::vector<TABSKeyFieldInfo> KeyFields(const TABSFieldDefs& fields,
                                        const TABSRecordFormat& format) {
  std::vector<TABSKeyFieldInfo> infos;
  for (int i = 0; i < format.FieldCount(); ++i) {
    const TABSRecordFormat::Field& field = format.FieldAt(i);
    infos.push_back({fields[static_cast<std::size_t>(i)].FName, field.baseType, field.memoryOffset,
                     field.memorySize});
  }
  return infos;
}

}  // namespace

// With no `taken` callback, the first drawn name is answered.
std::string NewTemporaryIndexName(const std::function<bool(const std::string&)>& taken) {
  std::string name;
  do {
    name = kTemporaryIndexPrefix + NewGuidText();
  } while (taken && taken(name));
  return name;
}

TABSTemporaryIndexTable TableAccessFor(TABSTableData& table) {
  TABSTemporaryIndexTable access;
  // Both callbacks capture `table` by reference, so the table must outlive the access.
  access.TableState = [&table] { return table.TableState(); };
  access.ForEachRecord = [&table](const auto& visit) {
    TABSTableCursor cursor;
    cursor.TableName = table.TableName();
    // The private cursor is closed on both the normal and the raising exit; the walk stops at the
    // first result other than grrOK.
    table.OpenTable(cursor);
    try {
      for (TABSGetRecordResult r = table.First(cursor); r == grrOK;
           r = table.GetRecordBuffer(cursor, grmNext)) {
        visit(cursor.CurrentRecordID, cursor.RecordBuffer.data());
      }
    } catch (...) {
      table.CloseTable(cursor);
      throw;
    }
    table.CloseTable(cursor);
  };
  return access;
}

TABSTemporaryIndex::TABSTemporaryIndex(TABSPageManager& pages, std::int32_t tableID,
                                       const TABSFieldDefs& fields, const TABSRecordFormat& format,
                                       std::vector<TABSIndexColumn> columns, int sessionID,
                                       TABSTemporaryIndexTable table, std::string name,
                                       std::int32_t indexID)
    : pages_(pages),
      store_(pages, sessionID, tableID),
      session_id_(sessionID),
      table_(std::move(table)) {
  index_def_.FName = std::move(name);
  index_def_.FObjectID = indexID;
  index_def_.FColumns = std::move(columns);
  std::vector<TABSKeyColumn> keyColumns;
  for (const TABSIndexColumn& column : index_def_.FColumns) {
    keyColumns.push_back(
        {column.FFieldName, column.FDescending, column.FCaseInsensitive, column.FMaxIndexedSize});
  }
  // `store_` is declared before `index_`, so it already exists when the tree is built over it.
  index_ = std::make_unique<TABSBTreeRecordIndex>(store_, keyColumns, KeyFields(fields, format));
  if (table_.ReadRecord) index_->KeyRef().SetRecordReader(table_.ReadRecord);
  // The root page from CreateIndex is kept in the definition, and the new tree is applied before
  // Rebuild fills it.
  index_def_.FRootPageNo = index_->CreateIndex();
  pages_.ApplyChanges(session_id_);
  Rebuild();
}

TABSTemporaryIndex::~TABSTemporaryIndex() {
  try {
    index_->DropIndex();
    pages_.ApplyChanges(session_id_);
  } catch (...) {
  }
}

// `stale_` stays true if anything below raises, so the next Synchronize tries again.
void TABSTemporaryIndex::Rebuild() {
  stale_ = true;
  index_->EmptyIndex();
  // The state is read before the records are walked, so a change made during the walk leaves the
  // index behind that state.
  table_state_ = table_.TableState();
  // Positions taken before the rebuild no longer stand anywhere.
  index_->SetIndexState(table_state_);
  table_.ForEachRecord([&](const TABSPageItemID& id, const std::uint8_t* record) {
    index_->InsertRecord(record, MakeRecordID(id.PageNo, id.ItemNo));
  });
  pages_.ApplyChanges(session_id_);
  stale_ = false;
}

bool TABSTemporaryIndex::Synchronize() {
  if (!stale_ && table_.TableState() == table_state_) return false;
  Rebuild();
  return true;
}

void TABSTemporaryIndex::FollowChange(std::int32_t stateBefore, std::int32_t stateAfter,
                                      const std::function<void(TABSBTreeRecordIndex&)>& change) {
  // Example: built at state 7, a change 7→8 is applied and the index becomes current at 8. If it
  // stands at 6, the change is skipped and Synchronize catches up later.
  if (stale_ || table_state_ != stateBefore) return;
  // Until the change is in, the tree is neither the old table nor the new one.
  stale_ = true;
  try {
    change(*index_);
    pages_.ApplyChanges(session_id_);
  } catch (...) {
    // The record change stands whatever happens here: the index is rebuilt when next used,
    // which reports a fault that lasts.
    try {
      // Pending tree changes are cancelled, and `stale_` stays true so that the next Synchronize
      // rebuilds.
      pages_.CancelChanges(session_id_);
    } catch (...) {
    }
    return;
  }
  table_state_ = stateAfter;
  index_->SetIndexState(table_state_);
  stale_ = false;
}

}  // namespace estampo
