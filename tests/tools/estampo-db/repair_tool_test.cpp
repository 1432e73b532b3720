// estampo-db check and repair on real files: the pages a process killed inside a transaction
// leaves allocated, and a record page index that lost its entries. Check names what repair would
// do, repair does it, check is clean afterwards and every committed row reads back by value.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/storage/btree/btree_page_cache_store.h"
#include "engine/storage/btree/btree_page_index.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/database/database_data.h"
#include "engine/storage/page/page.h"
#include "engine/storage/table/table_data.h"
#include "engine/storage/temp_dir.h"
#include "platform/locks/child_process.h"
#include "sql_shell.h"
#include "tool_run.h"

namespace estampo {
namespace {

using testing::ChildProcess;
using testing::RunTool;
using testing::TempDir;
using testing::ToolRun;

constexpr int kCommittedRows = 40;

// Every tenth note is longer than a page, so that it lies on a chain of pages of its own.
std::string Note(int id) {
  return id % 10 == 0 ? std::string(5000, static_cast<char>('a' + id % 26))
                      : "note " + std::to_string(id);
}

std::string InsertRows(int from, int to) {
  std::string sql;
  for (int id = from; id <= to; ++id) {
    sql += "INSERT INTO t VALUES (" + std::to_string(id) + ", 'n" + std::to_string(id) + "', '" +
           Note(id) + "');\n";
  }
  return sql;
}

// The shell's JSON line for SELECT id, name, note FROM t ORDER BY id over the committed rows.
std::string CommittedRowsJson() {
  std::string json = R"({"columns": ["id", "name", "note"], "rows": [)";
  for (int id = 1; id <= kCommittedRows; ++id) {
    if (id > 1) json += ", ";
    json += "[" + std::to_string(id) + ", \"n" + std::to_string(id) + "\", \"" + Note(id) + "\"]";
  }
  return json + "]}";
}

// Gives a script to the shell, then, when the shell asks for more, tells the parent and waits
// for it: the statements have run and their transaction is still open.
class ScriptThenWait : public std::streambuf {
 public:
  ScriptThenWait(std::string script, ChildProcess::Channel& channel, const std::ostringstream& out)
      : script_(std::move(script)), channel_(channel), out_(out) {}

 protected:
  int_type underflow() override {
    if (!given_) {
      given_ = true;
      setg(script_.data(), script_.data(), script_.data() + script_.size());
      return traits_type::to_int_type(*gptr());
    }
    channel_.Send(out_.str().find("error") == std::string::npos ? 'r' : 'e');
    channel_.Receive();
    return traits_type::eof();
  }

 private:
  std::string script_;
  ChildProcess::Channel& channel_;
  const std::ostringstream& out_;
  bool given_ = false;
};

class RepairToolTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_EQ(Sql("CREATE TABLE t (id INTEGER, name VARCHAR(200), note MEMO);\n"
                  "CREATE INDEX ix ON t (name);\n" +
                  InsertRows(1, kCommittedRows)),
              "");
  }

  std::vector<std::string> Args(std::vector<std::string> args) const {
    if (!password_.empty()) args.insert(args.end(), {"--password", password_});
    return args;
  }

  // Runs statements in the shell; answers the lines that report an error.
  std::string Sql(const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out, err;
    EXPECT_EQ(RunSqlShell(Args({"sql", file_, "--json"}), in, out, err), 0) << err.str();
    std::string errors;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);)
      if (line.find("\"error\"") != std::string::npos) errors += line + "\n";
    return errors;
  }

  std::string Select() {
    std::istringstream in;
    std::ostringstream out, err;
    RunSqlShell(Args({"sql", file_, "--json", "-c", "SELECT id, name, note FROM t ORDER BY id"}),
                in, out, err);
    return out.str();
  }

  std::int64_t UsedPages() { return ReadDatabaseInfo(file_, password_).usedPageCount; }

  void ExpectCheckOk() {
    const ToolRun check = RunTool(Args({"check", file_}));
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_EQ(check.out, "ok\n");
  }

  // Opens table t below the SQL layer so that a test can damage its storage, then closes it.
  template <typename Damage>
  void DamageTable(Damage damage) {
    TABSDiskDatabaseData database(file_);
    TABSDatabaseOpenOptions options;
    options.Password.Password = password_;
    database.OpenDatabase(options);
    TABSDiskTableData table(database, "t");
    TABSTableCursor cursor;
    cursor.TableName = "t";
    table.OpenTable(cursor);
    damage(database, table);
    table.CloseTable(cursor);
    database.CloseDatabase();
  }

  TempDir dir_;
  std::string file_ = dir_.File("repair.abs");
  std::string password_ = GetParam();
};

