// estampo-db sql run as a process: statements read from standard input or given with -c, JSON
// lines and aligned tables, errors that do not stop the run, and a file shared with another open
// connection.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/sql/database_component.h"
#include "engine/sql/local_cursor.h"
#include "engine/sql/table_component.h"
#include "engine/storage/temp_dir.h"

namespace estampo::testing {
namespace {

// Holds the exit status and the merged stdout and stderr, split into lines without their newlines.
struct ShellRun {
  int exitCode;
  std::vector<std::string> lines;
};

// Each test gets its own temporary directory. dir_ is declared before file_, so it exists when
// file_ is named inside it.
class SqlShellTest : public ::testing::Test {
 protected:
  // Runs the tool with `input` on its standard input; `args` follow "sql FILE".
  ShellRun Shell(const std::string& input, const std::string& args = "--json") {
    const std::string in = dir_.File("in.sql");
    const std::string out = dir_.File("out.txt");
    // The temporary ofstream is flushed and closed at the end of this statement, so the input file
    // is complete before the shell reads it.
    std::ofstream(in) << input;
    // The command redirects standard input from the file and sends both output streams into one
    // file with 2>&1, so error text lands in lines too.
    const std::string command = std::string(ESTAMPO_DB_BIN) + " sql " + file_ + " " + args + " < " +
                                in + " > " + out + " 2>&1";
    const int status = std::system(command.c_str());
    // A process that did not exit normally gets -1; otherwise the result is its exit status.
    ShellRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
    std::ifstream result(out);
    for (std::string line; std::getline(result, line);) run.lines.push_back(line);
    return run;
  }

