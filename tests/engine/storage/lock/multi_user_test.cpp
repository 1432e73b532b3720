// Several processes on one database file: lock peers (lock_peer) started as processes of their
// own, and the test process itself as one more participant.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "engine/base/abs_exception.h"
#include "engine/database.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/lock/peer_process.h"
#include "engine/storage/lock/peer_rows.h"
#include "engine/storage/table/database_sessions.h"
#include "engine/storage/temp_dir.h"

namespace estampo {
namespace {

using testing::PeerProcess;
using testing::TempDir;

// The session number of a "session N" answer.
std::string SessionOf(const std::string& answer) { return answer.substr(answer.find(' ') + 1); }

// Fixture where lock peers and this process share one file. CreateDatabase must run first, because
// it sets name_, which Peer and ConnectHere both use. here_ is a single TABSDatabaseSessions that
// every ConnectHere and OpenHere call in a test reuses. TearDown closes the cursors through here_
// before releasing it.
class MultiUserTest : public ::testing::Test {
 protected:
  // `indexed` adds an index on RowKey.
  void CreateDatabase(int capacity = 50, bool indexed = false) {
    name_ = dir_.File("shared.abs");
    TABSDiskDatabaseData database(name_);
    // The last argument is the session capacity; with 3, three peers connect and a fourth is
    // refused.
    database.CreateDatabase(TABSPassword{}, 4096, 8, capacity);
    TABSTableCursor cursor;
    cursor.TableName = testing::kPeerTable;
    TABSIndexDefs indexes;
    if (indexed) {
      TABSIndexDef& index = indexes.emplace_back();
      index.FName = "ByKey";
      // This index is index 0, the one the index-walk test visits.
      index.FColumns.emplace_back().FFieldName = "RowKey";
    }
    TABSDiskTableData::CreateTable(database, cursor, testing::PeerRowFields(), indexes, {});
    // Closing leaves this process holding nothing before the peers connect.
    database.CloseDatabase();
  }

  std::unique_ptr<PeerProcess> Peer(const std::string& mode = "multi") {
    auto peer = std::make_unique<PeerProcess>();
    // The answer is kept in last_ even when it is an error, so a refused peer can still be created
    // and its answer checked.
    last_ = peer->Ask("connect " + name_ + " " + mode);
    return peer;
  }

  // This process as one more participant.
  int ConnectHere(bool multiUser) {
    // Created on first use and reused afterwards, so one object sees every connect made here,
    // including one in the other mode.
    if (!here_) here_ = std::make_unique<TABSDatabaseSessions>(name_);
    TABSDatabaseOpenOptions options;
    options.MultiUser = multiUser;
    return here_->ConnectSession(options);
  }

  TABSTableCursor& OpenHere(int session, bool exclusive = false) {
    // Each cursor lives in its own unique_ptr, so a reference returned to a test stays valid as
    // the vector grows.
    auto& cursor = cursors_.emplace_back(std::make_unique<TABSTableCursor>());
    cursor->TableName = testing::kPeerTable;
    cursor->SessionID = session;
    cursor->Exclusive = exclusive;
    // If OpenTable throws, the cursor stays in cursors_; a caller that expects the throw must pop
    // it, or TearDown would close a cursor that never opened.
    here_->FindOrCreateTableData(testing::kPeerTable).OpenTable(*cursor);
    return *cursor;
  }
  TABSDiskTableData& TableHere() { return here_->FindOrCreateTableData(testing::kPeerTable); }

  // Opens the table in `peer` and here, each side then giving up its open cursor's ltIS, so that
  // only the locks a test takes itself take part; answers the session here.
  int OpenOnBothSidesHoldingNoLock(PeerProcess& peer) {
    // This assumes the peer connected first, as session 0, and has not opened a cursor yet, so it
    // gets cursor 1.
    EXPECT_EQ(peer.Ask("open 0"), "cursor 1");
    const int session = ConnectHere(true);
    OpenHere(session);
    EXPECT_TRUE(TableHere().UnlockTable(session, ltIS));
    EXPECT_EQ(peer.Ask("unlock 1 IS"), "ok");
    return session;
  }

