#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/table/temporary_index_list.h"
#include "engine/storage/table_test_fixture.h"

namespace estampo::testing {
namespace {

// A table of 60 people whose names come in no particular order, and a temporary index on their
// names (ignoring case, then their IDs) made for session 1.
class TemporaryIndexTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    Create("People", {MakeFieldDef("Id", aftInteger), MakeFieldDef("Name", aftString, 20)});
    TABSTableCursor& cursor = Open("People");
    for (int i = 0; i < 60; ++i) Insert(cursor, i, "name" + std::to_string((i * 37) % 60 + 100));
  }

  void Insert(TABSTableCursor& cursor, std::int32_t id, const std::string& name) {
    Clear(cursor);
    Set(cursor, "Id", Bytes(id));
    Set(cursor, "Name", Bytes(name));
    ASSERT_TRUE(Table().InsertRecord(cursor));
  }

  std::int32_t CreateNameIndex(TABSTableCursor& cursor) {
    return Table().CreateTemporaryIndex(cursor, {{"Name", false, true, 0}, {"Id"}});
  }

  // Another cursor of the session on the same table object.
  TABSTableCursor& OpenAnother(int session) {
    cursors_.push_back(std::make_unique<TABSTableCursor>());
    TABSTableCursor& cursor = *cursors_.back();
    cursor.TableName = "People";
    cursor.SessionID = session;
    Table().OpenTable(cursor);
    return cursor;
  }

  std::string Name(const TABSTableCursor& cursor) {
    const auto data = Table().Format().ReadFieldData(cursor.RecordBuffer, Table().FieldNo("Name"));
    return reinterpret_cast<const char*>(data.data());
  }

  static std::string Upper(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  }

  // "NAME/ID" of every record in the cursor's order.
  std::vector<std::string> Walk(TABSTableCursor& cursor) {
    std::vector<std::string> rows;
    for (auto r = Table().First(cursor); r == grrOK; r = Table().GetRecordBuffer(cursor, grmNext))
      rows.push_back(Upper(Name(cursor)) + "/" + std::to_string(Get<std::int32_t>(cursor, "Id")));
    return rows;
  }

  // What the index must give: the records as the session sees them, sorted by name then ID.
  std::vector<std::string> Expected(TABSTableCursor& cursor) {
    const std::int32_t indexID = cursor.IndexID;
    cursor.IndexID = -1;
    std::vector<std::string> rows = Walk(cursor);
    cursor.IndexID = indexID;
    std::sort(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
      const auto split = [](const std::string& row) {
        const std::size_t slash = row.find('/');
        return std::make_pair(row.substr(0, slash), std::stoi(row.substr(slash + 1)));
      };
      return split(a) < split(b);
    });
    return rows;
  }

  TABSTableCursor& Cursor() { return *cursors_.front(); }
};