TEST_P(RepairToolTest, GivesBackThePagesOfATransactionKilledBeforeItsCommit) {
  ExpectCheckOk();
  const std::int64_t usedBefore = UsedPages();
  {
    // New rows, and long notes replacing short ones, in a transaction that never commits.
    std::string script = "START TRANSACTION;\n" + InsertRows(100, 159);
    script += "UPDATE t SET note = '" + std::string(6000, 'z') + "' WHERE id <= 5;\n";
    ChildProcess child([&](ChildProcess::Channel& channel) {
      std::ostringstream out, err;
      ScriptThenWait input(script, channel, out);
      std::istream in(&input);
      RunSqlShell(Args({"sql", file_, "--json"}), in, out, err);
    });
    ASSERT_EQ(child.Receive(), 'r');
    child.Kill();
  }
  const std::int64_t left = UsedPages() - usedBefore;
  ASSERT_GT(left, 0) << "the transaction allocated no page";

  const ToolRun check = RunTool(Args({"check", file_}));
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_EQ(check.out, "pages: " + std::to_string(left) +
                           " used pages nothing owns (repair gives them back)\n");

  const ToolRun repair = RunTool(Args({"repair", file_}));
  EXPECT_EQ(repair.exitCode, 0) << repair.err;
  EXPECT_EQ(repair.out, "gave back " + std::to_string(left) + " pages nothing owned\n");
  EXPECT_EQ(UsedPages(), usedBefore);
  ExpectCheckOk();
  EXPECT_EQ(Select(), CommittedRowsJson() + "\n");

  // The pages given back serve the next transaction, and the file stays sound.
  ASSERT_EQ(Sql(InsertRows(200, 205)), "");
  ExpectCheckOk();
  EXPECT_EQ(RunTool(Args({"repair", file_})).out, "nothing to repair\n");
}

TEST_P(RepairToolTest, RebuildsARecordPageIndexThatLostItsEntries) {
  DamageTable([](TABSDiskDatabaseData& database, TABSDiskTableData& table) {
    TABSBTreePageCacheStore store(database.PageManager(), 1, table.TableID());
    TABSBTreeRecordPageIndex index(store);
    index.OpenIndex(table.Metadata().FRecordPageIndexRoot);
    ASSERT_GT(index.Entries().size(), 1u);  // the rows lie on several record pages
    index.EmptyIndex();
    database.PageManager().ApplyChanges(1);
  });
  const ToolRun check = RunTool(Args({"check", file_}));
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_NE(
      check.out.find(
          "table t: record page index disagrees with the record pages (repair rebuilds it)\n"),
      std::string::npos)
      << check.out;

  const ToolRun repair = RunTool(Args({"repair", file_}));
  EXPECT_EQ(repair.exitCode, 0) << repair.err;
  EXPECT_EQ(repair.out,
            "table t: record page index rebuilt, " + std::to_string(kCommittedRows) + " records\n");
  ExpectCheckOk();
  EXPECT_EQ(Select(), CommittedRowsJson() + "\n");
}