  // The writers test expects an empty list once both peers have exited.
  std::vector<std::string> CheckFile() { return CheckDatabaseFile(name_, ""); }

  void TearDown() override {
    if (here_) {
      // The cursors are closed while here_ still exists, because TableHere goes through it.
      for (auto& cursor : cursors_) TableHere().CloseTable(*cursor);
      here_.reset();
    }
  }

  TempDir dir_;
  std::string name_;
  std::string last_;
  std::unique_ptr<TABSDatabaseSessions> here_;
  std::vector<std::unique_ptr<TABSTableCursor>> cursors_;
};

TEST_F(MultiUserTest, SessionNumbersAreTheFirstFreeSlotsAndComeBackWhenAProcessDies) {
  CreateDatabase();
  auto first = Peer();
  EXPECT_EQ(last_, "session 0");
  auto second = Peer();
  EXPECT_EQ(last_, "session 1");
  EXPECT_EQ(second->Ask("connections"), "count 2");
  first->Kill();  // never disconnects
  // The count drops although the killed peer never disconnected, so connections are counted by
  // live processes.
  EXPECT_EQ(second->Ask("connections"), "count 1");
  auto third = Peer();
  // The freed slot 0 is handed out again, ahead of slot 2.
  EXPECT_EQ(last_, "session 0");
  EXPECT_EQ(second->Exit(), 0);
  EXPECT_EQ(third->Exit(), 0);
  EXPECT_EQ(ConnectHere(true), 0) << "every slot is free again";
}

TEST_F(MultiUserTest, SingleUserAndMultiUserExcludeEachOther) {
  CreateDatabase();
  auto single = Peer("single");
  EXPECT_EQ(last_, "session 0");
  try {
    ConnectHere(true);
    FAIL() << "multi-user connect succeeded";
  } catch (const EABSException& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot connect session. Maximum connections quantity exceeded or database is "
                 "open in single-user mode - Native error: 20094");
  }
  EXPECT_EQ(single->Exit(), 0);

  // The refused connect left here_ usable, and slot 0 free for it.
  EXPECT_EQ(ConnectHere(true), 0) << "the refused connect left nothing open";
  auto late = Peer("single");
  EXPECT_EQ(last_, "readonly 0") << "a single user beside a multi-user session only reads";
  EXPECT_EQ(late->Ask("open 0"), "cursor 1");
  EXPECT_EQ(late->Ask("rows 1"), "rows 0 0");
  // rfind with position 0 tests only that the answer starts with "error".
  EXPECT_EQ(late->Ask("insert 1 1 0").rfind("error", 0), 0u) << "a read-only process cannot write";
}

TEST_F(MultiUserTest, OneProcessCannotMixTheTwoModes) {
  CreateDatabase();
  ConnectHere(true);
  try {
    ConnectHere(false);
    FAIL() << "mixed modes";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 20235);
  }
}

// Lock types in order ltIS ... ltX; compatible[held][requested] as another process sees it.
constexpr const char* kTypeNames[] = {"IS", "S", "SIRW", "XIRW", "RW", "U", "X"};
// The table is symmetric. For example, the RW row {1,0,1,0,0,1,0} grants only IS, SIRW and U, and
// both the X row and the X column are all zero.
constexpr bool kCompatible[7][7] = {
    {1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 0, 1, 0}, {1, 1, 1, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1, 0},
    {1, 0, 1, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0},
};

