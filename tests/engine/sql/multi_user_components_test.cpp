// Database components opened multi-user: two real processes (component_peer) write one file
// through queries of their own components at the same moment, and every row of each stays while
// an UPDATE that adds to a column loses none of the other's additions; a SELECT holds shared
// locks on the tables it reads against the other connections' writes; an UPDATE meeting another
// process's locks waits, runs again without changing any row twice, and gives up with its error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/sql/database_component.h"
#include "engine/sql/engine_error.h"
#include "engine/sql/lexer.h"
#include "engine/sql/local_cursor.h"
#include "engine/sql/query_component.h"
#include "engine/sql/select_table_locks.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/sql_union.h"
#include "engine/sql/statement_executor.h"
#include "engine/sql/table_component.h"
#include "engine/storage/temp_dir.h"

namespace estampo::testing {
namespace {

int NativeErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EABSException& e) {
    return e.NativeError();
  }
  return 0;
}

class MultiUserComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallStatementExecutor();
    file_ = dir_.File("shared.abs");
    database_.SetDatabaseName("shared");
    database_.SetDatabaseFileName(file_);
    database_.MultiUser = true;
    database_.CreateDatabase();
    database_.Open();
    Exec("CREATE TABLE rows (owner VARCHAR(20), i INTEGER)");
    Exec("CREATE TABLE counter (n INTEGER)");
    Exec("INSERT INTO counter VALUES (0)");
  }

  void Exec(const std::string& sql, const std::string& database = "shared") {
    TABSQuery query;
    query.DatabaseName = database;
    query.SetSQL({sql});
    query.ExecSQL();
  }

  std::vector<std::vector<std::string>> Select(const std::string& sql,
                                               const std::string& database = "shared") {
    TABSQuery query;
    query.DatabaseName = database;
    query.SetSQL({sql});
    query.Open();
    std::vector<std::vector<std::string>> rows;
    for (; !query.Eof(); query.Next()) {
      std::vector<std::string>& row = rows.emplace_back();
      for (int i = 0; i < query.FieldCount(); ++i) row.push_back(query.Fields(i).AsString());
    }
    return rows;
  }

  // Starts a peer that holds a lock of table `many` ("read" or "edit", see component_peer) and
  // answers once it holds it; ReleaseHolder lets it go and expects it to end well.
  pid_t StartHolder(const std::string& kind) {
    const pid_t pid = fork();
    if (pid == 0) {
      execl(COMPONENT_PEER_PATH, COMPONENT_PEER_PATH, file_.c_str(), "--hold", kind.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    EXPECT_GT(pid, 0);
    while (!std::filesystem::exists(file_ + ".ready.hold")) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ADD_FAILURE() << "holder ended early: " << status;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pid;
  }

  void ReleaseHolder(pid_t pid) {
    std::ofstream(file_ + ".release") << "";
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // Table `many`: rows k = 1 ... 5, each with n = 0.
  void MakeMany() {
    Exec("CREATE TABLE many (k INTEGER, n INTEGER)");
    Exec("INSERT INTO many VALUES (1, 0), (2, 0), (3, 0), (4, 0), (5, 0)");
  }

  std::vector<std::vector<std::string>> ManyRows() { return Select("SELECT k, n FROM many"); }

  static std::vector<std::vector<std::string>> ManyWith(int n) {
    std::vector<std::vector<std::string>> rows;
    for (int k = 1; k <= 5; ++k) rows.push_back({std::to_string(k), std::to_string(n)});
    return rows;
  }

  // Starts the peers, lets them go at once and expects each to end well.
  void RunPeers(const std::vector<std::string>& names, int count) {
    std::vector<pid_t> peers;
    for (const std::string& name : names) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        execl(COMPONENT_PEER_PATH, COMPONENT_PEER_PATH, file_.c_str(), name.c_str(),
              std::to_string(count).c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      peers.push_back(pid);
    }
    const auto ready = [&] {
      for (const std::string& name : names)
        if (!std::filesystem::exists(file_ + ".ready." + name)) return false;
      return true;
    };
    while (!ready()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ofstream(file_ + ".go") << "";
    for (const pid_t pid : peers) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
  }

  void TearDown() override { SetStatementRetries({}); }

  TempDir dir_;
  std::string file_;
  TABSDatabase database_;
};

TEST_F(MultiUserComponentsTest, ConcurrentWritersKeepEachOthersRowsAndUpdates) {
  constexpr int kCount = 40;
  // The test's own connection stays open meanwhile, as a program's would.
  RunPeers({"premier", "second"}, kCount);
  std::set<std::vector<std::string>> expected;
  for (const char* owner : {"premier", "second"})
    for (int i = 0; i < kCount; ++i) expected.insert({owner, std::to_string(i)});
  const auto rows = Select("SELECT owner, i FROM rows");
  EXPECT_EQ(rows.size(), expected.size());
  EXPECT_EQ(std::set<std::vector<std::string>>(rows.begin(), rows.end()), expected);
  EXPECT_EQ(Select("SELECT n FROM counter"),
            (std::vector<std::vector<std::string>>{{std::to_string(2 * kCount)}}));
}

std::unique_ptr<TABSSQLUnion> ParseSelect(const std::string& sql) {
  TABSLexer lexer(sql, nullptr, false);
  EXPECT_TRUE(lexer.GetNextCommand());
  std::unique_ptr<TABSSQLCommand> command = ParseSQLCommand(lexer, nullptr);
  auto* select = dynamic_cast<TABSSQLUnion*>(command.get());
  EXPECT_NE(select, nullptr);
  command.release();
  return std::unique_ptr<TABSSQLUnion>(select);
}

TEST_F(MultiUserComponentsTest, SelectLocksEveryTableItReadsUntilItEnds) {
  Exec("CREATE TABLE unread (x INTEGER)");
  TABSDatabase other;
  other.SetDatabaseName("other");
  other.SetDatabaseFileName(file_);
  other.MultiUser = true;
  other.Open();
  ASSERT_NE(other.SessionID(), database_.SessionID());
  TABSLocalCursor rows(other, "rows", false, true);
  TABSLocalCursor counter(other, "counter", false, true);
  TABSLocalCursor unread(other, "unread", false, true);
  const auto canWrite = [&](TABSLocalCursor& table) {
    const bool granted = table.DiskTable()->LockTable(other.SessionID(), ltRW, 1, 0);
    if (granted) table.DiskTable()->UnlockTable(other.SessionID(), ltRW);
    return granted;
  };
  // The subquery's table counts as read; a table the statement does not name stays free.
  const auto select = ParseSelect("SELECT owner FROM rows WHERE i IN (SELECT n FROM counter)");
  {
    const TABSSelectTableLocks locks(database_, *select);
    EXPECT_FALSE(canWrite(rows));
    EXPECT_FALSE(canWrite(counter));
    EXPECT_TRUE(canWrite(unread));
  }
  EXPECT_TRUE(canWrite(rows));
  EXPECT_TRUE(canWrite(counter));

  // A writer on one table: the attempt gives up and keeps no lock on the other table.
  ASSERT_TRUE(counter.DiskTable()->LockTable(other.SessionID(), ltRW, 1, 0));
  EXPECT_EQ(NativeErrorOf([&] { const TABSSelectTableLocks locks(database_, *select, 3, 10); }),
            20225);
  counter.DiskTable()->UnlockTable(other.SessionID(), ltRW);
  EXPECT_TRUE(canWrite(rows));
}

TEST_F(MultiUserComponentsTest, LastAutoincIsTheSessionsOwnAndOutlivesTheInsert) {
  Exec("CREATE TABLE numbered (id AUTOINC, name VARCHAR(10))");
  TABSDatabase other;
  other.SetDatabaseName("other");
  other.SetDatabaseFileName(file_);
  other.MultiUser = true;
  other.Open();
  const std::string last = "SELECT LASTAUTOINC(numbered, id) FROM counter";
  using Rows = std::vector<std::vector<std::string>>;
  // Each INSERT opens and closes the table; the value stays the session's.
  Exec("INSERT INTO numbered (name) VALUES ('a')");
  Exec("INSERT INTO numbered (name) VALUES ('b')");
  Exec("INSERT INTO numbered (name) VALUES ('c')", "other");
  EXPECT_EQ(Select(last), (Rows{{"2"}}));
  EXPECT_EQ(Select(last, "other"), (Rows{{"3"}}));
  // A session that got no value is told so, also on the number a disconnected one had.
  const int number = other.SessionID();
  other.Close();
  other.Open();
  ASSERT_EQ(other.SessionID(), number);
  EXPECT_EQ(NativeErrorOf([&] { Select(last, "other"); }), 30012);
}

TEST_F(MultiUserComponentsTest, UpdateMeetingAnEditRunsAgainAndChangesEachRowOnce) {
  MakeMany();
  const pid_t holder = StartHolder("edit");
  {
    // The other process's edit holds the record of k = 3 against this session.
    TABSTable many;
    many.DatabaseName = "shared";
    many.TableName = "many";
    many.Open();
    many.SetFilter("k = 3");
    many.SetFiltered(true);
    auto& cursor = static_cast<TABSLocalCursor&>(many.Cursor());
    ASSERT_TRUE(
        cursor.DiskTable()->IsRecordLocked(database_.SessionID(), many.GetBookmark().RecordID));
  }
  // The first attempt changes k = 1 and 2, then fails on k = 3; the holder lets go meanwhile.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ReleaseHolder(holder);
  });
  TABSQuery update;
  update.DatabaseName = "shared";
  update.SetSQL({"UPDATE many SET n = n + 1"});
  update.ExecSQL();
  release.join();
  EXPECT_EQ(update.RowsAffected(), 5);
  EXPECT_EQ(ManyRows(), ManyWith(1));
}

TEST_F(MultiUserComponentsTest, UpdateGivesUpWithTheLastAttemptsErrorAndChangesNothing) {
  MakeMany();
  TABSStatementRetries retries;
  retries.UpdateAttempts = 2;
  SetStatementRetries(retries);
  const pid_t holder = StartHolder("edit");
  int code = 0;
  try {
    Exec("UPDATE many SET n = n + 1");
  } catch (const EABSEngineError& e) {
    code = e.ErrorCode();
  }
  ReleaseHolder(holder);
  EXPECT_EQ(code, -12);
  EXPECT_EQ(ManyRows(), ManyWith(0));
}

TEST_F(MultiUserComponentsTest, UpdateWaitingForAReadersLockGivesUpAfterItsTries) {
  MakeMany();
  TABSStatementRetries retries;
  retries.TableLockTries = 5;
  retries.TableLockDelayMs = 20;
  SetStatementRetries(retries);
  const pid_t holder = StartHolder("read");
  std::string message;
  const int code = NativeErrorOf([&] {
    try {
      Exec("UPDATE many SET n = n + 1 WHERE k > 2");
    } catch (const std::exception& e) {
      message = e.what();
      throw;
    }
  });
  EXPECT_EQ(code, 20223);
  EXPECT_NE(message.find("Table is locked"), std::string::npos) << message;
  EXPECT_EQ(ManyRows(), ManyWith(0));
  ReleaseHolder(holder);
  Exec("UPDATE many SET n = n + 1");
  EXPECT_EQ(ManyRows(), ManyWith(1));
}

// A statement with no row to change reads under the shared lock only: another process's reading
// does not hold it up, while another's write lock (a commit under way) still does. A statement
// with rows to change still needs the write lock.
TEST_F(MultiUserComponentsTest, StatementFindingNoRowTakesOnlyTheSharedLock) {
  MakeMany();
  TABSStatementRetries retries;
  retries.TableLockTries = 5;
  retries.TableLockDelayMs = 20;
  SetStatementRetries(retries);
  struct Case {
    const char* holder;
    const char* sql;
    int code;
  };
  const Case cases[] = {
      {"read", "UPDATE many SET n = 1 WHERE k > 9", 0},
      {"read", "DELETE FROM many WHERE k > 9", 0},
      {"read", "DELETE FROM many WHERE k = 1", 20223},
      {"write", "UPDATE many SET n = 1 WHERE k > 9", 20223},
      {"write", "DELETE FROM many WHERE k > 9", 20223},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.holder) + ": " + c.sql);
    const pid_t holder = StartHolder(c.holder);
    TABSQuery query;
    query.DatabaseName = "shared";
    query.SetSQL({c.sql});
    EXPECT_EQ(NativeErrorOf([&] { query.ExecSQL(); }), c.code);
    if (c.code == 0) {
      EXPECT_EQ(query.RowsAffected(), 0);
    }
    ReleaseHolder(holder);
    std::filesystem::remove(file_ + ".ready.hold");
    std::filesystem::remove(file_ + ".release");
    EXPECT_EQ(ManyRows(), ManyWith(0));
  }
}

}  // namespace
}  // namespace estampo::testing
