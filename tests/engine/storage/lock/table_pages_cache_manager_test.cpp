/*
 * Tests when a multi-user page manager may reuse a cached table page instead of reading the disk
 * again. SetUp writes one record page of table 77 holding 'A'. It then opens two page managers on
 * the file: reader_ consults the cache manager currency_, and writer_, which has none, acts as the
 * other process. The cache manager keeps, per session and table, the S and RW lock counts, whether
 * work with the table has begun, and the table state last loaded. The tests show which
 * combinations let a cached page be reused.
 */
#include "engine/storage/lock/table_pages_cache_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/storage/page/disk_page_manager.h"
#include "engine/storage/page/held_page.h"
#include "engine/storage/page/page_types.h"
#include "engine/storage/temp_dir.h"

namespace estampo {
namespace {

using testing::TempDir;

constexpr int kSession = 1;
constexpr std::int32_t kTable = 77;

// A record page of one table cached by a multi-user reader; a second manager on the same file
// stands for another process that changes the page.
class TablePagesCacheManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = dir_.File("currency.abs");
    {
      TABSDiskPageManager creator;
      creator.CreateAndOpenDatabase(name_, TABSPassword{}, 4096, 8);
      TABSPage* page = creator.AddPage(kSession, ptTableRecord);
      page->SetTableID(kTable);
      page->Data()[0] = 'A';
      pageNo_ = page->FPageNo;
      creator.PutPage(page);
      // Applying the session's changes before the scope ends puts the page on disk for both
      // managers opened next.
      creator.ApplyChanges(kSession);
    }
    Open(reader_);
    Open(writer_);
    reader_.SetTablePagesCacheManager(&currency_);
  }

  // Detaches currency_ from reader_, because currency_ is declared after reader_ and so is
  // destroyed before it.
  void TearDown() override { reader_.SetTablePagesCacheManager(nullptr); }

  void Open(TABSDiskPageManager& manager) {
    TABSPassword password;
    bool readOnly = false;
    bool repair = false;
    bool multiUser = true;
    manager.OpenDatabase(name_, password, readOnly, repair, false, multiUser);
  }

  char Read() {
    // Goes through the cache manager, so it returns either the cached byte or the byte on disk,
    // depending on the work state.
    HeldPage page(reader_, reader_.GetPage(kSession, pageNo_, ptTableRecord, true));
    return static_cast<char>(page->Data()[0]);
  }

  void WriteElsewhere(char value) {
    {
      HeldPage page(writer_, writer_.GetPage(kSession, pageNo_, ptTableRecord, true));
      page->Data()[0] = static_cast<std::uint8_t>(value);
      // Marked dirty so that the ApplyChanges call after this scope writes the page to the file.
      page.MarkDirty();
    }
    writer_.ApplyChanges(kSession);
  }

  // The session reads the table under an S lock with the table state it loaded.
  void BeginRead(std::int32_t tableState) {
    // The order is S lock, then begin work, then record the loaded state; the second test shows
    // that a state recorded without a lock is not kept.
    currency_.TableIsSLocked(kSession, kTable);
    currency_.BeginWorkWithTable(kSession, kTable);
    currency_.SetIsMostUpdatedLoaded(kSession, kTable, tableState);
  }
  void EndRead() {
    currency_.EndWorkWithTable(kSession, kTable);
    currency_.TableIsSUnlocked(kSession, kTable);
  }

  TempDir dir_;
  std::string name_;
  std::int32_t pageNo_ = -1;
  TABSDiskPageManager reader_;
  TABSDiskPageManager writer_;
  TABSDiskTablePagesCacheManager currency_;
};

TEST_F(TablePagesCacheManagerTest, ACachedPageIsTrustedWhileItsTableStateStaysAndRevalidatedAfter) {
  BeginRead(5);
  EXPECT_EQ(Read(), 'A');
  WriteElsewhere('B');
  // Under its locks no other process could have written: the cached copy is used unread.
  EXPECT_EQ(Read(), 'A') << "trusted without reading the disk";
  EndRead();

  // State 6 differs from the 5 recorded before, so the cached copy is no longer trusted.
  BeginRead(6);  // the table changed meanwhile
  EXPECT_EQ(Read(), 'B') << "the state on disk moved on: the page is read again";
  EndRead();
}

TEST_F(TablePagesCacheManagerTest, WithoutAValidWorkStateEveryUseIsValidated) {
  EXPECT_EQ(Read(), 'A');
  WriteElsewhere('B');
  EXPECT_EQ(Read(), 'B') << "no work table";

  currency_.TableIsSLocked(kSession, kTable);
  currency_.BeginWorkWithTable(kSession, kTable);
  EXPECT_EQ(Read(), 'B');
  WriteElsewhere('C');
  EXPECT_EQ(Read(), 'C') << "the most-updated file is not loaded yet";
  EndRead();

  // Out parameters for GetWorkTableState; their values go unchecked because the call is expected
  // to return false.
  std::int32_t table = 0;
  std::int32_t state = 0;
  // Recorded after EndRead released the S lock, so no lock count is held for the table at this
  // point.
  currency_.SetIsMostUpdatedLoaded(kSession, kTable, 9);
  currency_.BeginWorkWithTable(kSession, kTable);
  EXPECT_FALSE(currency_.GetWorkTableState(kSession, table, state))
      << "a state loaded without a lock is not kept";
  currency_.EndWorkWithTable(kSession, kTable);
}

TEST_F(TablePagesCacheManagerTest, TheEntryIsResetOnlyWhenBothLockCountsReturnToZero) {
  currency_.TableIsSLocked(kSession, kTable);
  currency_.TableIsRWLocked(kSession, kTable);
  currency_.SetIsMostUpdatedLoaded(kSession, kTable, 3);
  currency_.TableIsSUnlocked(kSession, kTable);
  // The loaded flag is cleared only once both the S count and the RW count have returned to zero.
  EXPECT_TRUE(currency_.GetIsMostUpdatedLoaded(kSession, kTable)) << "the RW lock remains";
  currency_.TableIsRWUnlocked(kSession, kTable);
  EXPECT_FALSE(currency_.GetIsMostUpdatedLoaded(kSession, kTable));
  EXPECT_FALSE(currency_.GetIsMostUpdatedLoaded(kSession + 1, kTable)) << "per session";
}

}  // namespace
}  // namespace estampo
