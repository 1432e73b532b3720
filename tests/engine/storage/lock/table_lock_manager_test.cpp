/*
 * Tests the table lock manager against one locks file with room for three sessions. Each test
 * takes and releases locks under two or three session numbers and checks three things: the counts,
 * whether a lock holds its own byte in the file, and whether another session is blocked. SetUp
 * builds the database and the locks file. It then gives every call the manager's own view of that
 * file, file_, rather than the local object used to create the file.
 */
#include "engine/storage/lock/table_lock_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/base/abs_exception.h"
#include "engine/storage/database/database_data.h"
#include "engine/storage/temp_dir.h"

namespace estampo {
namespace {

using testing::TempDir;

// Two sessions of one process on one table's locks file: their lock bytes exclude each other
// as another process's would.
class TableLockManagerTest : public ::testing::Test {
 protected:
  // Session numbers 0 to 2 are valid; the capacity test uses 3 as the first one out of range.
  static constexpr int kCapacity = 3;

  void SetUp() override {
    database_ = std::make_unique<TABSDiskDatabaseData>(dir_.File("locks.abs"));
    database_->CreateDatabase(TABSPassword{}, 4096, 8, kCapacity);
    TABSTableLocksFile created(database_->PageManager());
    // The start page identifies this table's locks file; both TableLocksFile and FindLock are
    // keyed by it.
    startPage_ = created.CreateFile(kCapacity);
    manager_ = std::make_unique<TABSDatabaseTableLockManager>(database_->PageManager(), false);
    file_ = &manager_->TableLocksFile(startPage_);
  }

  bool Lock(int session, TABSLockType type, bool allowXIRWAfterSIRW = false) {
    // Returns false when the lock is refused, and throws EABSException for a session beyond the
    // capacity.
    return manager_->LockTable(session, type, *file_, 1, 0, allowXIRWAfterSIRW);
  }
  int Count(int session, TABSLockType type) {
    const TABSTableLockListEntry* entry = manager_->FindLock(session, startPage_, type);
    // A missing entry reads as count 0, so a type never taken looks the same as one fully
    // released.
    return entry ? entry->Count : 0;
  }
  bool Physical(int session, TABSLockType type) {
    const TABSTableLockListEntry* entry = manager_->FindLock(session, startPage_, type);
    return entry && entry->HasPhysicalLock;
  }

  TempDir dir_;
  std::unique_ptr<TABSDiskDatabaseData> database_;
  std::unique_ptr<TABSDatabaseTableLockManager> manager_;
  std::int32_t startPage_ = -1;
  TABSTableLocksFile* file_ = nullptr;
};

TEST_F(TableLockManagerTest, OnlyTheFirstTakeOfATypeHoldsItsByteAndTheLastReleaseFreesIt) {
  ASSERT_TRUE(Lock(0, ltS));
  ASSERT_TRUE(Lock(0, ltS));
  EXPECT_EQ(Count(0, ltS), 2);
  EXPECT_TRUE(file_->IsTableLockedByAnyOtherSession(1, ltS));
  EXPECT_FALSE(Lock(1, ltRW)) << "ltS of session 0 blocks an ltRW";

  // The first release only lowers the count from 2 to 1; the byte stays until the count reaches
  // zero.
  ASSERT_TRUE(manager_->UnlockTable(0, ltS, *file_));
  EXPECT_TRUE(file_->IsTableLockedByAnyOtherSession(1, ltS)) << "one take is left";
  EXPECT_FALSE(Lock(1, ltRW));
  ASSERT_TRUE(manager_->UnlockTable(0, ltS, *file_));
  EXPECT_FALSE(file_->IsTableLockedByAnyOtherSession(1, ltS));
  EXPECT_TRUE(Lock(1, ltRW));
}

TEST_F(TableLockManagerTest, ACoveredTypeIsRecordedWithoutAByte) {
  ASSERT_TRUE(Lock(0, ltRW));
  ASSERT_TRUE(Lock(0, ltS)) << "ltRW covers ltS";
  // The ltS taken under the session's own ltRW is counted but takes no byte of its own.
  EXPECT_FALSE(Physical(0, ltS));
  EXPECT_FALSE(file_->IsTableLockedByAnyOtherSession(1, ltS));
  ASSERT_TRUE(manager_->UnlockTable(0, ltS, *file_));
  EXPECT_TRUE(file_->IsTableLockedByAnyOtherSession(1, ltRW)) << "the covering lock keeps its byte";

  ASSERT_TRUE(Lock(1, ltIS));
  EXPECT_TRUE(Physical(1, ltIS));
  EXPECT_TRUE(Lock(1, ltSIRW)) << "ltRW does not exclude ltSIRW";
  EXPECT_TRUE(Physical(1, ltSIRW)) << "ltIS does not cover ltSIRW";
}

TEST_F(TableLockManagerTest, ASecondSIRWOfOneSessionIsRefused) {
  ASSERT_TRUE(Lock(0, ltSIRW));
  // A repeated ltSIRW is refused rather than counted, unlike ltS, which the first test counts up
  // to 2.
  EXPECT_FALSE(Lock(0, ltSIRW));
  EXPECT_EQ(Count(0, ltSIRW), 1);
}

TEST_F(TableLockManagerTest, XIRWPassesOverSIRWOnlyWhenAllowed) {
  ASSERT_TRUE(Lock(0, ltSIRW));
  EXPECT_FALSE(Lock(1, ltXIRW));
  // With the flag set, ltXIRW is granted despite session 0's ltSIRW, and the entry records that it
  // was granted this way.
  ASSERT_TRUE(Lock(1, ltXIRW, true));
  EXPECT_TRUE(manager_->FindLock(1, startPage_, ltXIRW)->IsXIRWAfterSIRW);
}

TEST_F(TableLockManagerTest, AnExclusiveLockIsTheFileLockAndCoversEveryType) {
  ASSERT_TRUE(Lock(0, ltX));
  // LockFile fails while ltX is held, which shows that ltX is taken as the lock of the whole file.
  EXPECT_FALSE(file_->LockFile()) << "ltX keeps the file lock";
  EXPECT_FALSE(Lock(1, ltIS));
  ASSERT_TRUE(Lock(0, ltRW));
  EXPECT_FALSE(Physical(0, ltRW));
  ASSERT_TRUE(manager_->UnlockTable(0, ltRW, *file_));
  // Releasing the covered ltRW first leaves ltX in place; only after ltX is released can session 1
  // lock again.
  ASSERT_TRUE(manager_->UnlockTable(0, ltX, *file_));
  EXPECT_TRUE(Lock(1, ltIS));
}

TEST_F(TableLockManagerTest, ReleasingALockNotHeldIsAnErrorUnlessIgnored) {
  try {
    // Releasing a type the session never took raises error 20202; passing true as the extra
    // argument turns the same call into a plain success.
    manager_->UnlockTable(0, ltS, *file_);
    FAIL() << "no error";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 20202);
    EXPECT_STREQ(e.what(), "Cannot remove table lock. Lock not found - Native error: 20202");
  }
  EXPECT_TRUE(manager_->UnlockTable(0, ltS, *file_, true));
}

TEST_F(TableLockManagerTest, ASessionBeyondTheCapacityCannotLockAnyTable) {
  // Iterates over the enum values from ltIS to ltX as integers, which relies on them forming a
  // contiguous range.
  for (int type = ltIS; type <= ltX; ++type) {
    try {
      Lock(kCapacity, static_cast<TABSLockType>(type));
      FAIL() << "type " << type;
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), 20200) << e.what();
    }
  }
  EXPECT_TRUE(Lock(kCapacity - 1, ltX));
}

