/*
 * Kills a child process at each page write of a commit in turn and checks that the database then
 * holds either all of that commit or none of it. CommitFirstBatch builds a file with an internal
 * file and two record pages. CommitSecondBatch then changes one page, removes the other, lengthens
 * the internal file and adds a page, all in one ApplyChanges. DyingPageManager counts page writes
 * only inside ApplyChanges and sends itself SIGKILL at the chosen one, so the loop moves the kill
 * point later until a commit finishes. A second test installs a file-fault hook that only records
 * flushes and folder syncs, to pin down the order in which a commit makes its journal and the file
 * durable.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/storage/check_helper.h"
#include "engine/storage/database/transacted_file.h"
#include "engine/storage/file/batch_journal.h"
#include "engine/storage/file/file_faults.h"
#include "engine/storage/page/disk_page_manager.h"
#include "engine/storage/page/page_types.h"
#include "engine/storage/temp_dir.h"
#include "platform/locks/child_process.h"

namespace estampo {
namespace {

using testing::CheckFile;
using testing::ChildProcess;
using testing::TempDir;

// Small pages make the 700- and 1500-byte internal files span several pages each, so one commit
// has many page writes to cut.
constexpr int kPageSize = 256;

// A page manager whose process dies at the n-th page write of a commit.
class DyingPageManager : public TABSDiskPageManager {
 public:
  // dieAt_ counts from 1: with dieAt 3 the third page write inside ApplyChanges kills the process.
  explicit DyingPageManager(int dieAt) : dieAt_(dieAt) {}
  // committing_ brackets the commit, so page writes made outside ApplyChanges, for example while
  // opening, never count toward dieAt_.
  void ApplyChanges(int sessionID) override {
    committing_ = true;
    TABSDiskPageManager::ApplyChanges(sessionID);
    committing_ = false;
  }
  void InternalWritePage(TABSPage& page) override {
    // The pre-increment makes the count start at 1. The kill comes before the base write, so the
    // dieAt-th page never reaches the file and every earlier write of the batch has.
    if (committing_ && ++writes_ == dieAt_) ::kill(::getpid(), SIGKILL);
    TABSDiskPageManager::InternalWritePage(page);
  }

 private:
  int dieAt_;
  // Counts only writes made while committing_ is set, and is never reset, because one manager runs
  // one commit.
  int writes_ = 0;
  bool committing_ = false;
};

// Page numbers from the first commit, which the second batch edits and the checks read back; -1
// until CommitFirstBatch fills them.
struct Batch1 {
  std::int32_t filePage = -1;
  std::int32_t changed = -1;
  std::int32_t removed = -1;
};

// Opens in multi-user mode with the password used at creation; repair receives the open's
// repair-needed flag, which the crash test compares with whether the commit was cut.
void OpenShared(TABSDiskPageManager& manager, const std::string& name, bool& repair,
                bool readOnly = false) {
  TABSPassword password{"pw", craRijndael_128};
  bool multiUser = true;
  manager.OpenDatabase(name, password, readOnly, repair, false, multiUser);
}

std::string PageText(TABSDiskPageManager& manager, std::int32_t pageNo) {
  // The text is copied into a string before PutPage hands the page back, so the result does not
  // depend on the page buffer.
  TABSPage* page = manager.GetPage(1, pageNo, ptTableRecord, true);
  std::string text(reinterpret_cast<const char*>(page->Data()));
  manager.PutPage(page);
  return text;
}

void SetPageText(TABSDiskPageManager& manager, std::int32_t pageNo, const char* text) {
  TABSPage* page = manager.GetPage(1, pageNo, ptTableRecord, true);
  std::strcpy(reinterpret_cast<char*>(page->Data()), text);
  // Marked dirty before PutPage, so the change is pending for the caller's later ApplyChanges.
  page->FIsDirty = true;
  manager.PutPage(page);
}

// Reads the whole internal file from its start page, sized by its current length, so a partly
// lengthened file would show up as a size or byte mismatch.
std::vector<std::uint8_t> FileText(TABSDiskPageManager& manager, std::int32_t start) {
  TABSInternalDBTransactedAccessFile file(manager, ptTableMetaData);
  file.OpenFile(start);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.GetSize(1)));
  file.ReadFile(1, bytes.data(), static_cast<std::int32_t>(bytes.size()), true);
  return bytes;
}

// Different fill bytes and lengths let a comparison tell the old file from the new one and catch a
// mix of the two.
const std::vector<std::uint8_t> kFirstFile(700, 'A');
const std::vector<std::uint8_t> kSecondFile(1500, 'B');

Batch1 CommitFirstBatch(const std::string& name) {
  TABSDiskPageManager manager;
  // Created in this process and committed before any child runs, so the first batch is always
  // durable.
  manager.CreateAndOpenDatabase(name, TABSPassword{"pw", craRijndael_128}, kPageSize, 4);
  Batch1 batch;
  TABSInternalDBTransactedAccessFile file(manager, ptTableMetaData);
  file.CreateFile(1);
  file.WriteFile(1, kFirstFile.data(), static_cast<std::int32_t>(kFirstFile.size()), acaNone, 0);
  batch.filePage = file.StartPageNo();
  // One loop fills both page numbers, first changed and then removed, each page holding "one".
  for (std::int32_t* pageNo : {&batch.changed, &batch.removed}) {
    TABSPage* page = manager.AddPage(1, ptTableRecord);
    std::strcpy(reinterpret_cast<char*>(page->Data()), "one");
    *pageNo = page->FPageNo;
    manager.PutPage(page);
  }
  manager.ApplyChanges(1);
  return batch;
}

// The second batch: a changed page, a removed page, a longer internal file, a new page.
void CommitSecondBatch(TABSDiskPageManager& manager, const Batch1& batch) {
  SetPageText(manager, batch.changed, "two");
  manager.RemovePage(1, batch.removed);
  TABSInternalDBTransactedAccessFile file(manager, ptTableMetaData);
  file.OpenFile(batch.filePage);
  file.WriteFile(1, kSecondFile.data(), static_cast<std::int32_t>(kSecondFile.size()), acaNone, 0);
  TABSPage* added = manager.AddPage(1, ptTableRecord);
  std::strcpy(reinterpret_cast<char*>(added->Data()), "new");
  manager.PutPage(added);
  // All four changes are one batch; the crash test kills the process somewhere inside this call.
  manager.ApplyChanges(1);
}

TEST(CrashSafetyTest, AProcessKilledAtAnyPageWriteOfACommitLosesOnlyThatCommit) {
  bool completed = false;
  int kills = 0;
  // Each round starts from a fresh file and kills one write later than the round before. The first
  // round whose child exits normally ends the loop; the bound of 60 only stops a commit that never
  // finishes.
  for (int dieAt = 1; dieAt < 60 && !completed; ++dieAt) {
    SCOPED_TRACE("killed at page write " + std::to_string(dieAt));
    TempDir dir;
    const std::string name = dir.File("crash.abs");
    const Batch1 batch = CommitFirstBatch(name);
    // Every other round a process that already had the file open is the first to touch it
    // after the crash: its next allocation must undo the dead batch before using the maps.
    const bool survivorFirst = dieAt % 2 == 0;
    TABSDiskPageManager survivor;
    bool ignored = false;
    // The survivor opens before the child runs and keeps the file open across the child's death.
    OpenShared(survivor, name, ignored);
    ChildProcess child([&](ChildProcess::Channel&) {
      DyingPageManager manager(dieAt);
      bool repair = false;
      OpenShared(manager, name, repair);
      CommitSecondBatch(manager, batch);
    });
    const int status = child.Wait();
    // Exit 0 means the commit finished before write dieAt was reached; 128 + SIGKILL means it was
    // cut. Any other status stops the test.
    ASSERT_TRUE(status == 0 || status == 128 + SIGKILL) << status;
    completed = status == 0;
    kills += completed ? 0 : 1;
    if (survivorFirst) {
      // The survivor's first allocation after the crash is where the dead batch must be undone.
      TABSPage* page = survivor.AddPage(1, ptTableRecord);
      std::strcpy(reinterpret_cast<char*>(page->Data()), "survivor");
      const std::int32_t pageNo = page->FPageNo;
      survivor.PutPage(page);
      survivor.ApplyChanges(1);
      EXPECT_EQ(PageText(survivor, pageNo), "survivor");
      EXPECT_TRUE(survivor.FreeSpaceManager().GetPageUsageFromPFS(pageNo))
          << "the survivor's page stays allocated";
      EXPECT_EQ(PageText(survivor, batch.changed), completed ? "two" : "one");
      if (!completed) {
        // The undone removal leaves that page in use, so the survivor's new page must be a
        // different one.
        EXPECT_NE(pageNo, batch.removed) << "the dead batch's removal was undone";
        EXPECT_EQ(PageText(survivor, batch.removed), "one");
      }
    }
    // The survivor closes before CheckFile or the next open look at the file.
    survivor.CloseDatabase();
    if (survivorFirst) {
      EXPECT_EQ(CheckFile(name, "pw"), std::vector<std::string>{}) << "after the survivor";
      continue;
    }

    std::vector<std::string> expected;
    if (!completed) {
      // A cut commit leaves the header's interrupted-batch flag, which CheckFile reports until a
      // read-write open repairs it.
      expected = {"header: a batch of page writes was interrupted (repair needed)"};
    }
    EXPECT_EQ(CheckFile(name, "pw"), expected) << "before any repair";

    TABSDiskPageManager manager;
    bool repair = false;
    // This read-write open must ask for repair exactly when the commit was cut, and afterwards
    // show either the whole second batch or only the first.
    OpenShared(manager, name, repair);
    EXPECT_EQ(repair, !completed);
    if (completed) {
      EXPECT_EQ(PageText(manager, batch.changed), "two");
      EXPECT_EQ(FileText(manager, batch.filePage), kSecondFile);
      EXPECT_FALSE(manager.FreeSpaceManager().GetPageUsageFromPFS(batch.removed));
    } else {
      EXPECT_EQ(PageText(manager, batch.changed), "one");
      EXPECT_EQ(PageText(manager, batch.removed), "one");
      EXPECT_EQ(FileText(manager, batch.filePage), kFirstFile);
    }
    manager.CloseDatabase();
    EXPECT_EQ(CheckFile(name, "pw"), std::vector<std::string>{}) << "after the read-write open";
  }
  EXPECT_TRUE(completed) << "the loop reached a commit that finished";
  // Five or more kill points means the commit was cut at several of its page writes before one
  // finished.
  EXPECT_GE(kills, 5) << "the commit was cut at each of its page writes";
  std::printf("commit killed at %d different page writes\n", kills);
}

// Records the flushes and folder syncs of each file, in order.
class FlushCounter : public FileFaultInjector {
 public:
  // Installs itself as the file-fault hook for its lifetime and removes itself on destruction, so
  // only calls made within its scope are recorded.
  FlushCounter() { SetFileFaultInjector(this); }
  ~FlushCounter() override { SetFileFaultInjector(nullptr); }
  int Before(const FileOperationCall& call) override {
    if (call.operation == FileOperation::kFlush) {
      ++flushes[call.path];
      order.push_back("flush " + call.path);
    } else if (call.operation == FileOperation::kSyncFolder) {
      order.push_back("entry " + call.path);
    }
    // Returns 0 for every call; it only records, and the commit runs as usual.
    return 0;
  }
  std::map<std::string, int> flushes;
  std::vector<std::string> order;
};

// A commit makes its journal durable once, before the header announces the batch: the map pages
// that giving a page back rewrites halfway are saved in it up front with the rest, and the new
// journal's folder entry is synced with them, or a crash could lose the journal the header
// announces. The file is flushed three times: after the announcement, after the pages, after the
// clean header.
TEST(CrashSafetyTest, ACommitFlushesItsJournalOnceAndTheFileThreeTimes) {
  TempDir dir;
  const std::string name = dir.File("flushes.abs");
  const Batch1 batch = CommitFirstBatch(name);
  TABSDiskPageManager manager;
  bool repair = false;
  OpenShared(manager, name, repair);
  {
    // Scoped so the hook is removed before the later reads and the close, which would add flushes
    // of their own.
    FlushCounter counter;
    CommitSecondBatch(manager, batch);
    const std::string journal = BatchJournalFileName(name);
    EXPECT_EQ(counter.flushes[journal], 1);
    EXPECT_EQ(counter.flushes[name], 3);
    // The journal is flushed and its folder entry synced before the first of the three flushes of
    // the database file.
    const std::vector<std::string> expected = {"flush " + journal, "entry " + journal,
                                               "flush " + name, "flush " + name, "flush " + name};
    EXPECT_EQ(counter.order, expected);
  }
  EXPECT_EQ(PageText(manager, batch.changed), "two");
  EXPECT_FALSE(manager.FreeSpaceManager().GetPageUsageFromPFS(batch.removed));
  manager.CloseDatabase();
}

}  // namespace
}  // namespace estampo
