/*
 * Checks what the tables sub-command prints for a database made through the table fixture, what it
 * does with a wrong password, and that a file from plain create, which has no tables, is an error
 * rather than a crash.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/table_test_fixture.h"
#include "tool_run.h"

namespace estampo::testing {
namespace {

class TablesToolTest : public TableTest {};

TEST_F(TablesToolTest, ListsEveryTableWithItsRecordCountAndFields) {
  Create("Settings", {MakeFieldDef("Section", aftString, 40), MakeFieldDef("Value", aftInteger),
                      MakeFieldDef("Notes", aftMemo)});
  Create("Empty", {MakeFieldDef("Id", aftAutoInc)});
  TABSTableCursor& cursor = Open("Settings");
  for (int i = 0; i < 3; ++i) {
    Clear(cursor);
    Table().InsertRecord(cursor);
  }
  // The fixture's table handles are dropped and its database closed before the tool opens the same
  // file.
  tables_.clear();
  database_->CloseDatabase();

  const ToolRun run = RunTool({"tables", name_, "--password", "pw"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Each line holds the name, a tab, the record count, a tab and FieldList's text. The length
  // appears only for the sized string field.
  EXPECT_EQ(run.out,
            "Settings\t3\tSection aftString(40), Value aftInteger, Notes aftMemo\n"
            "Empty\t0\tId aftAutoInc\n");
  EXPECT_EQ(RunTool({"check", name_, "--password", "pw"}).out, "ok\n");

  const ToolRun wrong = RunTool({"tables", name_, "--password", "nope"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_TRUE(wrong.out.empty());

  // Reopened with the same password and cipher the fixture uses, so that its tear-down finds an
  // open database.
  TABSDatabaseOpenOptions options{TABSPassword{"pw", craRijndael_128}};
  database_->OpenDatabase(options);  // for the fixture's tear-down
}

TEST(TablesToolBareFile, FileWithoutTablesDirectoryIsAnErrorNotACrash) {
  TempDir dir;
  const std::string name = dir.File("bare.abs");
  ASSERT_EQ(RunTool({"create", name}).exitCode, 0);
  // A file fresh from create has no tables directory; ListTables has to fail with an error, exit
  // 1.
  const ToolRun run = RunTool({"tables", name});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(run.err.empty());
}

}  // namespace
}  // namespace estampo::testing
