// A commit whose writes fail, or whose machine loses power, at each of its file operations in
// turn: the file stays sound and holds every commit made before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "engine/database.h"
#include "engine/storage/file/file_faults.h"
#include "engine/storage/table_test_fixture.h"

namespace estampo::testing {
namespace {

using Rows = std::vector<std::pair<std::int32_t, std::string>>;

constexpr const char* kInterrupted =
    "header: a batch of page writes was interrupted (repair needed)";

// Fails the n-th file operation with `error`; the others go through.
class FailOneOperation : public FileFaultInjector {
 public:
  FailOneOperation(int failAt, int error) : failAt_(failAt), error_(error) {}
  int Before(const FileOperationCall&) override { return ++calls_ == failAt_ ? error_ : 0; }
  int Calls() const { return calls_; }

 private:
  int failAt_;
  int error_;
  int calls_ = 0;
};

// The disk of a machine that loses power at the n-th file operation. Until then it remembers
// each file as it was at its last flush (or when first touched, the test having closed it); the
// n-th operation, when a page write, lands only its first half; from then on every operation
// fails. PowerCut() leaves each file as the platters would hold it: its last flushed bytes, plus
// the torn half write.
class PowerCutDisk : public FileFaultInjector {
 public:
  static constexpr std::size_t kSector = 512;

  explicit PowerCutDisk(int cutAt) : cutAt_(cutAt) {}
  // From now on operations are counted towards the cut.
  void Arm() { armed_ = true; }

  int Before(const FileOperationCall& call) override {
    if (dead_) return EIO;
    if (!durable_.count(call.path)) durable_[call.path] = ReadAll(call.path);
    if (!armed_ || ++calls_ < cutAt_) {
      if (call.operation == FileOperation::kFlush) durable_[call.path] = ReadAll(call.path);
      return 0;
    }
    dead_ = true;
    // A disk writes a sector whole or not at all: a write within one sector is lost whole, a
    // longer one is torn at a sector boundary near its middle.
    if (call.operation == FileOperation::kWrite && call.count >= 2 * kSector) {
      const auto* bytes = static_cast<const std::uint8_t*>(call.data);
      torn_ = {call.path, call.position, {bytes, bytes + call.count / 2 / kSector * kSector}};
    }
    return EIO;
  }

  void PowerCut() const {
    for (const auto& [path, bytes] : durable_) {
      if (std::filesystem::exists(path)) WriteAll(path, bytes);  // an unlink stays done
    }
    if (!torn_.path.empty() && std::filesystem::exists(torn_.path)) {
      std::vector<std::uint8_t> file = ReadAll(torn_.path);
      file.resize(std::max<std::size_t>(file.size(), torn_.position + torn_.bytes.size()));
      std::copy(torn_.bytes.begin(), torn_.bytes.end(), file.begin() + torn_.position);
      WriteAll(torn_.path, file);
    }
  }
  bool Dead() const { return dead_; }

 private:
  struct TornWrite {
    std::string path;
    std::uint64_t position = 0;
    std::vector<std::uint8_t> bytes;
  };
  int cutAt_;
  int calls_ = 0;
  bool armed_ = false;
  bool dead_ = false;
  std::map<std::string, std::vector<std::uint8_t>> durable_;
  TornWrite torn_;
};

class InjectorGuard {
 public:
  explicit InjectorGuard(FileFaultInjector& injector) { SetFileFaultInjector(&injector); }
  ~InjectorGuard() { SetFileFaultInjector(nullptr); }
};

class TableFaultsTest : public TableTest {
 protected:
  // Commit 1: eight rows, committed and closed; the file is kept as the start of every round.
  void SetUp() override {
    TableTest::SetUp();
    Create("T", {MakeFieldDef("Id", aftInteger), MakeFieldDef("Pad", aftString, 990)});
    TABSTableCursor& cursor = Open("T");
    for (int i = 1; i <= 8; ++i) {
      Clear(cursor);
      Set(cursor, "Id", Bytes<std::int32_t>(i));
      Set(cursor, "Pad", Bytes("first " + std::to_string(i)));
      Table().InsertRecord(cursor);
    }
    Close();
    start_ = ReadAll(name_);
    first_ = {{1, "first 1"}, {2, "first 2"}, {3, "first 3"}, {4, "first 4"},
              {5, "first 5"}, {6, "first 6"}, {7, "first 7"}, {8, "first 8"}};
    second_ = first_;
    second_[1].second = "second 2";
    second_.erase(second_.begin() + 2);
    for (int i = 9; i <= 14; ++i) second_.emplace_back(i, "second " + std::to_string(i));
  }

  void Close() {
    tables_.clear();
    cursors_.clear();
    database_->CloseDatabase();
  }