TEST_F(TableLockManagerTest, OneRecordLockPerSessionAndTable) {
  const TABSPageItemID first{7, 1};
  const TABSPageItemID second{7, 2};
  ASSERT_TRUE(manager_->LockRecord(0, *file_, 0, 1, first));
  // A session holds at most one record lock per table file, so a second record is refused even
  // though no one else holds it.
  EXPECT_FALSE(manager_->LockRecord(0, *file_, 0, 1, second)) << "refused until released";
  EXPECT_TRUE(manager_->IsRecordLocked(1, *file_, first));
  EXPECT_FALSE(manager_->IsRecordLocked(1, *file_, second));
  // IsRecordLocked asks whether a session other than the given one holds the record, so the holder
  // itself gets false.
  EXPECT_FALSE(manager_->IsRecordLocked(0, *file_, first)) << "not locked by another session";
  EXPECT_FALSE(manager_->LockRecord(1, *file_, 0, 1, first));
  ASSERT_TRUE(manager_->LockRecord(1, *file_, 0, 1, second));

  ASSERT_TRUE(manager_->UnlockRecord(0, *file_));
  EXPECT_FALSE(manager_->IsRecordLocked(1, *file_, first));
  EXPECT_TRUE(manager_->LockRecord(0, *file_, 0, 1, first));
  EXPECT_FALSE(manager_->UnlockRecord(2, *file_)) << "session 2 holds none";
}

TEST_F(TableLockManagerTest, CommitTurnsTransactionLocksIntoWriteLocksAndDropsThem) {
  ASSERT_TRUE(Lock(0, ltXIRW));
  ASSERT_TRUE(Lock(0, ltXIRW));
  ASSERT_TRUE(Lock(1, ltIS));
  EXPECT_FALSE(Lock(1, ltXIRW));
  // Before commit, session 0's ltXIRW takes become an ltRW with its own byte, and that ltRW
  // excludes the ltS which session 1's ltIS alone did not block.
  ASSERT_TRUE(manager_->AddRWLocksBeforeCommit(0));
  EXPECT_TRUE(Physical(0, ltRW));
  EXPECT_FALSE(Lock(1, ltS)) << "the write lock keeps readers out";

  // Clearing drops both the transaction locks and the ltRW added for them, while locks of other
  // sessions stay.
  manager_->ClearTransactionLocks(0);
  EXPECT_EQ(Count(0, ltXIRW), 0);
  EXPECT_EQ(Count(0, ltRW), 0);
  EXPECT_TRUE(Lock(1, ltXIRW));
  EXPECT_EQ(Count(1, ltIS), 1) << "other locks stay";
}

}  // namespace
}  // namespace estampo
