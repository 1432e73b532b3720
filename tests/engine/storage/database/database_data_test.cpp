/*
 * Tests TABSDiskDatabaseData against a real file in a temporary directory: creating and reopening,
 * its active-sessions file, its table list with commits and rollbacks, object ids and the tables
 * lock. The fixture creates an encrypted database with 4096-byte pages, 8 pages per extent and
 * room for 700 sessions. TearDown closes it and requires testing::CheckFile to report no problems.
 * Errors are compared as their native code and message through ErrorOf. Two tests open the same
 * file from a ChildProcess in multi-user mode and step it with single-character messages over its
 * channel.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/check_helper.h"
#include "engine/storage/database/database_data.h"
#include "engine/storage/database/system_directory.h"
#include "engine/storage/database/transacted_file.h"
#include "engine/storage/page/database_check.h"
#include "engine/storage/page/page_types.h"
#include "engine/storage/temp_dir.h"
#include "platform/locks/child_process.h"

namespace estampo {
namespace {

using testing::ChildProcess;
using testing::TempDir;

constexpr int kPageSize = 4096;

// Returns {0, ""} when the action completes. Only EABSException is caught, so any other exception
// still fails the test.
std::pair<int, std::string> ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EABSException& e) {
    return {e.NativeError(), e.what()};
  }
  return {0, ""};
}

TABSTableListEntry Entry(const std::string& name, std::int32_t base) {
  // The base becomes TableID, and base + 1 to base + 3 become the metadata, most-updated and locks
  // page numbers; Entry("Lines", 30) gives 30, 31, 32, 33.
  return {name, base, base + 1, base + 2, base + 3};
}

class DatabaseDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = dir_.File("db.abs");
    // The last argument, 700, is the session capacity that MaxSessionCount reports later.
    database_.CreateDatabase(TABSPassword{"pw", craRijndael_128}, kPageSize, 8, 700);
  }

  void TearDown() override {
    database_.CloseDatabase();
    // CheckFile must return an empty list of problems after every test.
    EXPECT_EQ(testing::CheckFile(name_, "pw"), std::vector<std::string>{});
  }

  void Reopen(bool multiUser = false) {
    database_.CloseDatabase();
    // The same password as at creation; the two false flags are left as they are, and only the
    // multi-user flag varies.
    TABSDatabaseOpenOptions options{TABSPassword{"pw", craRijndael_128}, false, false, multiUser};
    database_.OpenDatabase(options);
  }

  TempDir dir_;
  std::string name_;
  // dir_ is declared before database_, so the temporary directory exists when database_ is built
  // from its path; name_ names the same file.
  TABSDiskDatabaseData database_{dir_.File("db.abs")};
};

TEST_F(DatabaseDataTest, NewDatabaseHasItsDirectoryAtPageTwoAndAnEmptyTableList) {
  Reopen();
  // Asking for the directory page with type ptFileSystemDirectory confirms that the page there has
  // that type. PutPage hands it back before the remaining checks.
  TABSPage* page = database_.PageManager().GetPage(kSystemSessionID, kSystemDirectoryPageNo,
                                                   ptFileSystemDirectory, true);
  database_.PageManager().PutPage(page);
  EXPECT_TRUE(database_.GetTablesList().empty());
  EXPECT_FALSE(database_.TableExists("anything"));
  EXPECT_EQ(database_.MaxSessionCount(), 700);
  EXPECT_EQ(database_.PageSize(), kPageSize);
  EXPECT_EQ(database_.PageCountInExtent(), 8);
  // 700 session bytes and the file header fit one data area.
  EXPECT_EQ(database_.ActiveSessionsFile().FilePages().size(), 1u);
}

TEST_F(DatabaseDataTest, SessionsFileSpansPagesForALargeCapacity) {
  // Works on a second file; the fixture's database is closed here and reopened at the end, so
  // TearDown's close and check still apply.
  database_.CloseDatabase();
  TABSDiskDatabaseData big(dir_.File("big.abs"));
  big.CreateDatabase(TABSPassword{"", craRijndael_128}, kPageSize, 8, 20000);
  big.CloseDatabase();
  // Default options carry the empty password the file was created with.
  TABSDatabaseOpenOptions options;
  big.OpenDatabase(options);
  EXPECT_EQ(big.MaxSessionCount(), 20000);
  // (20000 + 10) bytes over 4056-byte data areas.
  EXPECT_EQ(big.ActiveSessionsFile().FilePages().size(), 5u);
  big.CloseDatabase();
  EXPECT_EQ(testing::CheckFile(dir_.File("big.abs")), std::vector<std::string>{});
  Reopen();
}

TEST_F(DatabaseDataTest, CommittedTableListSurvivesReopenWithEveryEntryField) {
  TABSTableListFile& list = database_.TableListFile();
  list.AddTable(Entry("Orders", 10));
  list.AddTable(Entry(std::string(255, 'x'), 20));
  list.AddTable(Entry("Lines", 30));
  database_.Commit(kSystemSessionID, true);
  Reopen();
  EXPECT_EQ(database_.GetTablesList(),
            (std::vector<std::string>{"Orders", std::string(255, 'x'), "Lines"}));
  // Matching ignores case. The second argument is the native code raised when the name is missing,
  // as the "open unknown" case shows.
  const TABSTableListEntry& lines = database_.TableListFile().GetTable("LINES", 30396);
  EXPECT_EQ(lines.TableName, "Lines");
  EXPECT_EQ(lines.TableID, 30);
  EXPECT_EQ(lines.MetadataFilePageNo, 31);
  EXPECT_EQ(lines.MostUpdatedFilePageNo, 32);
  EXPECT_EQ(lines.LocksFilePageNo, 33);
}

// Table names are Windows-1252 on disk, as another writer of the file stores them.
TEST_F(DatabaseDataTest, TableNamesAreStoredAsWindows1252) {
  TABSSystemDirectory directory(database_.PageManager());
  directory.OpenFile();
  TABSInternalDBTransactedAccessFile file(database_.PageManager(), ptTableList);
  file.OpenFile(directory.GetFirstPageNo(dbftTablesList));
  auto stored = [&] {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.GetSize(kSystemSessionID)));
    file.ReadFile(kSystemSessionID, bytes.data(), static_cast<std::int32_t>(bytes.size()), true);
    return bytes;
  };

  database_.TableListFile().AddTable(Entry("Clé", 10));
  database_.Commit(kSystemSessionID, true);
  std::vector<std::uint8_t> bytes = stored();
  // One entry takes 272 bytes: a length byte, room for 255 name bytes (the longest name accepted),
  // and four 32-bit numbers.
  ASSERT_EQ(bytes.size(), 272u);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4),
            (std::vector<std::uint8_t>{3, 'C', 'l', 0xE9}));

  // A name another writer stored: "Œuvré" in Windows-1252.
  const std::uint8_t other[] = {5, 0x8C, 'u', 'v', 'r', 0xE9};
  // Overwrites only the length and the name; the rest of the entry, its numbers included, stays as
  // written, so TableID is still 10.
  std::copy(std::begin(other), std::end(other), bytes.begin());
  file.WriteFile(kSystemSessionID, bytes.data(), static_cast<std::int32_t>(bytes.size()), acaNone,
                 0);
  database_.Commit(kSystemSessionID, true);
  Reopen();
  EXPECT_EQ(database_.GetTablesList(), std::vector<std::string>{"Œuvré"});
  // Both the stored name and the lookup name are upper-cased, so the other case of the accented
  // letters still matches.
  EXPECT_TRUE(database_.TableExists("œUVRÉ")) << "upper-cased on both sides";
  EXPECT_EQ(database_.TableListFile().GetTable("Œuvré", 30396).TableID, 10);
  // Adding the same name in capitals is refused as a duplicate, with code 30395.
  EXPECT_EQ(ErrorOf([&] { database_.TableListFile().AddTable(Entry("ŒUVRÉ", 20)); }).first, 30395);
}

TEST_F(DatabaseDataTest, TableListChangesAndTheirErrors) {
  TABSTableListFile& list = database_.TableListFile();
  list.AddTable(Entry("Orders", 10));
  list.AddTable(Entry("Lines", 20));

  struct Case {
    const char* what;
    std::function<void()> action;
    int code;
    std::string message;
  };
  // Each case pairs an action with its expected code and, where one is given, the full message; a
  // 256-character name is refused with the duplicate code.
  const std::vector<Case> cases = {
      {"duplicate in another case", [&] { list.AddTable(Entry("oRDERS", 30)); }, 30395,
       "Cannot create table. Table 'oRDERS' already exists - Native error: 30395"},
      {"open unknown", [&] { list.GetTable("Missing", 30396); }, 30396,
       "Table 'Missing' does not exist. - Native error: 30396"},
      {"remove unknown", [&] { list.RemoveTable("Missing"); }, 30405,
       "Table 'Missing' does not exist. - Native error: 30405"},
      {"rename unknown", [&] { list.RenameTable("Missing", "Other"); }, 30397,
       "Table 'Missing' does not exist. - Native error: 30397"},
      {"rename onto another table", [&] { list.RenameTable("Orders", "LINES"); }, 30395,
       "Cannot create table. Table 'LINES' already exists - Native error: 30395"},
      {"name too long for its entry", [&] { list.AddTable(Entry(std::string(256, 'y'), 40)); },
       30395, ""},
      {"open twice", [&] { list.OpenFile(5); }, 30393,
       "Table list file already opened. - Native error: 30393"},
  };
  for (const Case& c : cases) {
    // ErrorOf yields {0, ""} for an action that does not throw, so a case that should fail but
    // succeeds shows up as code 0.
    auto [code, message] = ErrorOf(c.action);
    EXPECT_EQ(code, c.code) << c.what;
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message) << c.what;
    }
  }
  EXPECT_EQ(list.GetTablesList(), (std::vector<std::string>{"Orders", "Lines"}));

  // Renaming to the same name in another case is allowed even though a case-insensitive lookup
  // finds that name already taken.
  list.RenameTable("orders", "ORDERS");  // a change of case only is allowed
  list.RemoveTable("lines");
  // Only the changed list is committed and reopened; a single ORDERS entry must remain.
  database_.Commit(kSystemSessionID, false);
  Reopen();
  EXPECT_EQ(database_.GetTablesList(), std::vector<std::string>{"ORDERS"});
  EXPECT_TRUE(database_.TableExists("Orders"));
  EXPECT_FALSE(database_.TableExists("Lines"));
}

TEST_F(DatabaseDataTest, RollbackLeavesNothingAllocatedAndRestoresTheList) {
  database_.TableListFile().AddTable(Entry("Kept", 10));
  database_.Commit(kSystemSessionID, false);
  // Counts the used pages once "Kept" is committed, to compare after the rollback.
  const PageUsageCounts before = CountPageUsage(database_.PageManager());

  // Enough entries to grow the list by several pages.
  for (int i = 0; i < 60; ++i) {
    database_.TableListFile().AddTable(Entry("T" + std::to_string(i), 100 + i));
  }
  // Rolling back the system session undoes the uncommitted AddTable calls and releases the pages
  // the list grew into.
  database_.Rollback(kSystemSessionID);

  EXPECT_EQ(database_.GetTablesList(), std::vector<std::string>{"Kept"});
  const PageUsageCounts after = CountPageUsage(database_.PageManager());
  // The number of used pages must be back to the committed count, and the reopened file must list
  // only "Kept".
  EXPECT_EQ(after.used, before.used);
  Reopen();
  EXPECT_EQ(database_.GetTablesList(), std::vector<std::string>{"Kept"});
}

TEST_F(DatabaseDataTest, RollbackCallsRegisteredHandlersUntilRemoved) {
  std::vector<int> seen;
  // The handler receives the session number given to Rollback; the returned handle is what
  // RemoveRollbackHandler takes.
  const int handle = database_.AddRollbackHandler([&](int session) { seen.push_back(session); });
  database_.Rollback(3);
  database_.RemoveRollbackHandler(handle);
  database_.Rollback(4);
  // Only the rollback made while the handler was registered reached it.
  EXPECT_EQ(seen, std::vector<int>{3});
}

TEST_F(DatabaseDataTest, ObjectIdsIncreaseAcrossReopen) {
  const std::int32_t first = database_.GetNewObjectId();
  const std::int32_t second = database_.GetNewObjectId();
  EXPECT_GT(second, first);
  Reopen();
  // Ids keep rising after a reopen, so they are not handed out again from the start.
  EXPECT_GT(database_.GetNewObjectId(), second);
}

TEST_F(DatabaseDataTest, TablesLockNestsAndRefusesAnUnmatchedUnlock) {
  database_.LockTables();
  database_.LockTables();
  database_.UnlockTables();
  database_.UnlockTables();
  // Two locks need two unlocks; a third unlock has nothing to match and raises 20211.
  EXPECT_EQ(ErrorOf([&] { database_.UnlockTables(); }).first, 20211);
}

TEST_F(DatabaseDataTest, TablesLockHeldByAnotherProcessTimesOut) {
  Reopen(true);
  // The child locks and sends 'L', then waits. After the parent's 'g' it unlocks and sends 'U',
  // then waits again so it stays open until the parent's 'x'.
  ChildProcess child([&](ChildProcess::Channel& channel) {
    TABSDiskDatabaseData other(name_);
    TABSDatabaseOpenOptions options{TABSPassword{"pw", craRijndael_128}, false, false, true};
    other.OpenDatabase(options);
    other.LockTables();
    channel.Send('L');
    channel.Receive();
    other.UnlockTables();
    channel.Send('U');
    channel.Receive();
  });
  ASSERT_EQ(child.Receive(), 'L');
  // While the child holds the tables lock, the parent's attempt fails with 20210 rather than
  // waiting indefinitely.
  auto [code, message] = ErrorOf([&] { database_.LockTables(); });
  EXPECT_EQ(code, 20210);
  EXPECT_EQ(message, "Database tables are locked - Native error: 20210");
  child.Send('g');
  ASSERT_EQ(child.Receive(), 'U');
  // Once the child has unlocked, the same call succeeds.
  database_.LockTables();
  database_.UnlockTables();
  child.Send('x');
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(DatabaseDataTest, AnotherProcessSeesCommittedTablesInMultiUserMode) {
  Reopen(true);
  database_.TableListFile().AddTable(Entry("Shared", 10));
  // The commit comes before the child opens the file, so the child can see the committed entry.
  database_.Commit(kSystemSessionID, true);
  ChildProcess child([&](ChildProcess::Channel& channel) {
    TABSDiskDatabaseData other(name_);
    TABSDatabaseOpenOptions options{TABSPassword{"pw", craRijndael_128}, false, false, true};
    other.OpenDatabase(options);
    // Looks up the name in other capitals; the child answers 'Y' or 'N' over the channel.
    channel.Send(other.TableExists("SHARED") ? 'Y' : 'N');
  });
  EXPECT_EQ(child.Receive(), 'Y');
  EXPECT_EQ(child.Wait(), 0);
}

TEST(DatabaseDataOpen, WrongPasswordLeavesTheDatabaseClosed) {
  TempDir dir;
  {
    // The braces end this object's lifetime before the same file is opened again below.
    TABSDiskDatabaseData database(dir.File("p.abs"));
    database.CreateDatabase(TABSPassword{"secret", craRijndael_128}, kPageSize, 8);
  }
  TABSDiskDatabaseData database(dir.File("p.abs"));
  TABSDatabaseOpenOptions options{TABSPassword{"wrong", craRijndael_128}};
  // Only a nonzero code is required.
  EXPECT_NE(ErrorOf([&] { database.OpenDatabase(options); }).first, 0);
  // A failed open leaves the object closed.
  EXPECT_FALSE(database.IsOpened());
}

}  // namespace
}  // namespace estampo
