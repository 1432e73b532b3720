/*
 * Tests of the page cache in the disk page manager. They cover per-session changes that other
 * sessions see only after ApplyChanges, cancelled changes, pages added and removed within one
 * session, least-recently-used eviction, request errors, and pages rewritten or removed by another
 * process. They also cover pages kept across a close and reopen, and pages trusted through the
 * table state a TABSWorkTableStateSource reports. The fixture creates an encrypted database with
 * 1024-byte pages and four-page extents. Tests change a page by taking it with GetPage, writing
 * text into its data area and returning it with PutPage, then commit with ApplyChanges. Other
 * processes are run through ChildProcess: each one opens the file in multi-user mode, commits, and
 * signals back before the parent waits for it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "engine/base/abs_exception.h"
#include "engine/storage/check_helper.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/page/disk_page_manager.h"
#include "engine/storage/page/page_types.h"
#include "engine/storage/page/work_table_state.h"
#include "engine/storage/temp_dir.h"
#include "platform/locks/child_process.h"

namespace estampo {
namespace {

using testing::ChildProcess;
using testing::ErrorOf;
using testing::ReadAll;
using testing::TempDir;

// Opens an existing file in multi-user mode, giving the password with Rijndael-128; the tests pass
// "pw", the password the fixture creates the file with.
void OpenShared(TABSDiskPageManager& manager, const std::string& name,
                const std::string& password = "") {
  TABSPassword record{password, craRijndael_128};
  bool readOnly = false;
  bool repair = false;
  bool multiUser = true;
  manager.OpenDatabase(name, record, readOnly, repair, false, multiUser);
}

class PageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = dir_.File("cache.abs");
    manager_.CreateAndOpenDatabase(name_, TABSPassword{"pw", craRijndael_128}, 1024, 4);
  }

  // Whatever a test left pending is dropped; the file must then pass the check.
  void TearDown() override {
    // Sessions 1 to 3 are the only sessions the tests work in.
    for (int session = 1; session <= 3; ++session) manager_.CancelChanges(session);
    manager_.CloseDatabase();
    EXPECT_EQ(testing::CheckFile(name_, "pw"), std::vector<std::string>{});
  }

  // A committed record page holding `text` at the start of its data area.
  std::int32_t CommittedPage(const std::string& text, int session = 1) {
    TABSPage* page = manager_.AddPage(session, ptTableRecord);
    Write(page, text);
    const std::int32_t pageNo = page->FPageNo;
    // PutPage comes before ApplyChanges because a commit is refused while the session still holds
    // a page, as CommittingWhileAPageIsHeldWritesNothing shows.
    manager_.PutPage(page);
    manager_.ApplyChanges(session);
    return pageNo;
  }

  static void Write(TABSPage* page, const std::string& text) {
    // Copies the terminating zero too, so Read can take the text back as a C string; the text must
    // fit in the data area.
    std::memcpy(page->Data(), text.c_str(), text.size() + 1);
    // The dirty flag marks the page as changed for the commit that follows.
    page->FIsDirty = true;
  }

  std::string Read(int session, std::int32_t pageNo) {
    // The text ends at the first zero byte, the one Write placed.
    TABSPage* page = manager_.GetPage(session, pageNo, ptTableRecord, true);
    std::string text(reinterpret_cast<const char*>(page->Data()));
    manager_.PutPage(page);
    return text;
  }

  // The change stays pending in the session until ApplyChanges or CancelChanges.
  void Change(int session, std::int32_t pageNo, const std::string& text) {
    TABSPage* page = manager_.GetPage(session, pageNo, ptTableRecord, true);
    Write(page, text);
    manager_.PutPage(page);
  }

  // A committed record page of table tableID holding `text`.
  std::int32_t TablePage(std::int32_t tableID, const std::string& text) {
    TABSPage* page = manager_.AddPage(1, ptTableRecord);
    page->SetTableID(tableID);
    Write(page, text);
    const std::int32_t pageNo = page->FPageNo;
    manager_.PutPage(page);
    manager_.ApplyChanges(1);
    return pageNo;
  }

  // Another process rewrites pages and commits.
  void RewriteInAnotherProcess(const std::vector<std::pair<std::int32_t, std::string>>& changes) {
    // The lambda captures changes by reference. The parent waits for the child's 'C' and its exit
    // status, so the commit is on disk when this returns.
    ChildProcess child([&](ChildProcess::Channel& channel) {
      TABSDiskPageManager other;
      OpenShared(other, name_, "pw");
      for (const auto& [pageNo, text] : changes) {
        TABSPage* page = other.GetPage(1, pageNo, ptTableRecord, true);
        Write(page, text);
        other.PutPage(page);
      }
      other.ApplyChanges(1);
      channel.Send('C');
    });
    ASSERT_EQ(child.Receive(), 'C');
    ASSERT_EQ(child.Wait(), 0);
  }

  // The four bytes at offset 4 of a page hold its state; a removed page has kRemovedPageState
  // there.
  std::int32_t StateOnDisk(std::int32_t pageNo) {
    std::int32_t state = 0;
    manager_.ReadPageRegion(&state, pageNo, 4, 4);
    return state;
  }

  TempDir dir_;
  std::string name_;
  TABSDiskPageManager manager_;
};

TEST_F(PageCacheTest, AnotherSessionSeesChangesOnlyOnceApplied) {
  const std::int32_t pageNo = CommittedPage("first");
  Change(1, pageNo, "second");
  EXPECT_EQ(Read(1, pageNo), "second") << "the changing session sees its own change";
  // Session 2 still reads the committed text while session 1's change is pending.
  EXPECT_EQ(Read(2, pageNo), "first");
  manager_.ApplyChanges(1);
  EXPECT_EQ(Read(2, pageNo), "second");

  Change(1, pageNo, "third");
  manager_.CancelChanges(1);
  EXPECT_EQ(Read(2, pageNo), "second");
  EXPECT_EQ(Read(1, pageNo), "second") << "a cancelled change is gone for its session too";

  manager_.CloseDatabase();
  OpenShared(manager_, name_, "pw");
  EXPECT_EQ(Read(3, pageNo), "second") << "the applied change is on disk, encrypted";
}

TEST_F(PageCacheTest, ApplyChangesBracketsTheWritesAndCountsTheBatch) {
  const std::int32_t pageNo = CommittedPage("a");
  // The header State before the commit; one ApplyChanges with changes raises it by exactly one.
  const std::int32_t state = manager_.GetDBHeader().State;
  Change(1, pageNo, "b");
  manager_.ApplyChanges(1);
  const std::vector<std::uint8_t> bytes = ReadAll(name_);
  EXPECT_EQ(bytes[42], 2);
  EXPECT_EQ(manager_.GetDBHeader().State, state + 1);
  // A second ApplyChanges with nothing pending must leave every byte of the file the same, State
  // included.
  manager_.ApplyChanges(1);
  EXPECT_EQ(ReadAll(name_), bytes) << "a session without changes writes nothing";
}

TEST_F(PageCacheTest, CommittingWhileAPageIsHeldWritesNothing) {
  const std::int32_t pageNo = CommittedPage("kept");
  Change(1, pageNo, "changed");
  // Session 1 takes the page again and keeps it while it tries to commit.
  TABSPage* held = manager_.GetPage(1, pageNo, ptTableRecord, true);
  const std::vector<std::uint8_t> before = ReadAll(name_);
  // Only the native error code is compared here.
  EXPECT_EQ(ErrorOf([&] { manager_.ApplyChanges(1); }).first, 20086);
  manager_.PutPage(held);

  // Session 2 commits a page of its own and then holds it while it changes pageNo.
  TABSPage* shared = manager_.GetPage(2, CommittedPage("other", 2), ptTableRecord, true);
  Change(2, pageNo, "x");
  const std::vector<std::uint8_t> before2 = ReadAll(name_);
  EXPECT_EQ(ErrorOf([&] { manager_.ApplyChanges(2); }).second,
            "Some session pages not released - Native error: 20152");
  // The refused commit left the file untouched.
  EXPECT_EQ(ReadAll(name_), before2);
  EXPECT_EQ(before2[42], 2) << "no batch was started";
  manager_.PutPage(shared);
  (void)before;
}

TEST_F(PageCacheTest, APageAddedAndRemovedInOneSessionIsNeverWritten) {
  TABSPage* page = manager_.AddPage(1, ptTableRecord);
  Write(page, "never");
  const std::int32_t pageNo = page->FPageNo;
  manager_.PutPage(page);
  TABSPage* kept = manager_.AddPage(1, ptTableRecord);  // keeps the file from shrinking
  Write(kept, "kept");
  const std::int32_t keptNo = kept->FPageNo;
  manager_.PutPage(kept);
  // The page is removed in the session that added it, before any commit.
  manager_.RemovePage(1, pageNo);
  manager_.ApplyChanges(1);
  EXPECT_EQ(StateOnDisk(pageNo), kRemovedPageState);
  std::vector<std::uint8_t> data(10);
  // Bytes 40 to 49 of the removed page are still zero, though its state on disk reads as removed.
  manager_.ReadPageRegion(data.data(), pageNo, 40, 10);
  EXPECT_EQ(data, std::vector<std::uint8_t>(10, 0)) << "no page content reached the file";
  EXPECT_FALSE(manager_.FreeSpaceManager().GetPageUsageFromPFS(pageNo));
  EXPECT_EQ(Read(2, keptNo), "kept");
}

TEST_F(PageCacheTest, CancellingGivesTheAddedPagesBack) {
  CommittedPage("anchor");
  std::set<std::int32_t> added;
  for (int i = 0; i < 3; ++i) {
    TABSPage* page = manager_.AddPage(1, ptTableRecord);
    added.insert(page->FPageNo);
    manager_.PutPage(page);
  }
  // Cancelling releases the three added pages in the PFS.
  manager_.CancelChanges(1);
  for (const std::int32_t pageNo : added) {
    EXPECT_FALSE(manager_.FreeSpaceManager().GetPageUsageFromPFS(pageNo)) << pageNo;
  }
  std::set<std::int32_t> again;
  for (int i = 0; i < 3; ++i) {
    TABSPage* page = manager_.AddPage(1, ptTableRecord);
    again.insert(page->FPageNo);
    manager_.PutPage(page);
  }
  // The released pages are the ones handed out next, so the same three numbers come back.
  EXPECT_EQ(again, added);
}

TEST_F(PageCacheTest, TheCacheStaysWithinItsCapacityEvictingTheLeastRecentlyUsed) {
  const std::int32_t a = CommittedPage("a");
  const std::int32_t b = CommittedPage("b");
  const std::int32_t c = CommittedPage("c");
  manager_.CloseDatabase();
  OpenShared(manager_, name_, "pw");
  // In single-user mode a cached page is served without looking at the disk, so FReloaded is set
  // only by a cache miss.
  manager_.SetMultiUser(false);
  manager_.SetCacheCapacity(2);
  // Reading a, b, c in that order with room for two pages leaves b and c cached and evicts a.
  for (const std::int32_t pageNo : {a, b, c}) Read(1, pageNo);
  EXPECT_EQ(manager_.SharedPageCount(), 2u);
  auto reloaded = [&](std::int32_t pageNo) {
    TABSPage* page = manager_.GetPage(1, pageNo, ptTableRecord, true);
    const bool fromDisk = page->FReloaded;
    manager_.PutPage(page);
    return fromDisk;
  };
  EXPECT_FALSE(reloaded(c)) << "most recent stays cached";
  EXPECT_TRUE(reloaded(a)) << "least recently used was evicted";
  EXPECT_LE(manager_.SharedPageCount(), 2u);
}

TEST_F(PageCacheTest, RequestErrors) {
  const std::int32_t pageNo = CommittedPage("typed");
  // kAnyPageType skips the type check and returns the record page.
  TABSPage* any = manager_.GetPage(1, pageNo, kAnyPageType, true);
  EXPECT_EQ(any->PageType(), ptTableRecord);
  // While session 1 holds the page, session 2 cannot take it.
  EXPECT_EQ(ErrorOf([&] { manager_.GetPage(2, pageNo, ptTableRecord, true); }).second,
            "Page is used by other session - Native error: 20090");
  manager_.PutPage(any);
  manager_.CloseDatabase();
  OpenShared(manager_, name_, "pw");
  // Each action must fail with exactly its message. The cases are an index page requested on a
  // record page, a negative session ID, requesting map page 0 or removing map page 1, and a page
  // far past the end of the file.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { manager_.GetPage(1, pageNo, ptTableIndex, true); },
       "Invalid page type. Possible data corruption. Expecting type 12, but found 10 - Native "
       "error: 20153"},
      {[&] { manager_.GetPage(-1, pageNo, ptTableRecord, true); },
       "Invalid Session ID - Native error: 20186"},
      {[&] { manager_.GetPage(1, 0, kAnyPageType, true); },
       "Cannot delete PFS or EAM page. PageNo=0 - Native error: 30434"},
      {[&] { manager_.RemovePage(1, 1); },
       "Cannot delete PFS or EAM page. PageNo=1 - Native error: 30434"},
      {[&] { manager_.GetPage(1, 5000, kAnyPageType, true); },
       "Error reading database file page. Page No: 5000, type 255 - Native error: 20299"},
  };
  for (const auto& [action, message] : cases) EXPECT_EQ(ErrorOf(action).second, message);
}

TEST_F(PageCacheTest, AnotherProcessesRewriteIsReloadedAndItsRemovalSeen) {
  const std::int32_t kept = CommittedPage("old");
  const std::int32_t dropped = CommittedPage("doomed");
  manager_.CloseDatabase();
  OpenShared(manager_, name_, "pw");
  EXPECT_EQ(Read(1, kept), "old");
  EXPECT_EQ(Read(1, dropped), "doomed");

  // The child rewrites one page the parent has cached and removes the other, in a single commit.
  ChildProcess child([&](ChildProcess::Channel& channel) {
    TABSDiskPageManager other;
    OpenShared(other, name_, "pw");
    TABSPage* page = other.GetPage(1, kept, ptTableRecord, true);
    std::memcpy(page->Data(), "new", 4);
    page->FIsDirty = true;
    other.PutPage(page);
    other.RemovePage(1, dropped);
    other.ApplyChanges(1);
    channel.Send('C');
  });
  ASSERT_EQ(child.Receive(), 'C');
  ASSERT_EQ(child.Wait(), 0);
  // The parent's cached copy of kept gives way to the rewritten page.
  EXPECT_EQ(Read(1, kept), "new");
  TABSPage* page = manager_.GetPage(1, dropped, ptTableRecord, true);
  // The removed page can still be requested, and its state shows it was removed.
  EXPECT_EQ(page->PageState(), kRemovedPageState);
  manager_.PutPage(page);
}

// Reopening a closed file in the same process takes its clean pages back instead of reading and
// decrypting them again, but only while nobody changed the file. Single-user opens trust every
// cached page without looking at the disk, so a stale page taken back would be served as is.
TEST_F(PageCacheTest, PagesRetainedAtCloseServeTheNextOpenOnlyWhileTheFileIsUnchanged) {
  namespace fs = std::filesystem;
  // A single-user open of the fixture's file with the same password.
  auto openSingleUser = [&] {
    TABSPassword record{"pw", craRijndael_128};
    bool readOnly = false;
    bool repair = false;
    bool multiUser = false;
    manager_.OpenDatabase(name_, record, readOnly, repair, false, multiUser);
  };
  // The page's text and whether it was read from the file.
  auto read = [&](std::int32_t pageNo) {
    TABSPage* page = manager_.GetPage(1, pageNo, ptTableRecord, true);
    const std::pair<std::string, bool> seen{reinterpret_cast<const char*>(page->Data()),
                                            page->FReloaded};
    manager_.PutPage(page);
    return seen;
  };
  auto commitInAnotherProcess = [&](std::int32_t pageNo, const std::string& text) {
    ChildProcess child([&](ChildProcess::Channel& channel) {
      TABSDiskPageManager other;
      OpenShared(other, name_, "pw");
      TABSPage* page = other.GetPage(1, pageNo, ptTableRecord, true);
      Write(page, text);
      other.PutPage(page);
      other.ApplyChanges(1);
      channel.Send('C');
    });
    ASSERT_EQ(child.Receive(), 'C');
    ASSERT_EQ(child.Wait(), 0);
  };
  const std::int32_t pageNo = CommittedPage("v0");
  manager_.CloseDatabase();
  openSingleUser();
  EXPECT_EQ(read(pageNo), std::make_pair(std::string("v0"), false)) << "kept since the commit";
  manager_.CloseDatabase();
  openSingleUser();
  EXPECT_EQ(read(pageNo), std::make_pair(std::string("v0"), false)) << "kept across opens";

  struct Case {
    const char* change;
    bool keepTimestamp;  // as a file system too coarse to tell both writes apart would
  };
  // v1 is committed normally; v2 is committed and then the file's modification time is set back to
  // its value at close.
  const Case cases[] = {{"v1", false}, {"v2", true}};
  for (const Case& c : cases) {
    manager_.CloseDatabase();
    const fs::file_time_type closed = fs::last_write_time(name_);
    commitInAnotherProcess(pageNo, c.change);
    if (c.keepTimestamp) fs::last_write_time(name_, closed);
    openSingleUser();
    // Both cases must read the new text from the file, so the change is noticed even when the
    // timestamp is the same as at close.
    EXPECT_EQ(read(pageNo), std::make_pair(std::string(c.change), true)) << c.change;
  }

  // Bytes changed outside the engine: only the timestamp tells, and the page is read again.
  manager_.CloseDatabase();
  const auto flip = [&] {
    std::fstream file(name_, std::ios::in | std::ios::out | std::ios::binary);
    // Byte 100 of the page, counted from the first page's offset with 1024-byte pages.
    const auto at = static_cast<std::streamoff>(manager_.OffsetToFirstPage() + pageNo * 1024 + 100);
    file.seekg(at);
    const char byte = static_cast<char>(file.get());
    file.seekp(at);
    // XOR with 0x5A changes the byte, and a second flip restores it, since b ^ 0x5A ^ 0x5A == b.
    file.put(static_cast<char>(byte ^ 0x5A));
  };
  flip();
  openSingleUser();
  // The altered bytes are read from the file, and the read fails with native error 30446.
  EXPECT_EQ(ErrorOf([&] { read(pageNo); }).first, 30446);
  manager_.CloseDatabase();
  flip();  // back as it was, for the final check
  openSingleUser();
  // After the second flip the file holds the v2 commit again.
  EXPECT_EQ(read(pageNo).first, "v2");
}

// The session layer's answer, set by the test: per session the table worked with and its state.
class WorkTables : public TABSWorkTableStateSource {
 public:
  // Returns false for a session with no entry, leaving tableID and state untouched; otherwise
  // copies out that session's pair.
  bool GetWorkTableState(int sessionID, std::int32_t& tableID, std::int32_t& state) override {
    const auto it = work.find(sessionID);
    if (it == work.end()) return false;
    tableID = it->second.first;
    state = it->second.second;
    return true;
  }
  // Maps a session ID to the ID of the table it works on and that table's state.
  std::map<int, std::pair<std::int32_t, std::int32_t>> work;
};

TEST_F(PageCacheTest, APageIsTrustedOnlyWhileItsOwnTableKeepsTheStateItWasReadUnder) {
  const std::int32_t own = TablePage(7, "own old");
  const std::int32_t foreign = TablePage(8, "foreign old");
  manager_.CloseDatabase();
  OpenShared(manager_, name_, "pw");
  WorkTables tables;
  // Registers the test's source, so the manager can ask which table and state each session works
  // under.
  manager_.SetTablePagesCacheManager(&tables);
  // Session 1 works on table 7 at state 5, and the two reads below take place under that.
  tables.work[1] = {7, 5};
  EXPECT_EQ(Read(1, own), "own old");
  EXPECT_EQ(Read(1, foreign), "foreign old");

  RewriteInAnotherProcess({{own, "own new"}, {foreign, "foreign new"}});
  EXPECT_EQ(Read(1, own), "own old") << "table 7 kept state 5: the cached copy is used unread";
  EXPECT_EQ(Read(1, foreign), "foreign new") << "table 8 is not the work table: validated";
  // Raising table 7's state to 6 ends the trust, so the page is compared with the disk.
  tables.work[1] = {7, 6};
  EXPECT_EQ(Read(1, own), "own new") << "the table changed: the page state is compared";

  RewriteInAnotherProcess({{own, "own newer"}});
  // Session 1 now works on table 8, while the page belongs to table 7.
  tables.work[1] = {8, 6};
  EXPECT_EQ(Read(1, own), "own newer")
      << "the same state number of another table says nothing of this page";
  tables.work[2] = {7, 6};
  EXPECT_EQ(Read(2, own), "own newer") << "nothing was recorded for session 2";
  // tables is destroyed at the end of the test while manager_ lives on into TearDown, so the
  // pointer is cleared first.
  manager_.SetTablePagesCacheManager(nullptr);
}

// A miss on a full cache reads into the buffer of the page it evicts: the new page must show
// its own bytes, and none of the table states recorded for the page it replaced.
TEST_F(PageCacheTest, APageReadIntoAFullCacheKeepsNothingOfThePageItReplaced) {
  const std::vector<std::pair<std::int32_t, std::string>> pages = {
      {TablePage(7, "a"), "a"}, {TablePage(7, "bb"), "bb"}, {TablePage(7, "ccc"), "ccc"}};
  manager_.CloseDatabase();
  OpenShared(manager_, name_, "pw");
  WorkTables tables;
  manager_.SetTablePagesCacheManager(&tables);
  tables.work = {{1, {7, 5}}, {2, {7, 5}}};
  // With room for one page, each miss below reads into the buffer of the page it evicts.
  manager_.SetCacheCapacity(1);
  // Only page a is read under session 2's table state.
  EXPECT_EQ(Read(2, pages[0].first), "a") << "trusted by session 2 from now on";
  // Session 1 cycles through all three pages twice, each read a miss that replaces the one cached
  // page.
  for (int round = 0; round < 2; ++round)
    for (const auto& [pageNo, text] : pages) EXPECT_EQ(Read(1, pageNo), text);
  EXPECT_EQ(manager_.SharedPageCount(), 1u);

  const std::int32_t last = pages.back().first;
  RewriteInAnotherProcess({{last, "ccc new"}});
  EXPECT_EQ(Read(2, last), "ccc new") << "session 2 never read this page: it is checked";
  manager_.SetTablePagesCacheManager(nullptr);
}

}  // namespace
}  // namespace estampo
