// The check of a database's tables, through estampo-db check: sound files pass; an index that
// lost an entry and a blob chain pointing outside the file are reported, without a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "db_tool.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/table/table_check.h"
#include "engine/storage/table_test_fixture.h"

namespace estampo::testing {
namespace {

struct ToolRun {
  int exitCode;
  std::string out;
};

ToolRun Check(const std::string& name) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = RunDbTool({"check", name}, out, err);
  return {code, out.str() + err.str()};
}

// An unencrypted file (so that bytes can be changed on disk without failing a page CRC) with
// one table: an indexed key, a small and a chained blob per record.
class DamagedTableTest : public ::testing::Test {
 protected:
  static constexpr int kRecords = 40;

  void SetUp() override {
    name_ = dir_.File("damaged.abs");
    TABSDiskDatabaseData database(name_);
    database.CreateDatabase(TABSPassword{}, 4096, 8, 10);
    TABSFieldDef big = MakeFieldDef("Big", aftBlob);
    TABSIndexDef index;
    index.FName = "ByKey";
    index.FColumns.push_back(TABSIndexColumn{});
    index.FColumns.back().FFieldName = "Key";
    TABSTableCursor cursor;
    cursor.TableName = "T";
    TABSDiskTableData::CreateTable(
        database, cursor, {MakeFieldDef("Key", aftInteger), MakeFieldDef("Small", aftMemo), big},
        {index}, {});
    TABSDiskTableData table(database, "T");
    table.OpenTable(cursor);
    for (std::int32_t i = 0; i < kRecords; ++i) {
      cursor.RecordBuffer = table.Format().NewMemoryBuffer();
      table.Format().SetFieldValue(cursor.RecordBuffer, 0, Bytes(i));
      table.SetBlobValue(cursor, 1, Bytes("note " + std::to_string(i)));
      table.SetBlobValue(cursor, 2, std::vector<std::uint8_t>(i == 7 ? 30000 : 50, 'Q'));
      table.InsertRecord(cursor);
    }
    table.CloseTable(cursor);
    database.CloseDatabase();
  }

  template <class Change>
  void WithTable(Change change) {
    TABSDiskDatabaseData database(name_);
    TABSDatabaseOpenOptions options;
    database.OpenDatabase(options);
    {
      TABSDiskTableData table(database, "T");
      TABSTableCursor cursor;
      cursor.TableName = "T";
      table.OpenTable(cursor);
      change(database, table, cursor);
      table.CloseTable(cursor);
    }
    database.CloseDatabase();
  }

  TempDir dir_;
  std::string name_;
};

bool Mentions(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(DamagedTableTest, SoundFilePasses) {
  const ToolRun run = Check(name_);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "ok\n");
}

TEST_F(DamagedTableTest, IndexEntryLostIsReported) {
  WithTable([](TABSDiskDatabaseData& database, TABSDiskTableData& table, TABSTableCursor& cursor) {
    ASSERT_EQ(table.First(cursor), grrOK);
    const TABSRecordID id =
        MakeRecordID(cursor.CurrentRecordID.PageNo, cursor.CurrentRecordID.ItemNo);
    table.ForEachIndex(cursor.SessionID, [&](TABSBTreeRecordIndex& index) {
      index.DeleteRecord(cursor.RecordBuffer.data(), id);
    });
    database.Commit(cursor.SessionID, true);
  });
  const ToolRun run = Check(name_);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Mentions(run.out, "table T: index ByKey: 39 entries for 40 records")) << run.out;
  EXPECT_TRUE(Mentions(run.out, "table T: index ByKey: no entry for record")) << run.out;
}

TEST_F(DamagedTableTest, BrokenBlobChainIsReportedWithItsRecord) {
  // The chained value's first page holds its stored and uncompressed sizes (30000 twice, i64
  // each) followed by the page number of its directory: point that outside the file.
  std::fstream file(name_, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string sizes;
  for (int twice = 0; twice < 2; ++twice) {
    const std::vector<std::uint8_t> size = Bytes<std::int64_t>(30000);
    sizes.append(size.begin(), size.end());
  }
  const std::size_t at = bytes.find(sizes);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.find(sizes, at + 1), std::string::npos);
  file.seekp(static_cast<std::streamoff>(at + sizes.size()));
  const std::vector<std::uint8_t> outside = Bytes<std::int32_t>(0x7FFFFFF0);
  file.write(reinterpret_cast<const char*>(outside.data()), 4);
  file.close();

  const ToolRun run = Check(name_);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Mentions(run.out, "table T: record ")) << run.out;
  EXPECT_TRUE(Mentions(run.out, " field Big: ")) << run.out;
  // Nothing else is blamed.
  EXPECT_FALSE(Mentions(run.out, "index")) << run.out;
  EXPECT_FALSE(Mentions(run.out, "Small")) << run.out;
}

}  // namespace
}  // namespace estampo::testing
