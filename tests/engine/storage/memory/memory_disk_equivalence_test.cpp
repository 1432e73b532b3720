// A memory table and a disk table driven through the table-data interface by the same table of
// operations hold the same rows, in the same index order, with the same record counts and
// autoincrement values, whatever slots or pages each store chose for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/memory/store_database_data.h"
#include "engine/storage/page/temporary_page_manager.h"
#include "engine/storage/table/temporary_index.h"
#include "engine/storage/table_test_fixture.h"

namespace estampo {
namespace {

using testing::Bytes;

struct Op {
  enum Kind { Insert, Update, Delete } kind;
  std::int64_t recNo;  // Update, Delete: which record (in each table's own order, by key below)
  std::int32_t n;
  std::string text;  // "" stores a null
  std::string memo;
};

struct Row {
  std::int32_t id, n;
  std::string text, memo;
  auto operator<=>(const Row&) const = default;
};

// Matches the records whose S reads `text` exactly.
struct TextIs : TABSRecordCondition {
  TextIs(TABSTableData& table, std::string text) : table(table), text(std::move(text)) {}
  bool Matches(std::span<const std::uint8_t> record) override {
    const int s = table.FieldNo("S");
    return !TABSRecordFormat::IsNull(record, s) &&
           reinterpret_cast<const char*>(table.Format().ReadFieldData(record, s).data()) == text;
  }
  TABSTableData& table;
  std::string text;
};

class MemoryDiskEquivalenceTest : public testing::TableTest {
 protected:
  static TABSFieldDefs Fields() {
    return {MakeFieldDef("Id", aftAutoInc), MakeFieldDef("N", aftInteger),
            MakeFieldDef("S", aftString, 12), MakeFieldDef("M", aftMemo)};
  }
  static TABSIndexDefs Indexes() {
    TABSIndexDef byText;
    byText.FName = "ByText";
    byText.FColumns = {{"S", true, true, 0}, {"N", false, false, 0}};
    return {byText};
  }

  // Finds the record whose key N is the recNo-th smallest: record numbers differ between the
  // stores once slots are reused, keys do not.
  static void SeekNth(TABSTableData& table, TABSTableCursor& cursor, std::int64_t nth) {
    std::vector<std::int32_t> keys;
    for (auto r = table.First(cursor); r == grrOK; r = table.GetRecordBuffer(cursor, grmNext)) {
      keys.push_back(Value<std::int32_t>(table, cursor, "N"));
    }
    std::sort(keys.begin(), keys.end());
    const std::int32_t wanted = keys[static_cast<std::size_t>(nth - 1) % keys.size()];
    for (auto r = table.First(cursor); r == grrOK; r = table.GetRecordBuffer(cursor, grmNext)) {
      if (Value<std::int32_t>(table, cursor, "N") == wanted) return;
    }
  }
  template <class T>
  static T Value(TABSTableData& table, const TABSTableCursor& cursor, const std::string& field) {
    T value{};
    std::memcpy(&value,
                table.Format().ReadFieldData(cursor.RecordBuffer, table.FieldNo(field)).data(),
                sizeof(T));
    return value;
  }

  static void Apply(TABSTableData& table, TABSTableCursor& cursor, const Op& op) {
    const TABSRecordFormat& format = table.Format();
    auto fill = [&] {
      format.SetFieldValue(cursor.RecordBuffer, table.FieldNo("N"), Bytes(op.n));
      if (op.text.empty()) {
        format.ClearField(cursor.RecordBuffer, table.FieldNo("S"));
      } else {
        format.SetFieldValue(cursor.RecordBuffer, table.FieldNo("S"), Bytes(op.text));
      }
      table.SetBlobValue(cursor, table.FieldNo("M"), Bytes(op.memo));
    };
    switch (op.kind) {
      case Op::Insert:
        cursor.RecordBuffer = format.NewMemoryBuffer();
        fill();
        ASSERT_TRUE(table.InsertRecord(cursor));
        break;
      case Op::Update:
        SeekNth(table, cursor, op.recNo);
        fill();
        ASSERT_TRUE(table.UpdateRecord(cursor));
        break;
      case Op::Delete:
        SeekNth(table, cursor, op.recNo);
        ASSERT_TRUE(table.DeleteRecord(cursor));
        break;
    }
  }