  void Restart() {
    tables_.clear();
    cursors_.clear();
    std::filesystem::remove(BatchJournalFileName(name_));
    WriteAll(name_, start_);
    database_ = std::make_unique<TABSDiskDatabaseData>(name_);
    TABSDatabaseOpenOptions options{TABSPassword{"pw", craRijndael_128}};
    database_->OpenDatabase(options);
  }

  // Commit 2 in one transaction: six new rows over new pages, one row changed, one deleted.
  // `injector` sees the file operations of the commit, or of the whole transaction when
  // `atCommit` is given (called as the commit starts). Answers whether the commit went through;
  // its error, if any, must be the engine's.
  bool CommitSecond(FileFaultInjector& injector, const std::function<void()>& atCommit = {}) {
    std::optional<InjectorGuard> guard;
    if (atCommit) guard.emplace(injector);
    ChangeSecond();
    if (atCommit) atCommit();
    if (!guard) guard.emplace(injector);
    try {
      database_->Commit(2, true);
      return true;
    } catch (const EABSException&) {
      return false;
    }
  }

  void ChangeSecond() {
    TABSTableCursor& cursor = Open("T", 2);
    cursor.InTransaction = true;
    for (int i = 9; i <= 14; ++i) {
      Clear(cursor);
      Set(cursor, "Id", Bytes<std::int32_t>(i));
      Set(cursor, "Pad", Bytes("second " + std::to_string(i)));
      Table().InsertRecord(cursor);
    }
    for (auto r = Table().First(cursor); r == grrOK; r = Table().GetRecordBuffer(cursor, grmNext)) {
      const std::int32_t id = Get<std::int32_t>(cursor, "Id");
      if (id == 2) {
        Set(cursor, "Pad", Bytes("second 2"));
        Table().UpdateRecord(cursor);
      } else if (id == 3) {
        Table().DeleteRecord(cursor);
      }
    }
  }