TEST_F(MultiUserTest, LockCompatibilityBetweenTwoProcesses) {
  CreateDatabase();
  auto holder = Peer();
  const int session = OpenOnBothSidesHoldingNoLock(*holder);
  TABSDiskTableData& table = TableHere();
  // The loop indexes double as TABSLockType values, so kTypeNames and kCompatible must follow the
  // enum order ltIS to ltX.
  for (int held = 0; held < 7; ++held) {
    ASSERT_EQ(holder->Ask(std::string("lock 1 ") + kTypeNames[held] + " 1 0"), "yes") << held;
    for (int requested = 0; requested < 7; ++requested) {
      const auto type = static_cast<TABSLockType>(requested);
      const bool granted = table.LockTable(session, type, 1, 0);
      EXPECT_EQ(granted, kCompatible[held][requested])
          << kTypeNames[held] << " held, " << kTypeNames[requested] << " requested";
      // Releasing each granted lock at once means only the holder's lock decides the next request.
      if (granted) table.UnlockTable(session, type);
    }
    ASSERT_EQ(holder->Ask(std::string("unlock 1 ") + kTypeNames[held]), "ok");
  }
  // This restores the ltIS this side gave up when the table was opened.
  ASSERT_TRUE(table.LockTable(session, ltIS, 1, 0));
}

// The reading types are taken by locking their byte before testing, without the locks file's
// lock: another process's test must still see a reading lock held here, and a reading lock
// refused while another process holds the locks file's lock must leave no byte behind.
TEST_F(MultiUserTest, ReadingLocksTakenHereAreSeenByOtherProcessesAndLeaveNothingWhenRefused) {
  CreateDatabase();
  auto other = Peer();
  const int session = OpenOnBothSidesHoldingNoLock(*other);
  TABSDiskTableData& table = TableHere();
  for (const TABSLockType reading : {ltIS, ltS}) {
    const std::string name = kTypeNames[reading];
    ASSERT_TRUE(table.LockTable(session, reading, 1, 0)) << name;
    for (int requested = 0; requested < 7; ++requested) {
      const std::string type = kTypeNames[requested];
      const std::string answer = other->Ask("lock 1 " + type + " 1 0");
      EXPECT_EQ(answer, kCompatible[reading][requested] ? "yes" : "no")
          << name << " held here, " << type << " requested by the other process";
      if (answer == "yes") ASSERT_EQ(other->Ask("unlock 1 " + type), "ok");
    }
    ASSERT_TRUE(table.UnlockTable(session, reading));

    // The locks file's lock, held as an exclusive lock by the other process.
    ASSERT_EQ(other->Ask("lock 1 X 1 0"), "yes");
    EXPECT_FALSE(table.LockTable(session, reading, 1, 0)) << name;
    EXPECT_FALSE(table.HoldsTableLock(session, reading)) << name;
    ASSERT_EQ(other->Ask("unlock 1 X"), "ok");
    // Neither IS nor S is compatible with X, so a byte left behind by the refused lock would make
    // this second X request fail.
    EXPECT_EQ(other->Ask("lock 1 X 1 0"), "yes") << "the refused " << name << " left its byte";
    ASSERT_EQ(other->Ask("unlock 1 X"), "ok");
  }
}

TEST_F(MultiUserTest, AnExclusiveCursorKeepsOtherProcessesFromOpeningTheTable) {
  CreateDatabase();
  auto holder = Peer();
  ASSERT_EQ(holder->Ask("open 0 exclusive"), "cursor 1");
  const int session = ConnectHere(true);
  const auto start = std::chrono::steady_clock::now();
  try {
    OpenHere(session);
    FAIL() << "opened";
  } catch (const EABSException& e) {
    EXPECT_STREQ(e.what(), "Cannot open table 'Rows'. Table is locked - Native error: 20209");
  }
  // The bound is half of 50 tries × 100 ms, which leaves slack for timing.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500))
      << "50 tries about 100 ms apart";
  // The failed cursor is dropped so that TearDown does not try to close it.
  cursors_.pop_back();
  ASSERT_EQ(holder->Ask("close 1"), "ok");
  OpenHere(session);
  auto other = Peer();
  // SessionOf turns the answer "session N" into N. The exclusive open fails because this process
  // now has the table open.
  EXPECT_EQ(other->Ask("open " + SessionOf(last_) + " exclusive"),
            "error 20208 Cannot access table 'Rows' in exclusive mode. Table is open by another "
            "user - Native error: 20208");
}