  static std::vector<Row> Rows(TABSTableData& table, TABSTableCursor& cursor) {
    std::vector<Row> rows;
    for (auto r = table.First(cursor); r == grrOK; r = table.GetRecordBuffer(cursor, grmNext)) {
      const int s = table.FieldNo("S");
      const auto text = table.Format().ReadFieldData(cursor.RecordBuffer, s);
      const auto memo = table.GetBlobValue(cursor, table.FieldNo("M"));
      rows.push_back({Value<std::int32_t>(table, cursor, "Id"),
                      Value<std::int32_t>(table, cursor, "N"),
                      TABSRecordFormat::IsNull(cursor.RecordBuffer, s)
                          ? "<null>"
                          : std::string(reinterpret_cast<const char*>(text.data())),
                      std::string(memo.begin(), memo.end())});
    }
    return rows;
  }

  // The index's entries as the N of the records they name, in index order.
  static std::vector<std::vector<std::uint8_t>> IndexKeys(TABSTableData& table, int session) {
    std::vector<std::vector<std::uint8_t>> keys;
    table.ForEachIndex(session, [&](TABSBTreeRecordIndex& index) {
      TABSKeyPath path;
      for (bool ok = index.Tree().GetFirstPosition(path); ok; ok = index.Tree().Next(path)) {
        std::vector<std::uint8_t> key;
        index.Tree().ReadEntry(path, &key, nullptr);
        keys.push_back(key);
      }
    });
    return keys;
  }
};

TEST_F(MemoryDiskEquivalenceTest, SameOperationsGiveTheSameRows) {
  const std::string longMemo(3000, 'm');
  const std::vector<Op> ops = {
      {Op::Insert, 0, 10, "delta", "first"},
      {Op::Insert, 0, 20, "alpha", ""},
      {Op::Insert, 0, 30, "", "third"},
      {Op::Insert, 0, 40, "Alpha", longMemo},
      {Op::Update, 2, 21, "bravo", "changed"},
      {Op::Delete, 1, 0, "", ""},
      {Op::Insert, 0, 50, "echo", "fifth"},
      {Op::Update, 3, 41, "", ""},
      {Op::Delete, 4, 0, "", ""},
      {Op::Insert, 0, 60, "foxtrot", longMemo},
      {Op::Insert, 0, 70, "golf", "again"},
      {Op::Insert, 0, 80, "hotel", ""},
      {Op::Delete, 1, 0, "", ""},
      {Op::Delete, 1, 0, "", ""},
      {Op::Insert, 0, 90, "india", "last"},
  };
  Create("T", Fields(), Indexes());
  TABSTableCursor& disk = Open("T");
  TABSTableData& diskTable = Table();
  TABSMemoryDatabaseData store;
  TABSTableCursor memory;
  memory.TableName = "T";
  TABSStoreTableData& memoryTable = store.CreateTable(memory, Fields(), Indexes());
  memoryTable.OpenTable(memory);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE("operation " + std::to_string(i));
    Apply(diskTable, disk, ops[i]);
    Apply(memoryTable, memory, ops[i]);
    ASSERT_EQ(memoryTable.GetRecordCount(), diskTable.GetRecordCount());
    std::vector<Row> onDisk = Rows(diskTable, disk);
    std::vector<Row> inMemory = Rows(memoryTable, memory);
    std::sort(onDisk.begin(), onDisk.end());
    std::sort(inMemory.begin(), inMemory.end());
    ASSERT_EQ(inMemory, onDisk);
    // Keys differ in nothing but the record IDs they are tied to, so the orders agree.
    ASSERT_EQ(IndexKeys(memoryTable, 0), IndexKeys(diskTable, disk.SessionID));
  }
  EXPECT_EQ(memoryTable.LastAutoincValue(0, memory.SessionID),
            diskTable.LastAutoincValue(0, disk.SessionID));
  memoryTable.CloseTable(memory);
}

// A cursor ordered by an index steps, numbers, searches and deletes in that index's order on
// every store, however the store placed the records: these inserts come in an order unlike the
// index's, and the delete and insert make the stores reuse slots differently. The index is the
// table's own, or a temporary one on the same columns made before the changes, which it follows.
TEST_F(MemoryDiskEquivalenceTest, CursorsOrderedByAnIndexAgreeOnEveryStore) {
  const std::vector<Op> inserts = {
      {Op::Insert, 0, 5, "mike", ""},  {Op::Insert, 0, 3, "alpha", "x"},
      {Op::Insert, 0, 9, "Kilo", ""},  {Op::Insert, 0, 1, "", ""},
      {Op::Insert, 0, 7, "alpha", ""}, {Op::Insert, 0, 2, "zulu", ""},
  };
  const std::vector<Op> changes = {
      {Op::Delete, 2, 0, "", ""},  // the 2 (zulu)
      {Op::Insert, 0, 4, "bravo", ""},
      {Op::Update, 4, 6, "charlie", ""},  // the 5 (mike)
  };
  for (const bool temporaryIndex : {false, true}) {
    SCOPED_TRACE(temporaryIndex ? "temporary index" : "the table's index");
    const std::string name = temporaryIndex ? "Tmp" : "Own";
    Create(name, Fields(), Indexes());
    TABSTableCursor& disk = Open(name);
    TABSDiskTableData& diskTable = Table();
    TABSMemoryDatabaseData memoryStore;
    TABSTemporaryDatabaseData temporaryStore;
    TABSTableCursor memory, temporary;
    memory.TableName = temporary.TableName = name;
    TABSStoreTableData& memoryTable = memoryStore.CreateTable(memory, Fields(), Indexes());
    TABSStoreTableData& temporaryTable = temporaryStore.CreateTable(temporary, Fields(), Indexes());
    memoryTable.OpenTable(memory);
    temporaryTable.OpenTable(temporary);
    const std::vector<TABSIndexColumn> columns = Indexes()[0].FColumns;
    struct Store {
      const char* name;
      TABSTableData* table;
      TABSTableCursor* cursor;
      bool appendOnly;
      std::function<std::int32_t()> createTemporaryIndex;
    };
    const std::vector<Store> stores = {
        {"disk", &diskTable, &disk, false,
         [&] { return diskTable.CreateTemporaryIndex(disk, columns); }},
        {"memory", &memoryTable, &memory, false,
         [&] { return memoryTable.CreateTemporaryIndex(memory, columns); }},
        {"temporary", &temporaryTable, &temporary, true,
         [&] { return temporaryTable.CreateTemporaryIndex(temporary, columns); }}};
    for (const Store& store : stores) {
      SCOPED_TRACE(store.name);
      TABSTableData& table = *store.table;
      TABSTableCursor& cursor = *store.cursor;
      for (const Op& op : inserts) Apply(table, cursor, op);
      cursor.IndexID =
          temporaryIndex ? store.createTemporaryIndex() : table.Metadata().FIndexDefs[0].FObjectID;
      if (temporaryIndex) EXPECT_GE(cursor.IndexID, kFirstTemporaryIndexID);
      if (!store.appendOnly) {
        for (const Op& op : changes) Apply(table, cursor, op);
      }
      // S descending ignoring case (so null last), then N ascending.
      const std::vector<std::int32_t> expected = store.appendOnly
                                                     ? std::vector<std::int32_t>{2, 5, 9, 3, 7, 1}
                                                     : std::vector<std::int32_t>{9, 6, 4, 3, 7, 1};
      std::vector<std::int32_t> forward, backward;
      for (auto r = table.First(cursor); r == grrOK; r = table.GetRecordBuffer(cursor, grmNext)) {
        forward.push_back(Value<std::int32_t>(table, cursor, "N"));
      }
      EXPECT_TRUE(cursor.Eof);
      for (auto r = table.Last(cursor); r == grrOK; r = table.GetRecordBuffer(cursor, grmPrior)) {
        backward.insert(backward.begin(), Value<std::int32_t>(table, cursor, "N"));
      }
      EXPECT_TRUE(cursor.Bof);
      EXPECT_EQ(forward, expected);
      EXPECT_EQ(backward, expected);
      for (std::int64_t recNo = 1; recNo <= static_cast<std::int64_t>(expected.size()); ++recNo) {
        ASSERT_TRUE(table.SetRecNo(cursor, recNo));
        EXPECT_EQ(Value<std::int32_t>(table, cursor, "N"), expected[recNo - 1]) << recNo;
        EXPECT_EQ(table.GetRecNo(cursor), recNo);
      }
      EXPECT_FALSE(table.SetRecNo(cursor, 7));

      struct Search {
        const char* text;
        TABSSearchCondition condition;
        std::int32_t found;  // 0: none, the cursor stays
      };
      // Conditions hold in the index's order: past "alpha" in a descending column comes null.
      const std::vector<Search> searches = {{"ALPHA", scEqual, 3},
                                            {"kilo", scEqual, 9},
                                            {"alpha", scGreater, 1},
                                            {"c", scGreaterEqual, store.appendOnly ? 3 : 4},
                                            {"delta", scEqual, 0}};
      for (const Search& search : searches) {
        SCOPED_TRACE(search.text);
        ASSERT_TRUE(table.SetRecNo(cursor, 1));
        TABSByteBuffer key = table.Format().NewMemoryBuffer();
        table.Format().SetFieldValue(key, table.FieldNo("S"), Bytes(search.text));
        EXPECT_EQ(table.FindKey(cursor, key, 1, search.condition), search.found != 0);
        EXPECT_EQ(Value<std::int32_t>(table, cursor, "N"),
                  search.found ? search.found : expected[0]);
      }
      // Locate walks in the index's order: the first "alpha" there is the 3.
      TextIs alpha(table, "alpha");
      ASSERT_TRUE(table.Locate(cursor, &alpha));
      EXPECT_EQ(Value<std::int32_t>(table, cursor, "N"), 3);
      if (store.appendOnly) continue;
      // A delete shows the next record in the index's order, or the previous one at the end.
      ASSERT_TRUE(table.SetRecNo(cursor, 3));
      ASSERT_TRUE(table.DeleteRecord(cursor));
      EXPECT_EQ(Value<std::int32_t>(table, cursor, "N"), 3);
      ASSERT_EQ(table.Last(cursor), grrOK);
      ASSERT_TRUE(table.DeleteRecord(cursor));
      EXPECT_EQ(Value<std::int32_t>(table, cursor, "N"), 7);
      EXPECT_EQ(table.GetRecNo(cursor), 4);
    }
    memoryTable.CloseTable(memory);
    temporaryTable.CloseTable(temporary);
  }
}

// Clearing a blob field and renaming a field work alike on both stores: the cleared value is gone
// once posted, and a renamed field keeps its values, its index and its place.
TEST_F(MemoryDiskEquivalenceTest, ClearedBlobsAndRenamedFieldsAgreeOnBothStores) {
  Create("T", Fields(), Indexes());
  TABSTableCursor& disk = Open("T");
  TABSMemoryDatabaseData store;
  TABSTableCursor memory;
  memory.TableName = "T";
  TABSStoreTableData& memoryTable = store.CreateTable(memory, Fields(), Indexes());
  memoryTable.OpenTable(memory);
  for (auto [table, cursor] :
       {std::pair<TABSTableData*, TABSTableCursor*>{&Table(), &disk}, {&memoryTable, &memory}}) {
    const int memo = table->FieldNo("M");
    Apply(*table, *cursor, {Op::Insert, 0, 1, "one", "kept until cleared"});
    ASSERT_EQ(table->First(*cursor), grrOK);
    table->ClearBLOBFieldInRecordBuffer(*cursor, memo);
    EXPECT_TRUE(table->GetBlobValue(*cursor, memo).empty());
    ASSERT_TRUE(table->UpdateRecord(*cursor));
    ASSERT_EQ(table->First(*cursor), grrOK);
    EXPECT_TRUE(TABSRecordFormat::IsNull(cursor->RecordBuffer, memo));
    EXPECT_TRUE(table->GetBlobValue(*cursor, memo).empty());

    const int s = table->FieldNo("S");
    table->RenameField("s", "Label");
    EXPECT_EQ(table->FieldNo("LABEL"), s);
    EXPECT_EQ(table->FieldNo("S"), -1);
    EXPECT_EQ(table->Metadata().FIndexDefs[0].FColumns[0].FFieldName, "Label");
    const std::vector<std::tuple<std::string, std::string, int>> refused = {{"Missing", "X", 30402},
                                                                            {"Label", "n", 30403}};
    for (const auto& [from, to, code] : refused) {
      EXPECT_EQ(testing::ErrorOf([&] { table->RenameField(from, to); }).first, code) << from;
    }
    // The index still orders by the renamed column.
    cursor->RecordBuffer = table->Format().NewMemoryBuffer();
    table->Format().SetFieldValue(cursor->RecordBuffer, table->FieldNo("N"), Bytes(2));
    table->Format().SetFieldValue(cursor->RecordBuffer, s, Bytes("two"));
    ASSERT_TRUE(table->InsertRecord(*cursor));
    cursor->IndexID = table->Metadata().FIndexDefs[0].FObjectID;
    ASSERT_EQ(table->First(*cursor), grrOK);
    EXPECT_EQ(Value<std::int32_t>(*table, *cursor, "N"), 2);  // "two" before "one" descending
  }
  memoryTable.CloseTable(memory);
}

// A memory table is renamed only while no other cursor has it open, and not to a name its store
// already holds.
TEST(MemoryTableRenameTest, RefusedWhileOpenElsewhereOrTaken) {
  TABSMemoryDatabaseData store;
  TABSTableCursor own, other;
  own.TableName = "Orders";
  other.TableName = "Other";
  const TABSFieldDefs fields = {MakeFieldDef("N", aftInteger)};
  TABSStoreTableData& table = store.CreateTable(own, fields);
  store.CreateTable(other, fields);
  table.OpenTable(own);
  TABSTableCursor second;
  table.OpenTable(second);
  EXPECT_EQ(testing::ErrorOf([&] { table.RenameTable("Renamed", &own); }).first, 10150);
  table.CloseTable(second);
  EXPECT_EQ(testing::ErrorOf([&] { table.RenameTable("OTHER", &own); }).first, 30395);
  EXPECT_EQ(table.TableName(), "Orders");
  table.RenameTable("Renamed", &own);
  EXPECT_EQ(store.FindTableData("renamed"), &table);
  EXPECT_EQ(store.FindTableData("Orders"), nullptr);
  EXPECT_EQ(own.TableName, "Renamed");
  table.CloseTable(own);
}

// Blob streams behave alike on both stores: what is written reaches the record when posted, and
// a stream only read from changes nothing.
TEST_F(MemoryDiskEquivalenceTest, BlobStreamsWorkAlikeOnBothStores) {
  Create("T", Fields());
  TABSTableCursor& disk = Open("T");
  TABSMemoryDatabaseData store;
  TABSTableCursor memory;
  memory.TableName = "T";
  TABSStoreTableData& memoryTable = store.CreateTable(memory, Fields());
  memoryTable.OpenTable(memory);
  const std::string first(70000, 'a'), second = "tail";
  for (auto [table, cursor] :
       {std::pair<TABSTableData*, TABSTableCursor*>{&Table(), &disk}, {&memoryTable, &memory}}) {
    const int memo = table->FieldNo("M");
    cursor->RecordBuffer = table->Format().NewMemoryBuffer();
    table->Format().SetFieldValue(cursor->RecordBuffer, table->FieldNo("N"), Bytes(1));
    {
      auto stream = table->InternalCreateBlobStream(*cursor, true, memo, bomWrite);
      stream->Write(first.data(), static_cast<std::int64_t>(first.size()));
      stream->Write(second.data(), static_cast<std::int64_t>(second.size()));
      table->WriteBLOBFieldToRecordBuffer(*cursor, memo, *stream);
    }
    ASSERT_TRUE(table->InsertRecord(*cursor));
    ASSERT_EQ(table->First(*cursor), grrOK);
    {
      auto stream = table->InternalCreateBlobStream(*cursor, false, memo, bomRead);
      std::string back(static_cast<std::size_t>(stream->Size()), '\0');
      stream->Read(back.data(), stream->Size());
      EXPECT_EQ(back, first + second);
      table->WriteBLOBFieldToRecordBuffer(*cursor, memo, *stream);  // not written: no change
    }
    ASSERT_TRUE(table->UpdateRecord(*cursor));
    ASSERT_EQ(table->First(*cursor), grrOK);
    EXPECT_EQ(table->GetBlobValue(*cursor, memo).size(), first.size() + second.size());
  }
  memoryTable.CloseTable(memory);
}

// A temporary index over a disk table keeps its pages in a temporary page store and follows the
// table's changes on its next synchronisation.
TEST_F(MemoryDiskEquivalenceTest, TemporaryIndexOverADiskTableFollowsItsChanges) {
  Create("T", Fields());
  TABSTableCursor& cursor = Open("T");
  TABSTableData& table = Table();
  for (const Op& op : {Op{Op::Insert, 0, 5, "e", ""}, Op{Op::Insert, 0, 2, "b", ""},
                       Op{Op::Insert, 0, 8, "h", ""}}) {
    Apply(table, cursor, op);
  }
  TABSTemporaryPageManager pages(false, 0);  // every index page in the temporary file
  TABSTemporaryIndex index(pages, Table().TableID(), table.Metadata().FFieldDefs, table.Format(),
                           {{"N", true, false, 0}}, cursor.SessionID, TableAccessFor(table),
                           NewTemporaryIndexName(nullptr), kFirstTemporaryIndexID);
  auto order = [&] {
    std::vector<std::vector<std::uint8_t>> keys;
    TABSKeyPath path;
    for (bool ok = index.Index().Tree().GetFirstPosition(path); ok;
         ok = index.Index().Tree().Next(path)) {
      std::vector<std::uint8_t> key;
      index.Index().Tree().ReadEntry(path, &key, nullptr);
      keys.push_back({key.begin() + 1, key.end()});  // the value after the null flag
    }
    return keys;
  };
  EXPECT_EQ(order(), (std::vector<std::vector<std::uint8_t>>{Bytes(8), Bytes(5), Bytes(2)}));
  EXPECT_FALSE(index.Synchronize());
  Apply(table, cursor, {Op::Insert, 0, 6, "f", ""});
  Apply(table, cursor, {Op::Delete, 3, 0, "", ""});   // the 6 itself: third smallest
  Apply(table, cursor, {Op::Update, 1, 9, "i", ""});  // the 2 becomes 9
  EXPECT_TRUE(index.Synchronize());
  EXPECT_EQ(order(), (std::vector<std::vector<std::uint8_t>>{Bytes(9), Bytes(8), Bytes(5)}));
  EXPECT_TRUE(pages.HasTempFile());
}

}  // namespace
}  // namespace estampo
