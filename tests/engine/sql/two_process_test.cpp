// Two real processes (component_peer) write one table file through queries of their own database
// components at the same moment: every row of each stays, and an UPDATE that adds to a column
// loses none of the other's additions.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/sql/database_component.h"
#include "engine/sql/query_component.h"
#include "engine/sql/statement_executor.h"
#include "engine/storage/temp_dir.h"

namespace estampo::testing {
namespace {

class TwoProcessTest : public ::testing::Test {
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

  void Exec(const std::string& sql) {
    TABSQuery query;
    query.DatabaseName = "shared";
    query.SetSQL({sql});
    query.ExecSQL();
  }

  std::vector<std::vector<std::string>> Select(const std::string& sql) {
    TABSQuery query;
    query.DatabaseName = "shared";
    query.SetSQL({sql});
    query.Open();
    std::vector<std::vector<std::string>> rows;
    for (; !query.Eof(); query.Next()) {
      std::vector<std::string>& row = rows.emplace_back();
      for (int i = 0; i < query.FieldCount(); ++i) row.push_back(query.Fields(i).AsString());
    }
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

  TempDir dir_;
  std::string file_;
  TABSDatabase database_;
};

TEST_F(TwoProcessTest, ConcurrentWritersKeepEachOthersRowsAndUpdates) {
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

}  // namespace
}  // namespace estampo::testing