TEST_F(MultiUserTest, CapacityThreeAdmitsThreeSessions) {
  CreateDatabase(3);
  std::vector<std::unique_ptr<PeerProcess>> peers;
  for (int i = 0; i < 3; ++i) {
    peers.push_back(Peer());
    EXPECT_EQ(last_, "session " + std::to_string(i));
  }
  auto fourth = Peer();
  // Slots 0 to 2 are taken, so the fourth connect answers with error 20094 instead of a session.
  EXPECT_EQ(last_.rfind("error 20094 ", 0), 0u) << last_;
  EXPECT_EQ(peers[0]->Ask("connections"), "count 3");
}

TEST_F(MultiUserTest, TwoWritersKeepEachOthersRecords) {
  CreateDatabase();
  auto a = Peer();
  auto b = Peer();
  ASSERT_EQ(a->Ask("open 0"), "cursor 1");
  ASSERT_EQ(b->Ask("open 1"), "cursor 1");
  ASSERT_EQ(a->Ask("rows 1"), "rows 0 0") << "both have read the empty table";
  ASSERT_EQ(b->Ask("rows 1"), "rows 0 0");
  for (int key = 1; key <= 40; ++key) {
    // Odd keys go through a and even keys through b, 20 rows each. Both then count all 40, both by
    // scan and by record count.
    ASSERT_EQ((key % 2 ? a : b)->Ask("insert 1 " + std::to_string(key) + " 0"), "ok") << key;
  }
  EXPECT_EQ(a->Ask("rows 1"), "rows 40 40");
  EXPECT_EQ(b->Ask("rows 1"), "rows 40 40");
  ASSERT_EQ(b->Ask("update 1 7 3"), "ok");
  // Key 7 is odd, so a inserted it and b then updated it; a must still find the row after b's
  // change.
  EXPECT_EQ(a->Ask("update 1 7 4"), "ok") << "a finds the row b changed";
  EXPECT_EQ(a->Exit(), 0);
  EXPECT_EQ(b->Exit(), 0);
  EXPECT_EQ(CheckFile(), std::vector<std::string>{});
}

TEST_F(MultiUserTest, AReaderSeesAnotherProcessesCommitsAndNeverATornRow) {
  CreateDatabase();
  const int session = ConnectHere(true);
  TABSTableCursor& cursor = OpenHere(session);
  TABSDiskTableData& table = TableHere();
  auto writer = Peer();
  ASSERT_EQ(writer->Ask("open " + SessionOf(last_)), "cursor 1");
  for (int version = 0; version < 5; ++version) {
    // Version 0 inserts key 9, and versions 1 to 4 update that same row, so the table always holds
    // exactly one row.
    const std::string verb = version == 0 ? "insert" : "update";
    ASSERT_EQ(writer->Ask(verb + " 1 9 " + std::to_string(version)), "ok");
    ASSERT_EQ(table.First(cursor), grrOK);
    const testing::PeerRow row = testing::ReadPeerRow(table, cursor);
    EXPECT_EQ(row.Version, version) << "the cached page was revalidated";
    EXPECT_TRUE(testing::IsWhole(row)) << row.Body;
    EXPECT_EQ(table.GetRecordCount(cursor), 1);
  }
}

TEST_F(MultiUserTest, AnIndexWalkKeepsOtherProcessesFromCommittingUntilItEnds) {
  CreateDatabase(50, true);
  const int session = ConnectHere(true);
  OpenHere(session);
  auto writer = Peer();
  ASSERT_EQ(writer->Ask("open " + SessionOf(last_)), "cursor 1");
  ASSERT_EQ(writer->Ask("insert 1 9 0"), "ok");
  bool walked = false;
  // Index 0 is ByKey, which exists because the database was created with indexed set to true.
  TableHere().VisitIndex(session, 0, [&](TABSBTreeRecordIndex&) {
    walked = true;
    // A commit takes ltRW, which the walk's ltS refuses: the tree cannot change under it.
    EXPECT_EQ(writer->Ask("lock 1 RW 1 0"), "no");
  });
  EXPECT_TRUE(walked);
  // Once VisitIndex returns, its ltS is gone and the writer's ltRW is granted.
  EXPECT_EQ(writer->Ask("lock 1 RW 1 0"), "yes");
}