// A user index that lost its entries, or whose root page was zeroed, is built again from the
// records; the old tree's pages are given back, so the file uses as many pages as before.
TEST_P(RepairToolTest, RebuildsADamagedUserIndexFromTheRecords) {
  const std::vector<std::uint8_t> sound = testing::ReadAll(file_);
  const std::int64_t usedBefore = UsedPages();
  enum class Damage { kEntriesLost, kRootZeroed };
  for (const Damage damage : {Damage::kEntriesLost, Damage::kRootZeroed}) {
    SCOPED_TRACE(damage == Damage::kEntriesLost ? "entries lost" : "root zeroed");
    testing::WriteAll(file_, sound);
    DamageTable([damage](TABSDiskDatabaseData& database, TABSDiskTableData& table) {
      if (damage == Damage::kEntriesLost) {
        table.VisitIndex(1, 0, [](TABSBTreeRecordIndex& index) { index.EmptyIndex(); });
        database.PageManager().ApplyChanges(1);
      } else {
        const std::vector<std::uint8_t> zeros(512, 0);
        database.PageManager().WritePageRegion(zeros.data(),
                                               table.Metadata().FIndexDefs[0].FRootPageNo,
                                               kPageHeaderSize, static_cast<int>(zeros.size()));
      }
    });
    const ToolRun check = RunTool(Args({"check", file_}));
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("table t: index ix disagrees with the records (repair rebuilds it)\n"),
              std::string::npos)
        << check.out;

    const ToolRun repair = RunTool(Args({"repair", file_}));
    EXPECT_EQ(repair.exitCode, 0) << repair.err;
    EXPECT_EQ(repair.out.rfind("table t: index ix rebuilt from " + std::to_string(kCommittedRows) +
                                   " records\ngave back ",
                               0),
              0u)
        << repair.out;
    EXPECT_EQ(UsedPages(), usedBefore);
    ExpectCheckOk();
    EXPECT_EQ(Select(), CommittedRowsJson() + "\n");
    std::istringstream in;
    std::ostringstream out, err;
    RunSqlShell(Args({"sql", file_, "--json", "-c", "SELECT id FROM t WHERE name = 'n17'"}), in,
                out, err);
    EXPECT_EQ(out.str(), "{\"columns\": [\"id\"], \"rows\": [[17]]}\n");
  }
}

TEST_P(RepairToolTest, NeedsTheFileToItself) {
  TABSDiskDatabaseData held(file_);
  TABSDatabaseOpenOptions options;
  options.Password.Password = password_;
  options.MultiUser = true;
  held.OpenDatabase(options);
  const ToolRun repair = RunTool(Args({"repair", file_}));
  EXPECT_EQ(repair.exitCode, 1);
  EXPECT_EQ(repair.out, "");
  EXPECT_NE(repair.err.find("30364"), std::string::npos) << repair.err;
  held.CloseDatabase();
  EXPECT_EQ(RunTool(Args({"repair", file_})).out, "nothing to repair\n");
}

// A header that claims far more pages than the file holds is refused at once, before anything
// is sized or walked by that count.
TEST_P(RepairToolTest, HeaderClaimingMorePagesThanTheFileHoldsIsRefused) {
  std::vector<std::uint8_t> bytes = testing::ReadAll(file_);
  const std::uint8_t claimed[] = {0xF0, 0xFF, 0xFF, 0x7F};  // TotalPageCount 2147483632
  std::copy(std::begin(claimed), std::end(claimed), bytes.begin() + 30);
  testing::WriteAll(file_, bytes);

  const ToolRun check = RunTool(Args({"check", file_}));
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_EQ(check.out, "file: shorter than its 2147483632 pages\n");
  for (const char* command : {"repair", "info"}) {
    const ToolRun run = RunTool(Args({command, file_}));
    EXPECT_EQ(run.exitCode, 1) << command;
    EXPECT_EQ(run.out, "") << command;
    EXPECT_EQ(run.err, "Invalid database format - Native error: 20237\n") << command;
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, RepairToolTest, ::testing::Values("", "secret"),
                         [](const auto& info) {
                           return std::string(info.param).empty() ? "Plain" : "Encrypted";
                         });

}  // namespace
}  // namespace estampo
