/*
 * Tests of record storage built on the TableTest helpers: each test creates a table, opens a
 * cursor, changes records through Table(), and checks what reads back, often after ReopenDatabase
 * so that only what reached the file counts. They cover every declared field type with extreme and
 * null values, how records get slots and pages and keep their ids, what a cursor or scan sees when
 * its record or page is gone, rebuilding the record page index in repair mode, a record too large
 * for a page, and how rollback and commit affect records, used pages and counters. Table() follows
 * the latest Open, so a test that needs an earlier table after another Open keeps a reference to
 * it first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/storage/btree/btree_page_cache_store.h"
#include "engine/storage/btree/btree_page_index.h"
#include "engine/storage/record/field_storage.h"
#include "engine/storage/table_test_fixture.h"

namespace estampo::testing {
namespace {

// One field per declared type, with the bytes of an extreme value and of its opposite.
struct TypeCase {
  TABSAdvancedFieldType type;
  // Third argument of MakeFieldDef: 0 for fixed-size types, the declared length otherwise;
  // aftWideChar 4 takes 8 bytes of high value, two per character.
  int size;
  // Written to row 1 on insert and to row 2 by the later update.
  std::vector<std::uint8_t> high;
  // May be shorter than the field, such as "a" in a 20-character field; the read check pads it
  // with zeros.
  std::vector<std::uint8_t> low;
};

std::vector<std::uint8_t> Repeat(std::uint8_t byte, std::size_t count) {
  return std::vector<std::uint8_t>(count, byte);
}

// aftExtended and the text and byte types are given as raw bytes, the numeric types through their
// C++ value.
std::vector<TypeCase> EveryType() {
  using L = std::numeric_limits<std::int64_t>;
  return {
      {aftChar, 20, Bytes(std::string(20, 'z')), Bytes("a")},
      {aftString, 255, Bytes(std::string(255, '\xFF')), Bytes("\x01")},
      {aftWideChar, 4, {'W', 0, 0xAC, 0x20, 'x', 0, 0xFF, 0xFF}, {1, 0}},
      {aftWideString, 3, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {'a', 0}},
      {aftShortint, 0, Bytes<std::int8_t>(127), Bytes<std::int8_t>(-128)},
      {aftSmallint, 0, Bytes<std::int16_t>(32767), Bytes<std::int16_t>(-32768)},
      {aftInteger, 0, Bytes(std::numeric_limits<std::int32_t>::max()),
       Bytes(std::numeric_limits<std::int32_t>::min())},
      {aftLargeint, 0, Bytes(L::max()), Bytes(L::min())},
      {aftByte, 0, Bytes<std::uint8_t>(255), Bytes<std::uint8_t>(0)},
      {aftWord, 0, Bytes<std::uint16_t>(65535), Bytes<std::uint16_t>(0)},
      {aftCardinal, 0, Bytes<std::uint32_t>(4294967295u), Bytes<std::uint32_t>(0)},
      {aftSingle, 0, Bytes(std::numeric_limits<float>::max()),
       Bytes(-std::numeric_limits<float>::denorm_min())},
      {aftDouble, 0, Bytes(std::numeric_limits<double>::infinity()),
       Bytes(std::numeric_limits<double>::lowest())},
      {aftExtended, 0, Repeat(0xFF, 10), Repeat(0x00, 10)},
      {aftBoolean, 0, Bytes<std::uint16_t>(1), Bytes<std::uint16_t>(0)},
      {aftCurrency, 0, Bytes(L::max()), Bytes(L::min())},
      {aftDate, 0, Bytes(std::numeric_limits<std::int32_t>::max()), Bytes<std::int32_t>(1)},
      {aftTime, 0, Bytes<std::int32_t>(86399999), Bytes<std::int32_t>(0)},
      {aftDateTime, 0, Bytes(std::numeric_limits<double>::max()), Bytes(-1e300)},
      {aftTimeStamp, 0, Bytes(1e300), Bytes(0.0)},
      {aftBytes, 16, Repeat(0xFF, 16), Repeat(0x80, 1)},
      {aftVarBytes, 300, Repeat(0xAB, 300), Repeat(0x01, 1)},
  };
}

std::string FieldName(std::size_t i) { return "F" + std::to_string(i); }

// Gives the tests TableTest's Create, Open, Table and field helpers.
class TableRecordsTest : public TableTest {};

TEST_F(TableRecordsTest, EveryFieldTypeKeepsNullAndExtremeValuesThroughUpdateAndReopen) {
  const std::vector<TypeCase> cases = EveryType();
  TABSFieldDefs fields;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    fields.push_back(MakeFieldDef(FieldName(i), cases[i].type, cases[i].size));
  }
  // Never set, so every row must read it back as null.
  fields.push_back(MakeFieldDef("Memo", aftMemo));
  Create("AllTypes", fields);

  // Row 1 holds the high values, row 2 the low ones, row 3 only nulls; then row 1 and row 2
  // swap their values through updates.
  TABSTableCursor& cursor = Open("AllTypes");
  std::vector<TABSPageItemID> ids;
  for (int row = 0; row < 3; ++row) {
    // Clearing first matters for row 3: the loop below sets nothing when row is 2, so that record
    // holds only nulls.
    Clear(cursor);
    for (std::size_t i = 0; row < 2 && i < cases.size(); ++i) {
      Set(cursor, FieldName(i), row == 0 ? cases[i].high : cases[i].low);
    }
    ASSERT_TRUE(Table().InsertRecord(cursor));
    ids.push_back(cursor.CurrentRecordID);
  }
  for (int row = 0; row < 2; ++row) {
    // Record numbers start at 1, so row 0 is record number 1.
    ASSERT_TRUE(Table().SetRecNo(cursor, row + 1));
    ASSERT_EQ(cursor.CurrentRecordID, ids[static_cast<std::size_t>(row)]);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // The swap: row 1 now takes the low values and row 2 the high ones.
      Set(cursor, FieldName(i), row == 0 ? cases[i].low : cases[i].high);
    }
    ASSERT_TRUE(Table().UpdateRecord(cursor));
    // An update must leave the record where it was.
    EXPECT_EQ(cursor.CurrentRecordID, ids[static_cast<std::size_t>(row)]);
  }

  // Reopening makes the reads below come from the file rather than from what is still in memory.
  ReopenDatabase();
  // Lower-case name: the table is expected to open whatever the case.
  TABSTableCursor& reader = Open("alltypes");
  ASSERT_EQ(Table().GetRecordCount(), 3);
  const TABSRecordFormat& format = Table().Format();
  for (int row = 0; row < 3; ++row) {
    ASSERT_EQ(Table().GetRecordBuffer(reader, grmNext), grrOK);
    EXPECT_EQ(reader.CurrentRecordID, ids[static_cast<std::size_t>(row)]);
    EXPECT_TRUE(IsNull(reader, "Memo"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const int fieldNo = Table().FieldNo(FieldName(i));
      SCOPED_TRACE("row " + std::to_string(row) + " " +
                   std::string(AdvancedFieldTypeEnumName(cases[i].type)));
      if (row == 2) {
        EXPECT_TRUE(IsNull(reader, FieldName(i)));
        continue;
      }
      ASSERT_FALSE(IsNull(reader, FieldName(i)));
      // After the swap row 0 holds the low values.
      std::vector<std::uint8_t> expected = row == 0 ? cases[i].low : cases[i].high;
      const auto stored = format.ReadFieldData(reader.RecordBuffer, fieldNo);
      // The stored value has the field's full width, so bytes past a shorter written value must
      // read as zero.
      expected.resize(stored.size(), 0);
      EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), expected);
    }
  }
  // Exactly three records: the fourth read is the end.
  EXPECT_EQ(Table().GetRecordBuffer(reader, grmNext), grrEOF);
}

// A text whose first byte is zero reads as null even with bytes after it, while an integer zero
// stays a value.
TEST_F(TableRecordsTest, EmptyTextReadsBackAsNull) {
  Create("T", {MakeFieldDef("Name", aftString, 10), MakeFieldDef("N", aftInteger)});
  TABSTableCursor& cursor = Open("T");
  Set(cursor, "Name", Bytes(std::string("\0abc", 4)));
  Set(cursor, "N", Bytes<std::int32_t>(0));
  Table().InsertRecord(cursor);
  ASSERT_EQ(Table().First(cursor), grrOK);
  EXPECT_TRUE(IsNull(cursor, "Name"));
  EXPECT_FALSE(IsNull(cursor, "N"));
}

// A 1000-byte record: four records per 4096-byte page.
TABSFieldDefs WideRecord() {
  return {MakeFieldDef("Id", aftInteger), MakeFieldDef("Pad", aftString, 990)};
}

TEST_F(TableRecordsTest, RecordIdsStayAcrossUpdatesAndTheLowestFreeSlotIsReused) {
  Create("T", WideRecord());
  TABSTableCursor& cursor = Open("T");
  std::vector<TABSPageItemID> ids;
  // Twelve records fill three pages exactly.
  for (int i = 0; i < 12; ++i) {
    Clear(cursor);
    Set(cursor, "Id", Bytes<std::int32_t>(i));
    Table().InsertRecord(cursor);
    ids.push_back(cursor.CurrentRecordID);
  }
  // Four slots per page, filled in order.
  EXPECT_EQ(ids[1].PageNo, ids[0].PageNo);
  // Slots are counted from 0 within each page.
  EXPECT_EQ(ids[1].ItemNo, 1);
  EXPECT_NE(ids[4].PageNo, ids[0].PageNo);
  EXPECT_EQ(ids[4].ItemNo, 0);

  // Every page is full; delete slots 1 and 2 of the first: the next inserts take slot 1, then
  // slot 2.
  for (int k : {2, 1}) {
    // Deleting record number 3 before 2 keeps number 2 on ids[1]; in the other order the numbers
    // would shift after the first delete.
    ASSERT_TRUE(Table().SetRecNo(cursor, k + 1));
    ASSERT_EQ(cursor.CurrentRecordID, ids[static_cast<std::size_t>(k)]);
    Table().DeleteRecord(cursor);
  }
  // 12 inserted minus 2 deleted.
  EXPECT_EQ(Table().GetRecordCount(), 10);
  Clear(cursor);
  Set(cursor, "Id", Bytes<std::int32_t>(100));
  Table().InsertRecord(cursor);
  // The lowest free slot is used first, ahead of slot 2 and of any new page.
  EXPECT_EQ(cursor.CurrentRecordID, ids[1]);
  Set(cursor, "Id", Bytes<std::int32_t>(101));
  Table().UpdateRecord(cursor);
  // The update does not move the record out of the reused slot.
  EXPECT_EQ(cursor.CurrentRecordID, ids[1]);
  Clear(cursor);
  Set(cursor, "Id", Bytes<std::int32_t>(102));
  Table().InsertRecord(cursor);
  EXPECT_EQ(cursor.CurrentRecordID, ids[2]);

  // Natural order is ID order.
  std::vector<std::int32_t> order;
  for (auto r = Table().First(cursor); r == grrOK; r = Table().GetRecordBuffer(cursor, grmNext)) {
    order.push_back(Get<std::int32_t>(cursor, "Id"));
  }
  // Natural order follows page and slot, so 101 and 102 stand where 1 and 2 stood.
  EXPECT_EQ(order, (std::vector<std::int32_t>{0, 101, 102, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(TableRecordsTest, DeletingThePageLastRecordGivesThePageBack) {
  Create("T", WideRecord());
  TABSTableCursor& cursor = Open("T");
  // Baseline taken on the empty table.
  const std::int64_t before = UsedPages();
  Clear(cursor);
  Table().InsertRecord(cursor);
  const TABSPageItemID first = cursor.CurrentRecordID;
  // The first record of an empty table takes one page.
  EXPECT_EQ(UsedPages(), before + 1);
  // The cursor moves to nothing: the table is empty.
  Table().DeleteRecord(cursor);
  // Deleting the page's only record returns it.
  EXPECT_EQ(UsedPages(), before);
  EXPECT_EQ(Table().GetRecordBuffer(cursor, grmCurrent), grrEOF);
  EXPECT_EQ(Table().First(cursor), grrEOF);
  // On an empty table First answers grrEOF and Last answers grrBOF.
  EXPECT_EQ(Table().Last(cursor), grrBOF);
  Clear(cursor);
  Table().InsertRecord(cursor);
  EXPECT_EQ(cursor.CurrentRecordID.ItemNo, 0);
  // The page number freed above is the one given out again.
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, first.PageNo);  // the freed number comes back
}

// A cursor left on a record that is gone reads an error and keeps its buffer, however it went:
// its slot freed on a page still in use, its page given back, or that page taken by another
// table's record.
TEST_F(TableRecordsTest, ReadingAGoneRecordAnswersErrorAndKeepsTheBuffer) {
  enum class Gone { kSlotFreed, kPageGivenBack, kPageTakenByAnotherTable };
  for (const Gone gone : {Gone::kSlotFreed, Gone::kPageGivenBack, Gone::kPageTakenByAnotherTable}) {
    SCOPED_TRACE(static_cast<int>(gone));
    const std::string name = "T" + std::to_string(static_cast<int>(gone));
    // The other table is made first: only its record then needs a page.
    if (gone == Gone::kPageTakenByAnotherTable) Create(name + "Other", WideRecord());
    Create(name, WideRecord());
    TABSTableCursor& cursor = Open(name);
    TABSDiskTableData& table = Table();
    std::vector<TABSPageItemID> ids;
    // With two records the page stays in use after the first is deleted; with one, the delete
    // empties it and gives it back.
    for (int i = 0; i < (gone == Gone::kSlotFreed ? 2 : 1); ++i) {
      Clear(cursor);
      Set(cursor, "Id", Bytes<std::int32_t>(i + 1));
      table.InsertRecord(cursor);
      ids.push_back(cursor.CurrentRecordID);
    }
    // Both records must share a page for kSlotFreed to free only a slot.
    ASSERT_EQ(ids.front().PageNo, ids.back().PageNo);
    cursor.CurrentRecordID = ids.front();
    // Cleared so that grmCurrent reads the record the id points at.
    cursor.Bof = cursor.Eof = false;
    ASSERT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK);
    table.DeleteRecord(cursor);
    if (gone == Gone::kPageTakenByAnotherTable) {
      TABSTableCursor& other = Open(name + "Other");
      Clear(other);
      Set(other, "Id", Bytes<std::int32_t>(99));
      Table().InsertRecord(other);
      // The freed page and slot now hold the other table's record, so the stale id points into
      // another table.
      ASSERT_EQ(other.CurrentRecordID, ids.front());
    }

    // A fresh buffer with the marker -7 makes any change by the failed read visible.
    cursor.RecordBuffer = table.Format().NewMemoryBuffer();
    table.Format().SetFieldValue(cursor.RecordBuffer, table.FieldNo("Id"), Bytes<std::int32_t>(-7));
    const TABSByteBuffer kept = cursor.RecordBuffer;
    cursor.CurrentRecordID = ids.front();
    cursor.Bof = cursor.Eof = false;
    // The read answers grrError and must not touch the buffer.
    EXPECT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrError);
    EXPECT_EQ(cursor.RecordBuffer, kept);
  }
}

TEST_F(TableRecordsTest, NavigationAndRecordNumbersAcrossPages) {
  Create("T", WideRecord());
  TABSTableCursor& cursor = Open("T");
  // Pages of four: 1 to 4, 5 to 8, 9 to 12, 13 and 14.
  for (int i = 1; i <= 14; ++i) {
    Clear(cursor);
    Set(cursor, "Id", Bytes<std::int32_t>(i));
    Table().InsertRecord(cursor);
  }
  // Leave holes: records 4 and 5 (end of page 1, start of page 2) and all of page 3 but one.
  for (int id : {4, 5, 9, 10, 11}) {
    // Each delete first scans from the start to stand on the record with that Id.
    for (auto r = Table().First(cursor); r == grrOK; r = Table().GetRecordBuffer(cursor, grmNext)) {
      if (Get<std::int32_t>(cursor, "Id") == id) break;
    }
    Table().DeleteRecord(cursor);
  }
  // The nine records left, in natural order.
  const std::vector<std::int32_t> expected = {1, 2, 3, 6, 7, 8, 12, 13, 14};
  std::vector<std::int32_t> backwards;
  for (auto r = Table().Last(cursor); r == grrOK; r = Table().GetRecordBuffer(cursor, grmPrior)) {
    backwards.push_back(Get<std::int32_t>(cursor, "Id"));
  }
  EXPECT_EQ(backwards, std::vector<std::int32_t>(expected.rbegin(), expected.rend()));
  // One step before the first record answers grrBOF; a step forward then lands on record 1 again.
  EXPECT_EQ(Table().GetRecordBuffer(cursor, grmPrior), grrBOF);
  EXPECT_EQ(Table().GetRecordBuffer(cursor, grmNext), grrOK);
  EXPECT_EQ(Get<std::int32_t>(cursor, "Id"), 1);

  for (std::size_t n = 0; n < expected.size(); ++n) {
    // Record numbers count live records only, skipping the holes; GetRecNo gives the same number
    // back.
    ASSERT_TRUE(Table().SetRecNo(cursor, static_cast<std::int64_t>(n) + 1));
    EXPECT_EQ(Get<std::int32_t>(cursor, "Id"), expected[n]);
    EXPECT_EQ(Table().GetRecNo(cursor), static_cast<std::int64_t>(n) + 1);
  }
  // Nine records: 10 is past the end and 0 is before the first.
  EXPECT_FALSE(Table().SetRecNo(cursor, 10));
  EXPECT_FALSE(Table().SetRecNo(cursor, 0));
  EXPECT_EQ(Table().CountRecordsInPageIndex(1), 9);
}

// A scan standing on a record whose page went away goes on with the table's next page, whether
// the freed page number is unused or has become another table's record page since.
TEST_F(TableRecordsTest, AScanGoesOnPastAPageFreedUnderIt) {
  Create("T", WideRecord());
  Create("U", WideRecord());
  TABSTableCursor& writer = Open("U");
  // Kept as a reference because Table() refers to T after the next Open.
  TABSDiskTableData& other = Table();
  TABSTableCursor& cursor = Open("T");
  for (int i = 1; i <= 14; ++i) {
    Clear(cursor);
    Set(cursor, "Id", Bytes<std::int32_t>(i));
    Table().InsertRecord(cursor);
  }
  // Scans from the start; a missing Id fails the test.
  const auto moveTo = [&](int id) {
    for (auto r = Table().First(cursor); r == grrOK; r = Table().GetRecordBuffer(cursor, grmNext)) {
      if (Get<std::int32_t>(cursor, "Id") == id) return;
    }
    FAIL() << "no record " << id;
  };
  // Takes the cursor by value, so each call reads from the same standing position without moving
  // reader.
  const auto nextId = [&](TABSTableCursor reader) {
    EXPECT_EQ(Table().GetRecordBuffer(reader, grmNext), grrOK);
    return Get<std::int32_t>(reader, "Id");
  };
  // Empty one page but for its first record, and stand on that record.
  moveTo(12);
  // Id 12 sits on the third page, whose slot 0 holds 9; that record is the one kept.
  const std::int32_t freedPage = cursor.CurrentRecordID.PageNo;
  int kept = 0;
  for (int id = 1; id <= 14; ++id) {
    moveTo(id);
    if (cursor.CurrentRecordID.PageNo != freedPage) continue;
    if (kept == 0) {
      kept = id;
    } else {
      Table().DeleteRecord(cursor);
    }
  }
  moveTo(kept);
  ASSERT_EQ(cursor.CurrentRecordID.ItemNo, 0);
  const TABSTableCursor reader = cursor;
  const int nextPageFirst = nextId(reader);
  // The next page of T starts after 12, with 13.
  ASSERT_GT(nextPageFirst, 12);
  Table().DeleteRecord(cursor);  // the page's last record: the page is given back
  // The scan goes on to 13 even though the page it stood on was given back.
  EXPECT_EQ(nextId(reader), nextPageFirst);

  // Every insert of U must land on the freed page, so the whole page is U's before the scan moves
  // again.
  for (int i = 0; i < other.SlotsPerPage(); ++i) {  // every slot of it taken by U's records
    Clear(writer);
    other.InsertRecord(writer);
    ASSERT_EQ(writer.CurrentRecordID.PageNo, freedPage);
  }
  // The scan still goes to T's next record, not to U's records on the reused page.
  EXPECT_EQ(nextId(reader), nextPageFirst);
}

// A record page index that lost its entries is built again from the record pages themselves
// when the table is opened for repair: every record comes back, in order, with its count.
TEST_F(TableRecordsTest, RepairedRecordPageIndexGivesEveryRecordBack) {
  Create("T", WideRecord());
  std::vector<std::int32_t> ids;
  {
    TABSTableCursor& cursor = Open("T");
    for (int i = 1; i <= 14; ++i) {
      Clear(cursor);
      Set(cursor, "Id", Bytes<std::int32_t>(i));
      Table().InsertRecord(cursor);
    }
    for (auto r = Table().First(cursor); r == grrOK; r = Table().GetRecordBuffer(cursor, grmNext)) {
      if (Get<std::int32_t>(cursor, "Id") == 5) break;
    }
    Table().DeleteRecord(cursor);
    for (int i = 1; i <= 14; ++i) {
      if (i != 5) ids.push_back(i);
    }
    // Lose the index's entries, as a damaged file would.
    TABSBTreePageCacheStore store(database_->PageManager(), 1, Table().TableID());
    TABSBTreeRecordPageIndex index(store);
    index.OpenIndex(Table().Metadata().FRecordPageIndexRoot);
    index.EmptyIndex();
    database_->PageManager().ApplyChanges(1);
    // Closed before reopening so the damaged state is what the file holds.
    Table().CloseTable(cursor);
  }
  ReopenDatabase();
  // Built by hand instead of through Open so repair mode is set before OpenTable; the fixture's
  // vectors own the table and the cursor.
  auto& table = tables_.emplace_back(std::make_unique<TABSDiskTableData>(*database_, "T"));
  table->SetRepairing(true);
  TABSTableCursor& cursor = *cursors_.emplace_back(std::make_unique<TABSTableCursor>());
  cursor.TableName = "T";
  table->OpenTable(cursor);
  // 14 inserted minus the deleted Id 5.
  EXPECT_EQ(table->GetRecordCount(), 13);
  std::vector<std::int32_t> seen;
  for (auto r = table->First(cursor); r == grrOK; r = table->GetRecordBuffer(cursor, grmNext)) {
    seen.push_back(Get<std::int32_t>(cursor, "Id"));
  }
  EXPECT_EQ(seen, ids);
  table->SetRepairing(false);
  // Reopening with repair off shows the rebuilt index and count were written.
  ReopenDatabase();  // the rebuilt index and count were committed
  TABSTableCursor& after = Open("T");
  EXPECT_EQ(Table().GetRecordCount(), 13);
  EXPECT_EQ(Table().CountRecordsInPageIndex(after.SessionID), 13);
}

TEST_F(TableRecordsTest, RecordTooLargeForAPageLeavesNothingBehind) {
  // Data area 4056: a 4050-byte record fits once, a 4056-byte one not at all.
  Create("Fits", {MakeFieldDef("S", aftString, 4049)});
  TABSTableCursor& cursor = Open("Fits");
  // Each record fills its page, so the second insert also lands in slot 0 of a new page.
  for (int i = 0; i < 2; ++i) {
    Clear(cursor);
    Set(cursor, "S", Bytes("x"));
    Table().InsertRecord(cursor);
  }
  EXPECT_EQ(cursor.CurrentRecordID.ItemNo, 0);

  const std::int64_t before = UsedPages();
  // Creating a table whose record cannot fit fails with 20174, takes no page and leaves no table
  // behind.
  auto [code, message] = ErrorOf([&] { Create("Big", {MakeFieldDef("S", aftString, 4055)}); });
  EXPECT_EQ(code, 20174);
  EXPECT_EQ(UsedPages(), before);
  EXPECT_FALSE(database_->TableExists("Big"));
}

TEST_F(TableRecordsTest, RollbackOfATransactionLeavesNothingAllocated) {
  Create("T", WideRecord());
  // The same 3 is later passed to Rollback.
  TABSTableCursor& cursor = Open("T", 3);
  Clear(cursor);
  Table().InsertRecord(cursor);
  // Baseline after one record inserted outside the transaction.
  const std::int64_t before = UsedPages();

  // The next 20 inserts, five pages of four, belong to the transaction.
  cursor.InTransaction = true;
  for (int i = 0; i < 20; ++i) {
    Clear(cursor);
    Set(cursor, "Id", Bytes<std::int32_t>(i));
    Table().InsertRecord(cursor);
  }
  // Inside the transaction the count already includes them.
  EXPECT_EQ(Table().GetRecordCount(), 21);
  database_->Rollback(3);
  // Rollback returns every page those inserts took and restores the count.
  EXPECT_EQ(UsedPages(), before);
  EXPECT_EQ(Table().GetRecordCount(), 1);
  cursor.InTransaction = false;

  ReopenDatabase();
  Open("T");
  EXPECT_EQ(Table().GetRecordCount(), 1);
  // The record page index agrees with the counter after reopening.
  EXPECT_EQ(Table().CountRecordsInPageIndex(1), 1);
}

TEST_F(TableRecordsTest, CommittedTransactionSurvivesReopen) {
  Create("T", WideRecord());
  TABSTableCursor& cursor = Open("T", 2);
  cursor.InTransaction = true;
  // Six records over two pages, each with its own Id and text.
  for (int i = 0; i < 6; ++i) {
    Clear(cursor);
    Set(cursor, "Id", Bytes<std::int32_t>(100 + i));
    // Pad gets its own text per row to check it survives along with Id.
    Set(cursor, "Pad", Bytes("row " + std::to_string(i)));
    Table().InsertRecord(cursor);
  }
  // The same 2 was given to Open.
  database_->Commit(2, true);
  ReopenDatabase();
  TABSTableCursor& reader = Open("T");
  EXPECT_EQ(Table().GetRecordCount(), 6);
  std::vector<std::pair<std::int32_t, std::string>> rows;
  for (auto r = Table().First(reader); r == grrOK; r = Table().GetRecordBuffer(reader, grmNext)) {
    const auto pad = Table().Format().ReadFieldData(reader.RecordBuffer, Table().FieldNo("Pad"));
    const std::string text(pad.begin(), pad.end());
    // Pad is read raw at full width, so the text is cut at its first zero byte.
    rows.emplace_back(Get<std::int32_t>(reader, "Id"), text.substr(0, text.find('\0')));
  }
  // Sorted so the check does not rely on scan order.
  std::sort(rows.begin(), rows.end());
  const std::vector<std::pair<std::int32_t, std::string>> expected = {
      {100, "row 0"}, {101, "row 1"}, {102, "row 2"},
      {103, "row 3"}, {104, "row 4"}, {105, "row 5"}};
  EXPECT_EQ(rows, expected);
}

// Counters changed in a transaction are written when the session commits, also when the table
// was closed before the commit; a rolled back session leaves nothing for a later commit.
TEST_F(TableRecordsTest, CountersHeldInATransactionReachTheCommit) {
  Create("T", WideRecord());
  TABSTableCursor& cursor = Open("T", 2);
  cursor.InTransaction = true;
  for (int i = 0; i < 4; ++i) {
    Clear(cursor);
    Set(cursor, "Id", Bytes<std::int32_t>(i));
    Table().InsertRecord(cursor);
  }
  // Closed before the commit: the held count must still reach the file.
  Table().CloseTable(cursor);
  database_->Commit(2, true);
  ReopenDatabase();
  TABSTableCursor& again = Open("T", 3);
  EXPECT_EQ(Table().GetRecordCount(), 4);

  again.InTransaction = true;
  Clear(again);
  Table().InsertRecord(again);
  database_->Rollback(3);
  // The commit after the rollback finds nothing of the rolled-back insert, so the count stays at
  // 4.
  database_->Commit(3, true);
  again.InTransaction = false;
  ReopenDatabase();
  Open("T");
  EXPECT_EQ(Table().GetRecordCount(), 4);
  EXPECT_EQ(Table().CountRecordsInPageIndex(1), 4);
}

}  // namespace
}  // namespace estampo::testing