TEST_F(MultiUserTest, ReadsInsideAHeldSharedLockKeepWritersOutAndSeeCommitsMadeAfterIt) {
  CreateDatabase();
  const int session = ConnectHere(true);
  TABSTableCursor& cursor = OpenHere(session);
  TABSDiskTableData& table = TableHere();
  auto writer = Peer();
  ASSERT_EQ(writer->Ask("open " + SessionOf(last_)), "cursor 1");
  ASSERT_EQ(writer->Ask("insert 1 1 0"), "ok");
  ASSERT_EQ(writer->Ask("insert 1 2 0"), "ok");
  // The versions by key, read as a statement reads: inside the ltS it holds for its whole run.
  const auto readAll = [&] {
    std::map<int, int> versions;
    // Each call takes ltS and releases it, so every call reads as one statement.
    EXPECT_TRUE(table.LockTable(session, ltS, 1, 0));
    for (auto r = table.First(cursor); r == grrOK; r = table.GetRecordBuffer(cursor, grmNext)) {
      const testing::PeerRow row = testing::ReadPeerRow(table, cursor);
      versions[row.Key] = row.Version;
      // Between two reads, as after the last one, no commit can land.
      EXPECT_EQ(writer->Ask("lock 1 RW 1 0"), "no") << "after key " << row.Key;
    }
    // The record count must match the number of distinct keys the scan saw.
    EXPECT_EQ(table.GetRecordCount(cursor), static_cast<std::int64_t>(versions.size()));
    EXPECT_TRUE(table.UnlockTable(session, ltS));
    return versions;
  };
  EXPECT_EQ(readAll(), (std::map<int, int>{{1, 0}, {2, 0}}));
  // The reads left no lock behind, and the next statement sees what was committed meanwhile.
  ASSERT_EQ(writer->Ask("update 1 1 1"), "ok");
  ASSERT_EQ(writer->Ask("insert 1 3 0"), "ok");
  // The second call sees the update to key 1 and the new key 3, both committed after the first
  // call ended.
  EXPECT_EQ(readAll(), (std::map<int, int>{{1, 1}, {2, 0}, {3, 0}}));
  EXPECT_EQ(writer->Ask("lock 1 RW 1 0"), "yes");
}

TEST_F(MultiUserTest, RecordLocksAreSeenByOtherProcesses) {
  CreateDatabase();
  auto a = Peer();
  ASSERT_EQ(a->Ask("open 0"), "cursor 1");
  ASSERT_EQ(a->Ask("insert 1 1 0"), "ok");
  ASSERT_EQ(a->Ask("insert 1 2 0"), "ok");
  // Key 1 is taken with 1 try and no delay, and it succeeds.
  ASSERT_EQ(a->Ask("lockrecord 1 1 1 0"), "yes");
  EXPECT_EQ(a->Ask("lockrecord 1 2 1 0"), "no") << "one record lock per session and table";

  const int session = ConnectHere(true);
  TABSTableCursor& cursor = OpenHere(session);
  TABSDiskTableData& table = TableHere();
  ASSERT_EQ(table.First(cursor), grrOK);
  // The scan collects two record IDs; the test expects the first one to be the row the peer
  // locked.
  const TABSPageItemID first = cursor.CurrentRecordID;
  ASSERT_EQ(table.GetRecordBuffer(cursor, grmNext), grrOK);
  const TABSPageItemID second = cursor.CurrentRecordID;
  EXPECT_TRUE(table.IsRecordLocked(session, first));
  EXPECT_FALSE(table.IsRecordLocked(session, second));
  // Even with 2 tries 10 apart, the lock the peer holds is refused.
  EXPECT_FALSE(table.LockRecord(session, first, 2, 10));
  EXPECT_TRUE(table.LockRecord(session, second, 1, 0));
  ASSERT_EQ(a->Ask("unlockrecord 1 1"), "yes");
  // After the peer's unlockrecord, the first row no longer shows as locked from this process.
  EXPECT_FALSE(table.IsRecordLocked(session, first));
}

}  // namespace
}  // namespace estampo