  TempDir dir_;
  std::string file_ = dir_.File("shell.abs");
};

TEST_F(SqlShellTest, JsonModePrintsOneLinePerStatementAndGoesOnAfterAnError) {
  // The file must not exist yet: the shell run below creates it.
  ASSERT_FALSE(std::filesystem::exists(file_));
  const ShellRun run = Shell(
      "CREATE TABLE v (i INTEGER, f FLOAT, s VARCHAR(10), b BOOLEAN, d DATE, t TIME,\n"
      "  dt TIMESTAMP, m MEMO);\n"
      "INSERT INTO v VALUES (1, 2.5, 'a\"b', TRUE, '2024-03-05', '13:45:07',\n"
      " '2024-03-05 13:45:07', 'x'), (2, -0.25, NULL, FALSE, NULL, NULL, NULL, NULL);\n"
      "SELECT nothing FROM v;\n"
      "SELECT * FROM v ORDER BY i;\n"
      "UPDATE v SET s = 'é' WHERE i = 2;\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(file_));
  // One line per statement, the failing SELECT included, and an exit status of 0: in stdin mode an
  // error does not stop the remaining statements.
  ASSERT_EQ(run.lines.size(), 5u);
  EXPECT_EQ(run.lines[0], R"({"rows_affected": 0})");
  EXPECT_EQ(run.lines[1], R"({"rows_affected": 2})");
  EXPECT_TRUE(run.lines[2].starts_with(R"({"error": "Cannot find field nothing)")) << run.lines[2];
  EXPECT_TRUE(run.lines[2].ends_with(R"(", "code": 10323})")) << run.lines[2];
  EXPECT_EQ(run.lines[3],
            R"({"columns": ["i", "f", "s", "b", "d", "t", "dt", "m"], "rows": [)"
            R"([1, 2.5, "a\"b", true, "2024-03-05", "13:45:07", "2024-03-05 13:45:07", "x"], )"
            R"([2, -0.25, null, false, null, null, null, null]]})");
  EXPECT_EQ(run.lines[4], R"({"rows_affected": 1})");

  // A second run works on the same file, in one session: a transaction spans statements.
  const ShellRun again =
      Shell("START TRANSACTION;\nDELETE FROM v;\nROLLBACK;\nSELECT s FROM v WHERE i = 2;\n");
  ASSERT_EQ(again.lines.size(), 4u);
  EXPECT_EQ(again.lines[1], R"({"rows_affected": 2})");
  EXPECT_EQ(again.lines[3], R"({"columns": ["s"], "rows": [["é"]]})");
}

TEST_F(SqlShellTest, TableModeAlignsTheColumns) {
  const ShellRun run = Shell(
      "CREATE TABLE p (name VARCHAR(20), qty INTEGER);\n"
      "INSERT INTO p VALUES ('vis', 1200), ('équerre', 3), ('x', NULL);\n"
      "SELECT name, qty FROM p ORDER BY name;\n",
      "");
  EXPECT_EQ(run.exitCode, 0);
  // Column widths count characters, not bytes: "équerre" is 7 characters, so "name" is padded to 7
  // and its rule is 7 + 2 = 9 dashes, while "1200" gives the qty rule 4 + 2 = 6. ORDER BY puts
  // 'équerre' after 'x', and a NULL prints as NULL.
  const std::vector<std::string> expected = {
      "0 rows affected", "3 rows affected", " name    | qty", "---------+------",
      " vis     | 1200", " x       | NULL", " équerre | 3",   "(3 rows)"};
  EXPECT_EQ(run.lines, expected);
}

TEST_F(SqlShellTest, ScriptOptionRunsOnceAndFailsWithExitCodeOne) {
  // Standard input is empty here; the -c text alone supplies the statements, and its two
  // statements are split at the semicolon.
  ShellRun ok = Shell("", "--json -c \"CREATE TABLE a (i INTEGER); INSERT INTO a VALUES (7)\"");
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_EQ(ok.lines,
            (std::vector<std::string>{R"({"rows_affected": 0})", R"({"rows_affected": 1})"}));
  ShellRun failed = Shell("", "--json -c \"INSERT INTO missing VALUES (1)\"");
  // Unlike stdin mode, a failing statement given with -c ends the run with exit code 1.
  EXPECT_EQ(failed.exitCode, 1);
  ASSERT_EQ(failed.lines.size(), 1u);
  EXPECT_TRUE(failed.lines[0].starts_with(R"({"error": )")) << failed.lines[0];
  // An unknown option is a usage error, exit 2.
  EXPECT_EQ(Shell("", "--bogus").exitCode, 2);
}

TEST_F(SqlShellTest, SharesTheFileWithAnotherMultiUserConnection) {
  ASSERT_EQ(Shell("CREATE TABLE s (k VARCHAR(10));\n").exitCode, 0);
  TABSDatabase held;
  held.SetDatabaseName("held");
  held.SetDatabaseFileName(file_);
  held.MultiUser = true;
  // This connection opens the file multi-user and stays open while the shell runs in another
  // process.
  held.Open();
  {
    TABSTable table;
    table.DatabaseName = "held";
    table.TableName = "s";
    table.Open();
    table.Append();
    table.FieldByName("k").SetAsString("mine");
    table.Post();
  }
  const ShellRun shared = Shell("SELECT k FROM s;\n");
  // The shell, by default, opens the file alongside the held connection and reads the row it
  // posted.
  EXPECT_EQ(shared.lines, (std::vector<std::string>{R"({"columns": ["k"], "rows": [["mine"]]})"}));
  const ShellRun exclusive = Shell("SELECT k FROM s;\n", "--json --single-user");
  // With --single-user the shell cannot open the file while the held connection has it open.
  EXPECT_NE(exclusive.exitCode, 0);
}

TEST_F(SqlShellTest, UpdateWaitsForAnotherSessionsTableLock) {
  ASSERT_EQ(Shell("CREATE TABLE s (k VARCHAR(10));\nINSERT INTO s VALUES ('old');\n").exitCode, 0);
  TABSDatabase held;
  held.SetDatabaseName("held");
  held.SetDatabaseFileName(file_);
  held.MultiUser = true;
  held.Open();
  auto stored = [&] {
    TABSTable table;
    table.DatabaseName = "held";
    table.TableName = "s";
    table.Open();
    return table.FieldByName("k").AsString();
  };
  TABSLocalCursor cursor(held, "s", false, true);
  // The held session takes a read-write lock on table s before the shell process starts.
  ASSERT_TRUE(cursor.DiskTable()->LockTable(held.SessionID(), ltRW, 1, 0));

  const std::string in = dir_.File("update.sql");
  const std::string out = dir_.File("update.txt");
  std::ofstream(in) << "UPDATE s SET k = 'new';\n";
  std::thread shell([&] {
    const std::string command =
        std::string(ESTAMPO_DB_BIN) + " sql " + file_ + " --json < " + in + " > " + out + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
  });
  // After 1.5 seconds the update must not have reached the table, since the lock is still held.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(stored(), "old");
  cursor.DiskTable()->UnlockTable(held.SessionID(), ltRW);
  // Unlocking comes before join: the thread cannot finish while the lock blocks its UPDATE.
  shell.join();
  std::ifstream result(out);
  std::string line;
  std::getline(result, line);
  // The shell must report one row changed and exit 0, so its UPDATE waited for the lock to go away
  // instead of failing.
  EXPECT_EQ(line, R"({"rows_affected": 1})");
  EXPECT_EQ(stored(), "new");
}

// Each INSERT of a transaction reopens the table: the autoincrement goes on from the earlier
// statements, a rollback gives back only uncommitted values, in either mode.
TEST_F(SqlShellTest, AutoincrementGoesOnAcrossStatementsOfATransaction) {
  for (const std::string mode : {"--json --single-user", "--json"}) {
    SCOPED_TRACE(mode);
    // Each mode starts from a fresh file, so Id values start again at 1.
    std::filesystem::remove(file_);
    const ShellRun run = Shell(
        "CREATE TABLE a (Id AUTOINC, x INTEGER);\n"
        "START TRANSACTION;\nINSERT INTO a (x) VALUES (1);\nINSERT INTO a (x) VALUES (2);\n"
        "COMMIT;\n"
        "START TRANSACTION;\nINSERT INTO a (x) VALUES (3);\nINSERT INTO a (x) VALUES (4);\n"
        "ROLLBACK;\n"
        "START TRANSACTION;\nINSERT INTO a (x) VALUES (5);\nINSERT INTO a (x) VALUES (6);\n"
        "COMMIT;\n"
        "SELECT Id, x FROM a ORDER BY x;\n",
        mode);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_FALSE(run.lines.empty());
    // Values 3 and 4, taken by the rolled-back inserts, are handed out again: x = 5 and x = 6 get
    // Id 3 and 4.
    EXPECT_EQ(run.lines.back(),
              R"({"columns": ["Id", "x"], "rows": [[1, 1], [2, 2], [3, 5], [4, 6]]})");
  }
}

}  // namespace
}  // namespace estampo::testing