// The index orders the cursor, serves its key searches and record numbers, and takes the
// session's own inserts, updates and deletes as they happen: no rebuild is needed after them.
TEST_F(TemporaryIndexTest, FollowsTheSessionsChangesMadeAfterItWasBuilt) {
  TABSTableCursor& cursor = Cursor();
  const std::int64_t pagesBefore = UsedPages();
  cursor.IndexID = CreateNameIndex(cursor);
  const TABSTemporaryIndex* index = Table().TemporaryIndexes()->FindByID(cursor.IndexID);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->Definition().FName.rfind("TEMPORARY_INDEX_{", 0), 0u);
  EXPECT_FALSE(index->Definition().FUnique);
  EXPECT_TRUE(Table().Metadata().FIndexDefs.empty()) << "never among the definitions";
  EXPECT_EQ(UsedPages(), pagesBefore) << "its pages are not in the database file";
  EXPECT_EQ(Walk(cursor), Expected(cursor));

  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Step> steps = {
      {"insert first in order", [&] { Insert(cursor, 500, "AAA"); }},
      {"insert among equal names", [&] { Insert(cursor, 7, "Name137"); }},
      {"update moves the entry",
       [&] {
         ASSERT_EQ(Table().First(cursor), grrOK);
         Set(cursor, "Name", Bytes("zzz"));
         ASSERT_TRUE(Table().UpdateRecord(cursor));
       }},
      {"delete in the middle",
       [&] {
         ASSERT_TRUE(Table().SetRecNo(cursor, 30));
         ASSERT_TRUE(Table().DeleteRecord(cursor));
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(Table().TemporaryIndexes()->SynchronizeTemporaryIndexes(), 0)
        << "the index followed the change";
    EXPECT_EQ(Walk(cursor), Expected(cursor));
  }

  // Key search and record numbers in its order.
  TABSByteBuffer key = Table().Format().NewMemoryBuffer();
  Table().Format().SetFieldValue(key, Table().FieldNo("Name"), Bytes("NAME137"));
  ASSERT_TRUE(Table().FindKey(cursor, key, 1, scEqual));
  EXPECT_EQ(Upper(Name(cursor)), "NAME137");
  const std::vector<std::string> ordered = Walk(cursor);
  ASSERT_TRUE(Table().SetRecNo(cursor, 5));
  EXPECT_EQ(Upper(Name(cursor)) + "/" + std::to_string(Get<std::int32_t>(cursor, "Id")),
            ordered[4]);
  EXPECT_EQ(Table().GetRecNo(cursor), 5);
}

// Changes the index could not follow (another session's, or its own rolled back) leave it
// behind; its next use rebuilds it from the records the session sees.
TEST_F(TemporaryIndexTest, IsRebuiltAfterChangesItDidNotFollow) {
  TABSTableCursor& cursor = Cursor();
  cursor.IndexID = CreateNameIndex(cursor);
  TABSTableCursor& other = OpenAnother(2);
  Insert(other, 900, "aardvark");
  EXPECT_EQ(Walk(cursor).front(), "AARDVARK/900");
  EXPECT_EQ(Walk(cursor), Expected(cursor));

  // The session's own insert inside a transaction, then rolled back: the index took the insert,
  // and the rollback takes the table back to the state before it, which another session's
  // insert then moves on to the very state the index had with the insert.
  cursor.InTransaction = true;
  Insert(cursor, 901, "aaa");
  EXPECT_EQ(Walk(cursor).front(), "AAA/901");
  database_->Rollback(cursor.SessionID);
  cursor.InTransaction = false;
  Insert(other, 902, "abc");
  EXPECT_EQ(Walk(cursor).front(), "AARDVARK/900");
  EXPECT_EQ(Walk(cursor), Expected(cursor));

  // Another session cannot use the session's index.
  other.IndexID = cursor.IndexID;
  EXPECT_EQ(ErrorOf([&] { Table().First(other); }).first, 10617);
  EXPECT_EQ(ErrorOf([&] { Table().FindKey(other, other.RecordBuffer, 0, scEqual); }).first, 20258);
}

// The index goes with the session's last cursor on the table, and with the table.
TEST_F(TemporaryIndexTest, VanishesWithTheSessionsLastCursorAndTheTable) {
  TABSTableCursor& first = Cursor();
  TABSTableCursor& second = OpenAnother(1);
  TABSTableCursor& other = OpenAnother(2);
  const std::int32_t id = CreateNameIndex(first);
  other.IndexID = CreateNameIndex(other);
  EXPECT_NE(other.IndexID, id);
  EXPECT_EQ(Table().TemporaryIndexes()->Count(), 2u);

  Table().CloseTable(first);
  second.IndexID = id;
  EXPECT_EQ(Walk(second), Expected(second)) << "the session still has a cursor on the table";
  Table().CloseTable(second);
  EXPECT_EQ(Table().TemporaryIndexes()->Count(), 1u);
  EXPECT_EQ(Table().TemporaryIndexes()->FindByID(id), nullptr);
  EXPECT_EQ(Walk(other), Expected(other));

  Table().CloseTable(other);
  EXPECT_EQ(Table().TemporaryIndexes(), nullptr);
  TABSTableCursor& again = OpenAnother(1);
  again.IndexID = id;
  EXPECT_EQ(ErrorOf([&] { Table().First(again); }).first, 10617);
}

TEST_F(TemporaryIndexTest, ColumnsAreCheckedAsForAnyIndex) {
  TABSTableCursor& cursor = Cursor();
  EXPECT_EQ(
      ErrorOf([&] { Table().CreateTemporaryIndex(cursor, {{"Nope"}}); }),
      std::make_pair(20043, std::string("Cannot find index field 'Nope' - Native error: 20043")));
  EXPECT_EQ(Table().TemporaryIndexes()->Count(), 0u);
}

}  // namespace
}  // namespace estampo::testing
