// Reliability soak: eight worker processes insert, update and delete their own rows of one
// multi-user table and read everyone's, for a fixed number of rounds; one of them is killed
// halfway and started again. At the end every committed row is there exactly once, the file
// checks ok, and no worker saw a torn or stale row (a worker fails when it does).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/storage/lock/peer_process.h"
#include "engine/storage/lock/peer_rows.h"
#include "engine/storage/lock/soak_worker.h"
#include "engine/storage/table/database_sessions.h"
#include "engine/storage/temp_dir.h"

namespace estampo {
namespace {

using testing::PeerProcess;

constexpr int kWorkers = 8;
constexpr int kRounds = 60;
constexpr int kKilled = 3;
constexpr const char* kPassword = "soak";

std::unique_ptr<PeerProcess> StartWorker(const std::string& file, int owner) {
  return std::make_unique<PeerProcess>(std::vector<std::string>{
      "soak", file, kPassword, std::to_string(owner), std::to_string(kRounds)});
}

// Waits for the worker's last line: "done", or what went wrong.
std::string Finish(PeerProcess& worker) {
  std::string line;
  for (std::string next = worker.ReadLine(); !next.empty(); next = worker.ReadLine()) line = next;
  return line;
}

TEST(SoakTest, EightProcessesKeepEveryCommittedRowExactlyOnce) {
  testing::TempDir dir;
  const std::string name = dir.File("soak.abs");
  {
    TABSDiskDatabaseData database(name);
    database.CreateDatabase(TABSPassword{kPassword, craRijndael_128}, 4096, 8, 500);
    TABSTableCursor cursor;
    cursor.TableName = testing::kPeerTable;
    TABSDiskTableData::CreateTable(database, cursor, testing::PeerRowFields(), {}, {});
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<PeerProcess>> workers;
  for (int owner = 0; owner < kWorkers; ++owner) workers.push_back(StartWorker(name, owner));

  // Killed in the middle of its run, then started again.
  for (int round = 0; round < kRounds / 2; ++round) {
    ASSERT_EQ(workers[kKilled]->ReadLine(), "round " + std::to_string(round));
  }
  workers[kKilled]->Kill();
  workers[kKilled] = StartWorker(name, kKilled);

  for (int owner = 0; owner < kWorkers; ++owner) {
    EXPECT_EQ(Finish(*workers[owner]), "done") << "worker " << owner;
    EXPECT_EQ(workers[owner]->Wait(), 0) << "worker " << owner;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("rounds_per_second", std::to_string(kWorkers * kRounds / seconds));
  std::cout << "soak: " << kWorkers * kRounds << " rounds in " << seconds << " s, "
            << kWorkers * kRounds / seconds << " rounds per second\n";

  EXPECT_EQ(CheckDatabaseFile(name, kPassword), std::vector<std::string>{});

  TABSDatabaseSessions sessions(name);
  TABSDatabaseOpenOptions options{TABSPassword{kPassword, craRijndael_128}};
  options.MultiUser = true;
  const int session = sessions.ConnectSession(options);
  TABSDiskTableData& table = sessions.FindOrCreateTableData(testing::kPeerTable);
  TABSTableCursor cursor;
  cursor.TableName = testing::kPeerTable;
  cursor.SessionID = session;
  table.OpenTable(cursor);
  std::map<int, testing::OwnRows> found;
  int rows = 0;
  for (auto r = table.First(cursor); r == grrOK; r = table.GetRecordBuffer(cursor, grmNext)) {
    const testing::PeerRow row = testing::ReadPeerRow(table, cursor);
    EXPECT_TRUE(testing::IsWhole(row)) << row.Body;
    EXPECT_TRUE(found[row.Owner].emplace(row.Key, row.Version).second)
        << "row " << row.Owner << "/" << row.Key << " twice";
    ++rows;
  }
  EXPECT_EQ(table.GetRecordCount(cursor), rows);
  const testing::OwnRows expected = testing::ExpectedOwnRows(kRounds);
  for (int owner = 0; owner < kWorkers; ++owner) {
    EXPECT_EQ(found[owner], expected) << "worker " << owner;
  }
  table.CloseTable(cursor);
  sessions.DisconnectSession(session);
}

}  // namespace
}  // namespace estampo
