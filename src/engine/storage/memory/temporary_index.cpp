/*
 * Builds and maintains a temporary B-tree index over one table's records, kept in a page store.
 * NewTemporaryIndexName picks a prefixed GUID name that the caller does not report as taken.
 * TableAccessFor wraps a table so the index can read the table's state and walk its records. The
 * index constructor creates the tree, applies its pages for its session and fills the tree through
 * Rebuild. Synchronize rebuilds only when the table's state differs from the state read at the
 * last rebuild, and the destructor drops the tree.
 */
#include "engine/storage/memory/temporary_index.h"

#include <cstdio>
#include <random>

namespace estampo {
namespace {

// A random (version 4) GUID in braced upper-case text.
std::string NewGuidText() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uint8_t b[16];
  // Two 64-bit draws fill the 16 bytes, each giving eight bytes from its lowest byte up.
  for (int i = 0; i < 16; i += 8) {
    const std::uint64_t r = engine();
    for (int j = 0; j < 8; ++j) b[i + j] = static_cast<std::uint8_t>(r >> (8 * j));
  }
  // Sets the version nibble and variant bits so the text has the standard random-GUID form.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  // Room for the 38 characters of braced text plus the terminator.
  char text[39];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

// Pairs each format field, by position, with the name of the definition at the same index, so
// `fields` needs at least FieldCount entries.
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

std::string NewTemporaryIndexName(const std::function<bool(const std::string&)>& taken) {
  std::string name;
  // Draws again while the predicate reports the name taken; a null predicate accepts the first
  // draw.
  do {
    name = kTemporaryIndexPrefix + NewGuidText();
  } while (taken && taken(name));
  return name;
}

TABSTemporaryIndexTable TableAccessFor(TABSTableData& table,
                                       std::function<std::int32_t()> tableState) {
  TABSTemporaryIndexTable access;
  access.TableState = std::move(tableState);
  // Captures the table by reference, so the access must not outlive it. Each walk opens a cursor
  // of its own, visits records from First while reads answer grrOK, and closes the cursor on
  // normal and exceptional exit alike.
  access.ForEachRecord = [&table](const auto& visit) {
    TABSTableCursor cursor;
    cursor.TableName = table.TableName();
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
                                       TABSTemporaryIndexTable table, std::string name)
    : FPages(pages),
      FStore(pages, sessionID, tableID),
      FSessionID(sessionID),
      FTable(std::move(table)) {
  FIndexDef.FName = std::move(name);
  FIndexDef.FColumns = std::move(columns);
  std::vector<TABSKeyColumn> keyColumns;
  for (const TABSIndexColumn& column : FIndexDef.FColumns) {
    keyColumns.push_back(
        {column.FFieldName, column.FDescending, column.FCaseInsensitive, column.FMaxIndexedSize});
  }
  FIndex = std::make_unique<TABSBTreeRecordIndex>(FStore, keyColumns, KeyFields(fields, format));
  // The key gets a record reader only when the table access supplies one.
  if (FTable.ReadRecord) FIndex->KeyRef().SetRecordReader(FTable.ReadRecord);
  // The root page number is kept in the definition, and the new tree's pages are applied to the
  // store at once.
  FIndexDef.FRootPageNo = FIndex->CreateIndex();
  FPages.ApplyChanges(FSessionID);
  // Construction therefore reads every record of the table.
  Rebuild();
}

TABSTemporaryIndex::~TABSTemporaryIndex() {
  // Dropping the tree and applying the change may throw; a destructor must not, so errors are
  // swallowed.
  try {
    FIndex->DropIndex();
    FPages.ApplyChanges(FSessionID);
  } catch (...) {
  }
}

void TABSTemporaryIndex::Rebuild() {
  FIndex->EmptyIndex();
  // The state is read before the walk, and it is the value Synchronize compares against later.
  FTableState = FTable.TableState();
  FTable.ForEachRecord([&](const TABSPageItemID& id, const std::uint8_t* record) {
    FIndex->InsertRecord(record, MakeRecordID(id.PageNo, id.ItemNo));
  });
  FPages.ApplyChanges(FSessionID);
}

bool TABSTemporaryIndex::Synchronize() {
  // Any change of state, not only an increase, causes a rebuild; the answer tells whether one
  // happened.
  if (FTable.TableState() == FTableState) return false;
  Rebuild();
  return true;
}

}  // namespace estampo
