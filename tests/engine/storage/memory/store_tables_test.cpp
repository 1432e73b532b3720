/*
 * Tests table data kept in a memory database and in a temporary database, each built fresh for
 * every test. The fixture creates tables through a cursor that carries their name, opens cursors
 * that it owns and closes any left open in TearDown, and reads and writes fields in a cursor's
 * record buffer through the table's record format. The tests cover case-insensitive lookup and
 * object numbering, cursors sharing a memory table, constraints and autoincrement, append-only
 * temporary tables, spilling to temporary files, blob storage measured through the memory manager,
 * and temporary indexes that are synchronized or rebuilt after changes and rollbacks. Failures are
 * checked by the engine code each one raises.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/memory/memory_table_data.h"
#include "engine/storage/memory/store_database_data.h"
#include "engine/storage/memory/temporary_table_data.h"
#include "engine/storage/plain_bytes.h"
#include "engine/storage/stream/memory_manager.h"
#include "engine/storage/stream/temp_files.h"
#include "engine/storage/table/temporary_index.h"

namespace estampo {
namespace {

// Returns the first part of what testing::ErrorOf reports for the action, which the tests compare
// against engine error codes.
int CodeOf(const std::function<void()>& action) { return testing::ErrorOf(action).first; }

// Bytes of the text without a terminating zero.
std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// Copies the value's bytes in host order, the same form Int reads back with memcpy.
template <class T>
std::vector<std::uint8_t> Bytes(T value) {
  std::vector<std::uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// Builds a one-column index definition. The column entry holds the field name, the descending
// flag, and then false and 0.
TABSIndexDef IndexOn(const std::string& name, const std::string& field, bool unique = false,
                     bool descending = false) {
  TABSIndexDef index;
  index.FName = name;
  index.FUnique = unique;
  index.FColumns.push_back({field, descending, false, 0});
  return index;
}

// A store of each kind of its own (not the process-wide ones), cursors that close themselves,
// and helpers on a table's record buffer.
class StoreTableTest : public ::testing::Test {
 protected:
  // The table name and DisableTempFiles travel on the cursor, and CreateTable takes the field,
  // index and constraint definitions by value.
  TABSStoreTableData& Create(TABSStoreDatabaseData& store, const std::string& name,
                             TABSFieldDefs fields, TABSIndexDefs indexes = {},
                             TABSConstraintDefs constraints = {}, bool disableTempFiles = false) {
    TABSTableCursor cursor;
    cursor.TableName = name;
    cursor.DisableTempFiles = disableTempFiles;
    return store.CreateTable(cursor, std::move(fields), std::move(indexes), std::move(constraints));
  }
  // Each cursor lives in its own heap object, so a returned reference stays valid as cursors_
  // grows. Recording the table and cursor pair lets TearDown close whatever a test leaves open.
  TABSTableCursor& Open(TABSTableData& table) {
    auto& cursor = *cursors_.emplace_back(std::make_unique<TABSTableCursor>());
    cursor.TableName = table.TableName();
    table.OpenTable(cursor);
    opened_.emplace_back(&table, &cursor);
    return cursor;
  }
  // Dropping the pair stops TearDown from closing this cursor a second time.
  void Close(TABSTableData& table, TABSTableCursor& cursor) {
    table.CloseTable(cursor);
    std::erase(opened_, std::make_pair(&table, &cursor));
  }
  void TearDown() override {
    for (auto [table, cursor] : opened_) table->CloseTable(*cursor);
  }

  static void Set(TABSTableData& table, TABSTableCursor& cursor, const std::string& field,
                  const std::vector<std::uint8_t>& value) {
    table.Format().SetFieldValue(cursor.RecordBuffer, table.FieldNo(field), value);
  }
  static std::int32_t Int(TABSTableData& table, const TABSTableCursor& cursor,
                          const std::string& field) {
    std::int32_t value = 0;
    std::memcpy(&value,
                table.Format().ReadFieldData(cursor.RecordBuffer, table.FieldNo(field)).data(),
                sizeof value);
    return value;
  }
  static std::string Str(TABSTableData& table, const TABSTableCursor& cursor,
                         const std::string& field) {
    // Returns "<null>" for a null field; otherwise it reads the field data as a zero-terminated
    // string.
    if (TABSRecordFormat::IsNull(cursor.RecordBuffer, table.FieldNo(field))) return "<null>";
    const auto data = table.Format().ReadFieldData(cursor.RecordBuffer, table.FieldNo(field));
    return std::string(reinterpret_cast<const char*>(data.data()));
  }
  static void Insert(TABSTableData& table, TABSTableCursor& cursor, std::int32_t n,
                     const std::string& text) {
    // Each insert starts from a new buffer, so no field of the previous record carries over. An
    // ASSERT in this void helper ends only the helper, not the calling test.
    cursor.RecordBuffer = table.Format().NewMemoryBuffer();
    Set(table, cursor, "N", Bytes(n));
    Set(table, cursor, "S", Text(text));
    ASSERT_TRUE(table.InsertRecord(cursor));
  }
  static std::vector<std::int32_t> Column(TABSTableData& table, TABSTableCursor& cursor,
                                          const std::string& field = "N") {
    std::vector<std::int32_t> values;
    // First moves to the first record, and grmNext keeps stepping until the result is anything but
    // grrOK.
    for (auto r = table.First(cursor); r == grrOK; r = table.GetRecordBuffer(cursor, grmNext)) {
      values.push_back(Int(table, cursor, field));
    }
    return values;
  }

  TABSMemoryDatabaseData memory_;
  TABSTemporaryDatabaseData temporary_;
  std::vector<std::unique_ptr<TABSTableCursor>> cursors_;
  std::vector<std::pair<TABSTableData*, TABSTableCursor*>> opened_;
};

// N is an integer and S a string of width 20; they are fields 0 and 1.
TABSFieldDefs NumberAndText() {
  return {MakeFieldDef("N", aftInteger), MakeFieldDef("S", aftString, 20)};
}

// A lookup in upper case finds "Items", while the list keeps the name as created. The table is
// object 1 and its second field object 3. Creating "items" again fails because names are compared
// without case.
TEST_F(StoreTableTest, StoresFindTablesIgnoringCaseAndNumberObjectsFromOne) {
  TABSStoreTableData& table = Create(memory_, "Items", NumberAndText());
  EXPECT_EQ(memory_.FindTableData("ITEMS"), &table);
  EXPECT_EQ(memory_.GetTablesList(), std::vector<std::string>{"Items"});
  EXPECT_EQ(table.TableID(), 1);
  EXPECT_EQ(table.Metadata().FFieldDefs[1].FObjectID, 3);
  // The first session connected to this store gets 0.
  EXPECT_EQ(memory_.ConnectSession(), 0);
  EXPECT_EQ(CodeOf([&] { Create(memory_, "items", NumberAndText()); }), 30395);
  // A table that fails to build is not kept; each store raises its own code.
  struct Case {
    TABSStoreDatabaseData* store;
    TABSFieldDefs fields;
    TABSConstraintDefs constraints;
    int code;
  };
  TABSConstraintDef foreignKey;
  foreignKey.FConstraintType = ctFK;
  // The cases are a table with no fields and a table with a foreign key constraint, each tried in
  // both stores, and each store raises its own code.
  const Case cases[] = {
      {&memory_, {}, {}, 10025},
      {&temporary_, {}, {}, 10132},
      {&memory_, NumberAndText(), {foreignKey}, 30040},
      {&temporary_, NumberAndText(), {foreignKey}, 30058},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeOf([&] { Create(*c.store, "Bad", c.fields, {}, c.constraints); }), c.code);
    // A failed create leaves no table named "Bad" in the store.
    EXPECT_EQ(c.store->FindTableData("Bad"), nullptr);
  }
}

// Records N = 0, 1, 2 are record numbers 1 to 3, and both cursors move to number 2, which is N =
// 1. The writer then deletes it: the reader's current record is gone, and the writer moves on to N
// = 2, which is now record number 2.
TEST_F(StoreTableTest, MemoryTableIsSharedByItsCursorsAndKeepsItsRecordNumbers) {
  TABSStoreTableData& table = Create(memory_, "T", NumberAndText());
  TABSTableCursor& writer = Open(table);
  TABSTableCursor& reader = Open(table);
  for (int i = 0; i < 3; ++i) Insert(table, writer, i, "r" + std::to_string(i));
  EXPECT_EQ(Column(table, reader), (std::vector<std::int32_t>{0, 1, 2}));
  ASSERT_TRUE(table.SetRecNo(writer, 2));
  ASSERT_TRUE(table.SetRecNo(reader, 2));
  ASSERT_TRUE(table.DeleteRecord(writer));
  EXPECT_EQ(table.GetRecordBuffer(reader, grmCurrent), grrError);  // its record is gone
  EXPECT_EQ(Int(table, reader, "N"), 1);                           // and its buffer kept
  EXPECT_EQ(Int(table, writer, "N"), 2);                           // moved to the next record
  EXPECT_EQ(table.GetRecNo(writer), 2);
  ASSERT_TRUE(table.SetRecNo(reader, 2));
  EXPECT_EQ(Int(table, reader, "N"), 2);
  Set(table, reader, "S", Text("changed"));
  ASSERT_TRUE(table.UpdateRecord(reader));
  // The writer sees the reader's update when it reads its current record again.
  ASSERT_EQ(table.GetRecordBuffer(writer, grmCurrent), grrOK);
  EXPECT_EQ(Str(table, writer, "S"), "changed");
  ASSERT_TRUE(table.DeleteRecord(writer));  // the last record: moves back
  EXPECT_EQ(Int(table, writer, "N"), 0);
  ASSERT_TRUE(table.DeleteRecord(writer));  // none left
  EXPECT_TRUE(writer.Bof && writer.Eof);
  EXPECT_EQ(table.GetRecordCount(), 0);
  // With no records left, the reader's current read reports EOF instead of an error.
  EXPECT_EQ(table.GetRecordBuffer(reader, grmCurrent), grrEOF);
  Insert(table, writer, 9, "z");  // an emptied table starts again at slot 0
  EXPECT_EQ(writer.CurrentRecordID.PageNo, 0);
}

// While a cursor is open, DeleteTable raises 20017 with the quoted message and the table stays in
// the store. After Close, the same call removes the table.
TEST_F(StoreTableTest, DeletingATableWithOpenCursorsFailsAndKeepsIt) {
  TABSStoreTableData& table = Create(memory_, "T", NumberAndText());
  TABSTableCursor& cursor = Open(table);
  Insert(table, cursor, 1, "a");
  try {
    table.DeleteTable(false);
    // Reaching this line means no exception was thrown.
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 20017);
    EXPECT_NE(
        std::string(e.what()).find("Cannot delete table 'T'. Table is open by another dataset"),
        std::string::npos);
  }
  EXPECT_EQ(memory_.FindTableData("T"), &table);
  EXPECT_EQ(Column(table, cursor), std::vector<std::int32_t>{1});
  Close(table, cursor);
  table.DeleteTable(false);
  EXPECT_EQ(memory_.FindTableData("T"), nullptr);
}

// Inserts are checked against the unique index ByS on S and the not-null rule on N, and Id takes
// the next autoincrement value for each record that is accepted.
TEST_F(StoreTableTest, ConstraintsAndAutoincrementWorkAsOnDisk) {
  TABSFieldDefs fields = NumberAndText();
  fields.push_back(MakeFieldDef("Id", aftAutoInc));
  TABSConstraintDef unique;
  unique.FConstraintType = ctUnique;
  unique.FIndexName = "ByS";
  TABSConstraintDef notNull;
  notNull.FConstraintType = ctNotNull;
  notNull.FColumnName = "N";
  TABSStoreTableData& table =
      Create(memory_, "T", fields, {IndexOn("ByS", "S", true)}, {unique, notNull});
  TABSTableCursor& cursor = Open(table);
  Insert(table, cursor, 1, "a");
  Insert(table, cursor, 2, "b");
  EXPECT_EQ(Int(table, cursor, "Id"), 2);
  // LastAutoincValue is asked with Id's field number, 2, and the cursor's session.
  EXPECT_EQ(table.LastAutoincValue(2, cursor.SessionID), 2);
  cursor.RecordBuffer = table.Format().NewMemoryBuffer();
  Set(table, cursor, "N", Bytes(3));
  Set(table, cursor, "S", Text("a"));
  // A second "a" in S breaks the unique index.
  EXPECT_EQ(CodeOf([&] { table.InsertRecord(cursor); }), 30414);
  cursor.RecordBuffer = table.Format().NewMemoryBuffer();
  Set(table, cursor, "S", Text("c"));
  // With N never set, the record breaks the not-null constraint and raises a different code.
  EXPECT_EQ(CodeOf([&] { table.InsertRecord(cursor); }), 30410);
  EXPECT_EQ(table.GetRecordCount(), 2);
  Insert(table, cursor, 3, "c");
  EXPECT_EQ(Int(table, cursor, "Id"), 3);  // the refused inserts took no value
  // The unique index lets a record keep its own key on update.
  ASSERT_TRUE(table.SetRecNo(cursor, 1));
  // Record 1 keeps S = "a", its own key, so the update passes. Setting S to "b" then collides with
  // record 2.
  Set(table, cursor, "N", Bytes(10));
  EXPECT_TRUE(table.UpdateRecord(cursor));
  Set(table, cursor, "S", Text("b"));
  EXPECT_EQ(CodeOf([&] { table.UpdateRecord(cursor); }), 30414);
}

// A temporary table gives slots in insert order, and update and delete return false instead of
// raising. After EmptyTable it takes records again from empty.
TEST_F(StoreTableTest, TemporaryTableAppendsOnly) {
  TABSStoreTableData& table = Create(temporary_, "TEMPORARY_TABLE_x", NumberAndText());
  TABSTableCursor& cursor = Open(table);
  for (int i = 0; i < 3; ++i) Insert(table, cursor, i, "t");
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 2);
  EXPECT_FALSE(table.UpdateRecord(cursor));
  EXPECT_FALSE(table.DeleteRecord(cursor));
  for (std::int64_t recNo : {1, 3}) {
    ASSERT_TRUE(table.SetRecNo(cursor, recNo));
    // The records were inserted with N = 0, 1, 2, so record number n holds N = n - 1.
    EXPECT_EQ(Int(table, cursor, "N"), recNo - 1);
    EXPECT_EQ(table.GetRecNo(cursor), recNo);
  }
  table.EmptyTable(cursor);
  EXPECT_EQ(table.GetRecordCount(), 0);
  Insert(table, cursor, 7, "again");
  EXPECT_EQ(Column(table, cursor), std::vector<std::int32_t>{7});
}

TEST_F(StoreTableTest, TemporaryTableBeyondItsMemoryShareSpillsToFilesThatVanishWhenClosed) {
  testing::PrivateTempFolder folder;
  // The store's limits are lowered before the table is created, so 2000 records and their index
  // cannot all stay in memory.
  temporary_.SetMemoryLimits(40, 1);
  TABSStoreTableData& table =
      Create(temporary_, "Big", NumberAndText(), {IndexOn("ByS", "S", false, true)});
  {
    TABSTableCursor& cursor = Open(table);
    // The S values run from "v100000" to "v101999", all seven characters long, so their text order
    // matches the insert order.
    for (int i = 0; i < 2000; ++i) Insert(table, cursor, i, "v" + std::to_string(100000 + i));
    // One file for the records past the cache, one for the index pages past the first.
    EXPECT_EQ(testing::OpenTempFiles(folder.Path()), 2);
    std::vector<std::int32_t> expected(2000);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(Column(table, cursor), expected);
    // The index holds all 2000 entries and passes its integrity check.
    table.ForEachIndex(0, [&](TABSBTreeRecordIndex& index) {
      EXPECT_EQ(index.Tree().EntryCount(), 2000);
      index.Tree().CheckIntegrity();
      // Descending on S: the first entry belongs to the last record.
      const TABSRecordID first = index.GetRecordIDByRecNo(1);
      // In the descending index, record number 1 is slot 1999, the record with the greatest S.
      EXPECT_EQ(DecodePageItemID(first.data()).PageNo, 1999);
    });
    Close(table, cursor);
  }
  // Deleting the table closes both files.
  table.DeleteTable(false);
  EXPECT_EQ(testing::OpenTempFiles(folder.Path()), 0);
}

// A 5000-byte memo raises the memory manager's total by 12 + 5000 bytes. A second record holding
// the same value doubles that, and deleting either record frees one share. Setting an empty value
// frees the block and stores null.
TEST_F(StoreTableTest, MemoryBlobValuesOwnOneBlockEachAndEmptyMeansNull) {
  TABSFieldDefs fields = NumberAndText();
  fields.push_back(MakeFieldDef("M", aftMemo));
  TABSStoreTableData& table = Create(memory_, "T", fields);
  TABSTableCursor& cursor = Open(table);
  const int memo = table.FieldNo("M");
  // A delete first, so that the table's scratch record exists before anything is measured.
  Insert(table, cursor, 2, "b");
  ASSERT_TRUE(table.DeleteRecord(cursor));
  Insert(table, cursor, 1, "a");
  TABSMemoryManager& mm = MemoryManager();
  const std::int64_t base = mm.TotalMemAllocated();
  const std::vector<std::uint8_t> value(5000, 'x');

  table.SetBlobValue(cursor, memo, value);
  ASSERT_TRUE(table.UpdateRecord(cursor));
  // Posting the value adds 12 + 5000 bytes on top of base.
  EXPECT_EQ(mm.TotalMemAllocated(), base + 12 + 5000);
  // A record inserted from this buffer gets a copy of its own, so deleting one keeps the other.
  ASSERT_TRUE(table.InsertRecord(cursor));
  EXPECT_EQ(mm.TotalMemAllocated(), base + 2 * (12 + 5000));
  ASSERT_TRUE(table.DeleteRecord(cursor));
  EXPECT_EQ(mm.TotalMemAllocated(), base + 12 + 5000);
  ASSERT_TRUE(table.SetRecNo(cursor, 1));
  EXPECT_EQ(testing::PlainBytes(table.GetBlobValue(cursor, memo)), value);

  table.SetBlobValue(cursor, memo, {});
  ASSERT_TRUE(table.UpdateRecord(cursor));
  EXPECT_TRUE(TABSRecordFormat::IsNull(cursor.RecordBuffer, memo));
  EXPECT_EQ(mm.TotalMemAllocated(), base);
  // Starts at 1, so the check passes only if the field's first 8 bytes really are zero.
  std::uint64_t reference = 1;
  std::memcpy(&reference, table.Format().ReadFieldData(cursor.RecordBuffer, memo).data(), 8);
  EXPECT_EQ(reference, 0u);

  // A value set but never posted is dropped when the cursor moves on.
  table.SetBlobValue(cursor, memo, value);
  ASSERT_EQ(table.First(cursor), grrOK);
  // The blob set but never posted is gone after First.
  EXPECT_TRUE(table.GetBlobValue(cursor, memo).empty());
  table.SetBlobValue(cursor, memo, value);
  ASSERT_TRUE(table.UpdateRecord(cursor));
  table.EmptyTable(cursor);
  // The total ends below base, not at it, because base was measured with one record already
  // stored.
  EXPECT_LT(mm.TotalMemAllocated(), base);  // the blob and the record slots are gone
}

// For each setting of DisableTempFiles, three zlib-compressed memo values of 2500 to 2502 bytes
// are inserted, read back in order, and then the table is emptied. The second round repeats this
// with other letters, checking blobs stored after an EmptyTable.
TEST_F(StoreTableTest, EmptiedTemporaryTableTakesNewBlobValues) {
  TABSFieldDefs fields = NumberAndText();
  TABSFieldDef memo = MakeFieldDef("M", aftMemo);
  memo.FBLOBCompressionAlgorithm = acaZLIB;
  memo.FBLOBCompressionMode = 1;
  memo.FBLOBBlockSize = 1000;
  fields.push_back(memo);
  for (bool disabled : {false, true}) {
    SCOPED_TRACE(disabled);
    TABSStoreTableData& table = Create(temporary_, disabled ? "A" : "B", fields, {}, {}, disabled);
    TABSTableCursor& cursor = Open(table);
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < 3; ++i) {
        cursor.RecordBuffer = table.Format().NewMemoryBuffer();
        Set(table, cursor, "N", Bytes(i));
        // Field 2 is M. Round 0 writes 'a', 'b', 'c' and round 1 writes 'b', 'c', 'd'.
        table.SetBlobValue(cursor, 2, Text(std::string(2500 + i, char('a' + round + i))));
        ASSERT_TRUE(table.InsertRecord(cursor));
      }
      int i = 0;
      for (auto r = table.First(cursor); r == grrOK;
           r = table.GetRecordBuffer(cursor, grmNext), ++i) {
        EXPECT_EQ(testing::PlainBytes(table.GetBlobValue(cursor, 2)),
                  Text(std::string(2500 + i, char('a' + round + i))));
      }
      EXPECT_EQ(i, 3);
      table.EmptyTable(cursor);
    }
  }
}

// Builds a temporary index on N over a memory table. Its keys come back sorted, Synchronize
// returns false while nothing has changed, and after an insert and a delete it returns true and
// reflects both.
TEST_F(StoreTableTest, TemporaryIndexFollowsTheTableState) {
  TABSStoreTableData& table = Create(memory_, "T", NumberAndText());
  TABSTableCursor& cursor = Open(table);
  for (int i : {5, 3, 9}) Insert(table, cursor, i, "s" + std::to_string(i));
  auto access = TableAccessFor(table);
  TABSTemporaryIndex index(table.PageManager(), table.TableID(), table.Metadata().FFieldDefs,
                           table.Format(), {{"N", false, false, 0}}, 0, access,
                           NewTemporaryIndexName(nullptr), kFirstTemporaryIndexID);
  EXPECT_EQ(index.Definition().FName.rfind("TEMPORARY_INDEX_{", 0), 0u);
  EXPECT_EQ(index.Definition().FName.size(), 16u + 38u);
  EXPECT_FALSE(index.Definition().FUnique);
  // Reads the keys by walking record numbers 1 to EntryCount through the index, reading each
  // record through the record manager and taking field 0, N.
  auto keys = [&] {
    std::vector<std::int32_t> values;
    for (std::int64_t n = 1; n <= index.Index().Tree().EntryCount(); ++n) {
      const TABSPageItemID id = DecodePageItemID(index.Index().GetRecordIDByRecNo(n).data());
      std::vector<std::uint8_t> record(table.Format().MemoryBufferSize());
      EXPECT_TRUE(table.RecordManager().ReadRecord(id, record.data()));
      std::int32_t value = 0;
      std::memcpy(&value, table.Format().ReadFieldData(record, 0).data(), 4);
      values.push_back(value);
    }
    return values;
  };
  EXPECT_EQ(keys(), (std::vector<std::int32_t>{3, 5, 9}));
  EXPECT_FALSE(index.Synchronize());
  Insert(table, cursor, 1, "s1");
  // In slot order the records are 5, 3, 9 and 1, so record 3 holds 9.
  ASSERT_TRUE(table.SetRecNo(cursor, 3));
  ASSERT_TRUE(table.DeleteRecord(cursor));  // the 9
  EXPECT_TRUE(index.Synchronize());
  EXPECT_EQ(keys(), (std::vector<std::int32_t>{1, 3, 5}));
  // Rolling back the store's sessions rebuilds what a table's handlers ask for.
  int rebuilt = 0;
  // The returned handle is what RemoveRollbackHandler takes later.
  const int handle = table.AddRollbackHandler([&] {
    index.Rebuild();
    ++rebuilt;
  });
  memory_.Rollback(0);
  table.RemoveRollbackHandler(handle);
  // One rollback ran the handler once.
  EXPECT_EQ(rebuilt, 1);
}

// Temporary indexes are created for sessions 1 and 2. Find matches both the columns and the
// session, creating them takes pages from the table's page manager, and dropping them returns
// those pages.
TEST_F(StoreTableTest, TemporaryIndexesBelongToTheirSessionAndRebuildOnRollback) {
  TABSStoreTableData& table = Create(temporary_, "T", NumberAndText(), {IndexOn("ByN", "N")});
  TABSTableCursor& cursor = Open(table);
  for (int i : {4, 1, 3}) Insert(table, cursor, i, "x");
  TABSTemporaryIndexList& list = table.TemporaryIndexes();
  const std::vector<TABSIndexColumn> byText = {{"S", false, true, 0}};
  const std::vector<TABSIndexColumn> byNumber = {{"N", true, false, 0}};
  const std::int32_t pagesBefore = table.PageManager().GetPageCount();
  TABSTemporaryIndex& first = list.CreateTemporaryIndex(byText, 1);
  TABSTemporaryIndex& second = list.CreateTemporaryIndex(byNumber, 2);
  EXPECT_NE(first.Definition().FName, second.Definition().FName);
  EXPECT_EQ(list.Find(byText, 1), &first);
  EXPECT_EQ(list.Find(byText, 2), nullptr);
  EXPECT_EQ(list.FindByName(second.Definition().FName), &second);
  EXPECT_GT(table.PageManager().GetPageCount(), pagesBefore);
  // Neither index is stale yet. After one insert, both are out of date, so 2 are synchronized.
  EXPECT_EQ(list.SynchronizeTemporaryIndexes(), 0);
  Insert(table, cursor, 2, "y");
  EXPECT_EQ(list.SynchronizeTemporaryIndexes(), 2);
  EXPECT_EQ(second.Index().Tree().EntryCount(), 4);
  // A rollback rebuilds them all, stale or not.
  second.Index().EmptyIndex();
  temporary_.Rollback(0);
  EXPECT_EQ(second.Index().Tree().EntryCount(), 4);
  // Dropping session 1's indexes leaves only session 2's index.
  list.DropTemporaryIndexes(1);
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.Find(byText, 1), nullptr);
  list.DropTemporaryIndexes(2);
  EXPECT_EQ(table.PageManager().GetPageCount(), pagesBefore);  // their pages are given back
}

}  // namespace
}  // namespace estampo