  Rows ReadRows() {
    TABSTableCursor& reader = Open("T");
    Rows rows;
    for (auto r = Table().First(reader); r == grrOK; r = Table().GetRecordBuffer(reader, grmNext)) {
      const auto pad = Table().Format().ReadFieldData(reader.RecordBuffer, Table().FieldNo("Pad"));
      const std::string text(pad.begin(), pad.end());
      rows.emplace_back(Get<std::int32_t>(reader, "Id"), text.substr(0, text.find('\0')));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // The file as the next user finds it: checked, then opened read-write (which undoes an
  // interrupted commit), its tables checked and its rows read.
  void ExpectSoundWith(const Rows& expected) {
    const std::vector<std::string> before = CheckFile(name_, "pw");
    EXPECT_TRUE(before.empty() || before == std::vector<std::string>{kInterrupted})
        << ::testing::PrintToString(before);
    database_ = std::make_unique<TABSDiskDatabaseData>(name_);
    TABSDatabaseOpenOptions options{TABSPassword{"pw", craRijndael_128}};
    database_->OpenDatabase(options);
    EXPECT_EQ(ReadRows(), expected);
    EXPECT_EQ(Table().GetRecordCount(), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(CheckTables(*database_), std::vector<std::string>{});
    Close();
    EXPECT_EQ(CheckFile(name_, "pw"), std::vector<std::string>{});
  }

  std::vector<std::uint8_t> start_;
  Rows first_;
  Rows second_;
};

TEST_F(TableFaultsTest, AWriteFailingAtEachOperationOfACommitLeavesTheEarlierCommitIntact) {
  int failures = 0;
  bool completed = false;
  for (int failAt = 1; failAt < 400 && !completed; ++failAt) {
    SCOPED_TRACE("operation " + std::to_string(failAt) + " fails");
    Restart();
    FailOneOperation injector(failAt, failAt % 2 ? ENOSPC : EIO);
    completed = CommitSecond(injector);
    failures += completed ? 0 : 1;
    try {
      Close();
    } catch (const EABSException& e) {
      ADD_FAILURE() << "closing after the failed commit: " << e.what();
      database_ = std::make_unique<TABSDiskDatabaseData>(name_);
    }
    ExpectSoundWith(completed ? second_ : first_);
    if (HasFailure()) break;
  }
  EXPECT_TRUE(completed) << "the loop reached a commit that finished";
  EXPECT_GE(failures, 10) << "the commit was failed at each of its operations";
  std::printf("commit failed at %d different file operations\n", failures);
}

// The disk follows the whole transaction, so the pages it allocated without a flush are lost
// with the power as well; the power goes at each operation of the commit.
TEST_F(TableFaultsTest, APowerCutAtEachOperationOfACommitRecoversTheLastSyncedCommit) {
  int cuts = 0;
  bool completed = false;
  for (int cutAt = 1; cutAt < 400 && !completed; ++cutAt) {
    SCOPED_TRACE("power cut at operation " + std::to_string(cutAt));
    Restart();
    PowerCutDisk disk(cutAt);
    completed = CommitSecond(disk, [&] { disk.Arm(); });
    {
      InjectorGuard guard(disk);  // the dying process may still try to write as it closes
      try {
        Close();
      } catch (const EABSException&) {
      }
      database_ = std::make_unique<TABSDiskDatabaseData>(name_);
    }
    EXPECT_EQ(completed, !disk.Dead());
    cuts += completed ? 0 : 1;
    disk.PowerCut();
    ExpectSoundWith(completed ? second_ : first_);
    if (HasFailure()) break;
  }
  EXPECT_TRUE(completed) << "the loop reached a commit that finished";
  EXPECT_GE(cuts, 10) << "the power was cut at each of the commit's operations";
  std::printf("power cut at %d different file operations\n", cuts);
}

// A process killed at the n-th file operation once armed: from then on nothing reaches the
// files, and every write made before stays whole.
class KilledProcess : public FileFaultInjector {
 public:
  explicit KilledProcess(int killAt) : killAt_(killAt) {}
  void Arm() { armed_ = true; }
  int Before(const FileOperationCall&) override {
    if (armed_ && ++calls_ >= killAt_) dead_ = true;
    return dead_ ? EIO : 0;
  }
  bool Dead() const { return dead_; }

 private:
  int killAt_;
  int calls_ = 0;
  bool armed_ = false;
  bool dead_ = false;
};

// A commit killed at each of its operations whose journal is lost as well (deleted, or the file
// copied without it): the header keeps saying a batch is under way and nothing can undo it.
// Repair must leave a file that checks ok and is marked clean, whose rows each come whole from
// one of the two commits; a later commit must go through.
TEST_F(TableFaultsTest, ACommitKilledWithItsJournalLostIsMendedByRepair) {
  std::set<std::pair<std::int32_t, std::string>> known(first_.begin(), first_.end());
  known.insert(second_.begin(), second_.end());
  int repaired = 0;
  bool completed = false;
  for (int killAt = 1; killAt < 400 && !completed; ++killAt) {
    SCOPED_TRACE("killed at operation " + std::to_string(killAt));
    Restart();
    KilledProcess process(killAt);
    completed = CommitSecond(process, [&] { process.Arm(); });
    {
      InjectorGuard guard(process);  // the dying process reaches no file as it closes
      try {
        Close();
      } catch (const EABSException&) {
      }
      database_ = std::make_unique<TABSDiskDatabaseData>(name_);
    }
    std::filesystem::remove(BatchJournalFileName(name_));
    if (completed) {
      ExpectSoundWith(second_);
      break;
    }
    const std::vector<std::string> before = CheckDatabaseFile(name_, "pw");
    const bool marked = !before.empty() && before.front() == kInterrupted;
    const DatabaseRepairResult result = RepairDatabaseFile(name_, "pw");
    EXPECT_EQ(result.problems, std::vector<std::string>{});
    EXPECT_EQ(CheckDatabaseFile(name_, "pw"), std::vector<std::string>{});
    database_ = std::make_unique<TABSDiskDatabaseData>(name_);
    TABSDatabaseOpenOptions options{TABSPassword{"pw", craRijndael_128}};
    database_->OpenDatabase(options);
    EXPECT_FALSE(database_->RepairNeeded());
    const Rows rows = ReadRows();
    std::set<std::int32_t> ids;
    for (const auto& row : rows) {
      EXPECT_TRUE(known.count(row)) << row.first << " " << row.second;
      EXPECT_TRUE(ids.insert(row.first).second) << "row " << row.first << " twice";
    }
    EXPECT_EQ(Table().GetRecordCount(), static_cast<std::int64_t>(rows.size()));
    // Unmarked, the file holds one commit whole: killed after the header's last write, the
    // commit is on disk though its caller never heard so.
    if (!marked) {
      EXPECT_TRUE(rows == first_ || rows == second_) << ::testing::PrintToString(rows);
    }
    TABSTableCursor& cursor = Open("T");
    Clear(cursor);
    Set(cursor, "Id", Bytes<std::int32_t>(99));
    Set(cursor, "Pad", Bytes("after repair"));
    Table().InsertRecord(cursor);
    EXPECT_EQ(ReadRows().size(), rows.size() + 1);
    Close();
    EXPECT_EQ(CheckDatabaseFile(name_, "pw"), std::vector<std::string>{});
    repaired += marked ? 1 : 0;
    if (HasFailure()) break;
  }
  EXPECT_TRUE(completed) << "the loop reached a commit that finished";
  EXPECT_GE(repaired, 5) << "the kill left the header marked at several operations";
  std::printf("repaired after a kill at %d different file operations\n", repaired);
}

}  // namespace
}  // namespace estampo::testing
