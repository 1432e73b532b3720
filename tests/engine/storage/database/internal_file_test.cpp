/*
 * Tests the two kinds of internal file stored in page chains of a TABSDiskPageManager database.
 * Transacted files keep a session's writes private until ApplyChanges and may compress them;
 * direct files are written in place, stay plain on disk and carry byte locks. Pages are 128 bytes,
 * leaving 88 data bytes after a 40-byte page header, and a file's 10-byte header starts its first
 * page's data, so files cross pages after a few dozen bytes. Tests walk chains through NextPageNo
 * and damage pages on purpose. They also reach the same file from a second page manager or a child
 * process in multi-user mode, to check locks and chains as another opening sees them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/check_helper.h"
#include "engine/storage/database/direct_file.h"
#include "engine/storage/database/transacted_file.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/page/disk_page_manager.h"
#include "engine/storage/page/page_types.h"
#include "engine/storage/temp_dir.h"
#include "platform/locks/child_process.h"

namespace estampo {
namespace {

using testing::ChildProcess;
using testing::ErrorOf;
using testing::TempDir;

constexpr int kPageSize = 128;  // 88 data bytes: files cross pages quickly
// Page bytes from offset 40 on belong to the file, which is why raw reads below start at 40.
constexpr int kDataSize = kPageSize - 40;

std::vector<std::uint8_t> Text(std::size_t size, int seed = 0) {
  std::vector<std::uint8_t> bytes(size);
  // Cycles through seven letters starting at 'a'; the seed shifts the start, so equal sizes with
  // different seeds differ. Size 3 with seed 0 gives "abc".
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>('a' + (i + seed) % 7);
  return bytes;
}

void OpenShared(TABSDiskPageManager& manager, const std::string& name) {
  TABSPassword password{"pw", craRijndael_128};
  bool readOnly = false;
  bool repair = false;
  bool multiUser = true;
  // multiUser is true so a second manager or a child process can open the same file; the fifth
  // argument stays false.
  manager.OpenDatabase(name, password, readOnly, repair, false, multiUser);
}

class InternalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = dir_.File("files.abs");
    manager_.CreateAndOpenDatabase(name_, TABSPassword{"pw", craRijndael_128}, kPageSize, 4);
  }

  // Whatever a test left pending is dropped; unless it damaged the file on purpose, the file
  // must then pass the check.
  void TearDown() override {
    // Sessions 1 to 3 are the only ones the tests use; cancelling them drops any write left
    // pending before the close.
    for (int session = 1; session <= 3; ++session) manager_.CancelChanges(session);
    manager_.CloseDatabase();
    if (!damaged_) {
      EXPECT_EQ(testing::CheckFile(name_, "pw"), std::vector<std::string>{});
    }
  }

  std::vector<std::int32_t> Chain(std::int32_t start, int session = 1) {
    std::vector<std::int32_t> pages;
    // Follows NextPageNo from the first page until -1. The session chooses whose view of the pages
    // is read.
    for (std::int32_t pageNo = start; pageNo != -1;) {
      pages.push_back(pageNo);
      TABSPage* page = manager_.GetPage(session, pageNo, kAnyPageType, true);
      pageNo = page->NextPageNo();
      manager_.PutPage(page);
    }
    return pages;
  }

  std::vector<std::uint8_t> ReadWhole(TABSInternalDBTransactedAccessFile& file, int session) {
    // Reads exactly GetSize bytes, so the buffer size always equals the file's logical size.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.GetSize(session)));
    file.ReadFile(session, bytes.data(), static_cast<std::int32_t>(bytes.size()), true);
    return bytes;
  }

  TempDir dir_;
  std::string name_;
  TABSDiskPageManager manager_;
  // Set by tests that corrupt the file on purpose, so TearDown skips the file check.
  bool damaged_ = false;
};

TEST_F(InternalFileTest, TransactedFilesRoundTripAcrossPagesWithEachCompression) {
  struct Case {
    std::size_t size;
    int algorithm;
  };
  // Plain sizes straddle one page: 0 and 78 fit in 88 data bytes with the 10-byte header, 79 needs
  // a second page, and 500 needs 6.
  const Case cases[] = {{0, acaNone},   {78, acaNone},  {79, acaNone},
                        {500, acaNone}, {500, acaZLIB}, {3000, acaBZIP}};
  for (const Case& c : cases) {
    TABSInternalDBTransactedAccessFile file(manager_, ptTableMetaData);
    file.CreateFile(1);
    const std::vector<std::uint8_t> bytes = Text(c.size, static_cast<int>(c.size));
    file.WriteFile(1, bytes.data(), static_cast<std::int32_t>(bytes.size()), c.algorithm, 6);
    manager_.ApplyChanges(1);
    // Session 2 reads what session 1 applied.
    EXPECT_EQ(file.GetSize(2), static_cast<std::int32_t>(c.size));
    const std::int32_t stored = file.GetFileSize(2);
    // The page count follows the stored size, which for a compressed file is the compressed size:
    // (stored + 10 + 87) / 88, rounded down.
    EXPECT_EQ(static_cast<std::int64_t>(Chain(file.StartPageNo(), 2).size()),
              (stored + 10 + kDataSize - 1) / kDataSize)
        << "size " << c.size;
    if (c.algorithm != acaNone) {
      EXPECT_LT(stored, static_cast<std::int32_t>(c.size));
    }
    EXPECT_EQ(ReadWhole(file, 2), bytes) << "size " << c.size << " algorithm " << c.algorithm;
  }
}

TEST_F(InternalFileTest, ACompressedFileRewrittenWithOtherBytesOfTheSameSizeReadsThem) {
  TABSInternalDBTransactedAccessFile file(manager_, ptTableMetaData);
  file.CreateFile(1);
  const std::vector<std::uint8_t> first = Text(500, 1);
  const std::vector<std::uint8_t> second = Text(500, 2);
  ASSERT_NE(first, second);
  // Rewriting first, second, then first again, with each read twice, checks that equal-sized
  // compressed contents are never served from an earlier version.
  for (const auto* bytes : {&first, &second, &first}) {
    file.WriteFile(1, bytes->data(), 500, acaZLIB, 6);
    manager_.ApplyChanges(1);
    EXPECT_EQ(ReadWhole(file, 2), *bytes);
    EXPECT_EQ(ReadWhole(file, 2), *bytes) << "read again";
  }
}

TEST_F(InternalFileTest, RewritingShorterCutsTheChainAndFreesItsTail) {
  TABSInternalDBTransactedAccessFile file(manager_, ptTableMetaData);
  file.CreateFile(1);
  const std::vector<std::uint8_t> big = Text(600);
  file.WriteFile(1, big.data(), 600, acaNone, 0);
  manager_.ApplyChanges(1);
  const std::vector<std::int32_t> long_chain = Chain(file.StartPageNo());
  // 600 bytes plus the 10-byte header over 88-byte pages: 610 / 88 rounds up to 7.
  ASSERT_EQ(long_chain.size(), 7u);
  const std::vector<std::uint8_t> small = Text(20, 3);
  file.WriteFile(1, small.data(), 20, acaNone, 0);
  manager_.ApplyChanges(1);
  EXPECT_EQ(Chain(file.StartPageNo()).size(), 1u);
  EXPECT_EQ(ReadWhole(file, 1), small);
  // The six pages beyond the first are marked unused in the page-free-space map once the file
  // shrinks to 20 bytes.
  for (std::size_t i = 1; i < long_chain.size(); ++i) {
    EXPECT_FALSE(manager_.FreeSpaceManager().GetPageUsageFromPFS(long_chain[i]));
  }
}

TEST_F(InternalFileTest, TransactedWritesFollowTheSession) {
  TABSInternalDBTransactedAccessFile file(manager_, ptTableMetaData);
  file.CreateFile(1);
  const std::vector<std::uint8_t> first = Text(200, 1);
  file.WriteFile(1, first.data(), 200, acaNone, 0);
  manager_.ApplyChanges(1);
  const std::vector<std::uint8_t> second = Text(300, 2);
  file.WriteFile(1, second.data(), 300, acaNone, 0);
  // Session 2 still sees the applied 200 bytes while session 1 sees its own unapplied 300.
  EXPECT_EQ(ReadWhole(file, 2), first) << "uncommitted changes are private";
  EXPECT_EQ(ReadWhole(file, 1), second);
  manager_.CancelChanges(1);
  // After CancelChanges, session 1 is back to the applied contents.
  EXPECT_EQ(ReadWhole(file, 1), first);
  file.WriteFile(1, second.data(), 300, acaZLIB, 1);
  manager_.ApplyChanges(1);
  manager_.CloseDatabase();
  OpenShared(manager_, name_);
  // A reopened, shared manager with a session that never wrote reads the compressed 300 bytes.
  EXPECT_EQ(ReadWhole(file, 3), second);
  // Pages of a transacted file are encrypted like all others.
  std::vector<std::uint8_t> raw(kDataSize);
  // Reads the first page's data area straight from disk; its first byte differs from the plain
  // header value because the page is stored encrypted.
  manager_.ReadPageRegion(raw.data(), file.StartPageNo(), 40, kDataSize);
  EXPECT_NE(raw[0], 10);
}

TEST_F(InternalFileTest, TransactedFileErrors) {
  TABSInternalDBTransactedAccessFile closed(manager_, ptTableMetaData);
  std::uint8_t buffer[600] = {};
  EXPECT_EQ(ErrorOf([&] { closed.ReadFile(1, buffer, 1, true); }).second,
            "Cannot perform this operation (ReadFile) on closed internal file - Native error: "
            "30389");
  TABSInternalDBTransactedAccessFile file(manager_, ptTableMetaData);
  file.CreateFile(1);
  // Creating a file that is already open raises 30383.
  EXPECT_EQ(ErrorOf([&] { file.CreateFile(1); }).first, 30383);
  const std::vector<std::uint8_t> bytes = Text(300);
  file.WriteFile(1, bytes.data(), 300, acaZLIB, 9);
  manager_.ApplyChanges(1);
  // Asking for one byte more than the 300 stored raises 30387, with both sizes in the message.
  EXPECT_EQ(ErrorOf([&] { file.ReadFile(1, buffer, 301, true); }).second,
            "Cannot read internal file. FileSize=300. ReadSize=301 - Native error: 30387");
  EXPECT_EQ(ErrorOf([&] { file.WriteFile(1, bytes.data(), 300, acaPPM, 1); }).first, 20187);

  // Damage the compressed bytes, then the stored size, then the chain itself.
  damaged_ = true;
  // Writes one byte of a page's data through session 1, marks the page dirty and applies, so the
  // change lands in the file.
  auto patch = [&](std::int32_t pageNo, int offset, std::uint8_t value) {
    TABSPage* page = manager_.GetPage(1, pageNo, kAnyPageType, true);
    page->Data()[offset] = value;
    page->FIsDirty = true;
    manager_.PutPage(page);
    manager_.ApplyChanges(1);
  };
  // Data offset 12 lies in the compressed body just past the 10-byte header, so inflating it fails
  // with 20189.
  patch(file.StartPageNo(), 12, 0xEE);
  EXPECT_EQ(ErrorOf([&] { file.ReadFile(1, buffer, 300, true); }).first, 20189);
  file.WriteFile(1, bytes.data(), 300, acaNone, 0);
  manager_.ApplyChanges(1);
  patch(file.StartPageNo(), 1, 0xFF);  // stored size 0x7FFF: more than the file holds
  // Together with the byte at offset 1, the stored size becomes 0x7FFF, far more than the chain's
  // pages hold.
  patch(file.StartPageNo(), 2, 0x7F);
  const auto [code, message] = ErrorOf([&] { file.ReadFile(1, buffer, 300, true); });
  EXPECT_EQ(code, 20189);
  // The failure must be reported as damage (20189), not as a generic invalid-argument error.
  EXPECT_EQ(message.find("Arguments are invalid"), std::string::npos) << message;
  file.WriteFile(1, bytes.data(), 300, acaNone, 0);
  manager_.ApplyChanges(1);
  const std::vector<std::int32_t> chain = Chain(file.StartPageNo());
  TABSPage* last = manager_.GetPage(1, chain.back(), kAnyPageType, true);
  last->SetNextPageNo(chain.front());  // a loop
  last->FIsDirty = true;
  manager_.PutPage(last);
  manager_.ApplyChanges(1);
  // The write walks the chain, and a last page that links back to the first is caught as 20300.
  EXPECT_EQ(ErrorOf([&] { file.WriteFile(1, bytes.data(), 10, acaNone, 0); }).first, 20300);
}

// Sizes in a damaged file header are checked against what the file can hold before anything is
// allocated for them, and every such damage raises the engine's own error.
TEST_F(InternalFileTest, DamagedSizesRaiseBeforeAnyAllocation) {
  damaged_ = true;
  struct Case {
    const char* what;
    int algorithm;
    int offset;  // in the first page's data: 1 stored size, 5 uncompressed size
    std::int32_t value;
    bool sizeAnswers;  // GetSize answers (a compressed size is proven only by decompressing)
  };
  const Case cases[] = {
      {"stored size past the file", acaNone, 1, 0x7FFFFFFF, false},
      {"negative stored size", acaNone, 1, -1, false},
      {"plain size past its bytes", acaNone, 5, 0x7FFFFFFF, false},
      {"negative plain size", acaNone, 5, -2, false},
      {"negative compressed stored size", acaZLIB, 1, -7, false},
      {"huge uncompressed size", acaZLIB, 5, 0x7FFFFFF0, true},
      {"huge bzip2 uncompressed size", acaBZIP, 5, 0x7FFFFFF0, true},
  };
  const std::vector<std::uint8_t> bytes = Text(300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TABSInternalDBTransactedAccessFile file(manager_, ptTableMetaData);
    file.CreateFile(1);
    file.WriteFile(1, bytes.data(), 300, c.algorithm, 9);
    manager_.ApplyChanges(1);
    TABSPage* page = manager_.GetPage(1, file.StartPageNo(), kAnyPageType, true);
    // StoreLE writes the 32-bit value at offset 1 (stored size) or 5 (uncompressed size); -1 at
    // offset 1 sets data bytes 1 to 4 to 0xFF.
    StoreLE(page->Data() + c.offset, c.value);
    page->FIsDirty = true;
    manager_.PutPage(page);
    manager_.ApplyChanges(1);
    // A raised uncompressed size of a zlib or bzip2 file still lets GetSize answer. Every other
    // damaged size makes GetSize raise 20189.
    EXPECT_EQ(ErrorOf([&] { file.GetSize(1); }).first, c.sizeAnswers ? 0 : 20189);
    // Every case fails in ReadAll and ReadFile with 20189, including those where GetSize answered.
    EXPECT_EQ(ErrorOf([&] { file.ReadAll(1, true); }).first, 20189);
    std::uint8_t buffer[300];
    EXPECT_EQ(ErrorOf([&] { file.ReadFile(1, buffer, 300, true); }).first, 20189);
  }
}

TEST_F(InternalFileTest, TransactedFileLockKeepsOutOtherOpenings) {
  TABSInternalDBTransactedAccessFile file(manager_, ptTableMetaData);
  // Locking or unlocking a file that was never opened raises 30389.
  EXPECT_EQ(ErrorOf([&] { file.LockFile(); }).second,
            "Cannot perform this operation (LockFile) on closed internal file - Native error: "
            "30389");
  EXPECT_EQ(ErrorOf([&] { file.UnlockFile(); }).first, 30389);
  file.CreateFile(1);
  manager_.ApplyChanges(1);
  manager_.CloseDatabase();
  OpenShared(manager_, name_);
  TABSDiskPageManager other;
  // A second manager opened in shared mode stands for another process's opening.
  OpenShared(other, name_);
  TABSInternalDBTransactedAccessFile seen(other, ptTableMetaData);
  seen.OpenFile(file.StartPageNo());
  ASSERT_TRUE(file.LockFile());
  // The lock is exclusive: a second LockFile fails even through the opening that holds it.
  EXPECT_FALSE(file.LockFile()) << "exclusive even for its holder";
  EXPECT_FALSE(seen.LockFile());
  EXPECT_EQ(seen.GetSize(1), 0) << "reading does not depend on the lock";
  ASSERT_TRUE(file.UnlockFile());
  // Once released, the other opening can take the lock and release it.
  EXPECT_TRUE(seen.LockFile());
  EXPECT_TRUE(seen.UnlockFile());
  other.CloseDatabase();
}

// A chain walk remembers the page count it saw; pages another opening adds later must still be
// followed, not taken for links outside the file.
TEST_F(InternalFileTest, AChainGrownByAnotherOpeningIsFollowedPastTheCountSeenBefore) {
  TABSInternalDBTransactedAccessFile file(manager_, ptTableMetaData);
  file.CreateFile(1);
  const std::vector<std::uint8_t> small = Text(10);
  file.WriteFile(1, small.data(), 10, acaNone, 0);
  manager_.ApplyChanges(1);
  manager_.CloseDatabase();
  OpenShared(manager_, name_);
  EXPECT_EQ(ReadWhole(file, 1), small);
  // 40 × 88 = 3520 bytes plus the header need 41 pages, against the single page the first opening
  // walked.
  const std::vector<std::uint8_t> big = Text(40 * kDataSize, 3);
  {
    TABSDiskPageManager other;
    OpenShared(other, name_);
    TABSInternalDBTransactedAccessFile same(other, ptTableMetaData);
    same.OpenFile(file.StartPageNo());
    same.WriteFile(1, big.data(), static_cast<std::int32_t>(big.size()), acaNone, 0);
    other.ApplyChanges(1);
    other.CloseDatabase();
  }
  // The first opening must follow all 41 pages rather than stop at the one page it counted before.
  EXPECT_EQ(ReadWhole(file, 1), big);
}

TEST_F(InternalFileTest, DeletingAFileRemovesItsWholeChain) {
  TABSInternalDBTransactedAccessFile file(manager_, ptTableMetaData);
  file.CreateFile(1);
  const std::vector<std::uint8_t> bytes = Text(400);
  file.WriteFile(1, bytes.data(), 400, acaNone, 0);
  TABSInternalDBTransactedAccessFile anchor(manager_, ptTableList);
  anchor.CreateFile(1);  // keeps the file from shrinking under the chain
  manager_.ApplyChanges(1);
  const std::vector<std::int32_t> chain = Chain(file.StartPageNo());
  // DeleteFile takes a session and the file's first page.
  file.DeleteFile(1, file.StartPageNo());
  manager_.ApplyChanges(1);
  for (const std::int32_t pageNo : chain) {
    // Every page of the old chain, the first included, is marked unused.
    EXPECT_FALSE(manager_.FreeSpaceManager().GetPageUsageFromPFS(pageNo)) << pageNo;
  }
}

TEST_F(InternalFileTest, DirectFilesAreReadAndWrittenPlainOnDisk) {
  TABSInternalDBDirectAccessFile file(manager_, ptActiveSessionList);
  file.CreateFile(300);
  ASSERT_EQ(file.FilePages().size(), 4u);  // (300 + 10) / 88 rounded up
  const std::vector<std::uint8_t> bytes = Text(290, 5);
  // Position 5 lands at data offset 15 after the 10-byte header, that is page byte 40 + 15 = 55.
  file.WriteBuffer(bytes.data(), 290, 5);
  std::vector<std::uint8_t> back(290);
  file.ReadBuffer(back.data(), 290, 5);
  EXPECT_EQ(back, bytes);
  std::vector<std::uint8_t> raw(20);
  manager_.ReadPageRegion(raw.data(), file.FilePages()[0], 40 + 15, 20);
  EXPECT_EQ(raw, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 20))
      << "plain on disk in an encrypted database";

  manager_.CloseDatabase();  // a created database is open exclusively
  OpenShared(manager_, name_);
  TABSDiskPageManager other;
  OpenShared(other, name_);
  TABSInternalDBDirectAccessFile opened(other, ptActiveSessionList);
  opened.OpenFile(file.StartPageNo());
  // Another opening reads the size and page list from the file itself.
  EXPECT_EQ(opened.GetSize(), 300);
  EXPECT_EQ(opened.FilePages(), file.FilePages());
  std::vector<std::uint8_t> seen(290);
  opened.ReadBuffer(seen.data(), 290, 5);
  EXPECT_EQ(seen, bytes);
}

TEST_F(InternalFileTest, APositionOnAPageBoundaryMapsToTheNextPagesFirstDataByte) {
  TABSInternalDBDirectAccessFile file(manager_, ptTableLocks);
  file.CreateFile(200);
  const std::int32_t boundary = kDataSize - 10;  // position + 10 is a multiple of the data size
  const std::uint8_t mark = 0x5A;
  // Position 78 plus the 10-byte header is 88, exactly one page of data, so the byte lands at
  // offset 40 of the second page.
  file.WriteBuffer(&mark, 1, boundary);
  std::uint8_t raw = 0;
  manager_.ReadPageRegion(&raw, file.FilePages()[1], 40, 1);
  EXPECT_EQ(raw, mark);
  manager_.CloseDatabase();  // a created database is open exclusively
  OpenShared(manager_, name_);
  // The lock taken at file position 78 is a lock on that page byte, as the other manager sees
  // below.
  ASSERT_TRUE(file.LockByte(boundary));
  TABSDiskPageManager other;
  OpenShared(other, name_);
  EXPECT_TRUE(other.IsPageByteLocked(file.FilePages()[1], 40));
  // Offset 127, the last byte of the first page, holds no lock.
  EXPECT_FALSE(other.IsPageByteLocked(file.FilePages()[0], kPageSize - 1));
  TABSInternalDBDirectAccessFile opened(other, ptTableLocks);
  opened.OpenFile(file.StartPageNo());
  EXPECT_TRUE(opened.IsByteLocked(boundary));
  // Positions 73 to 82 include 78, so the region counts as locked.
  EXPECT_TRUE(opened.IsRegionLocked(boundary - 5, 10));
  // Positions 0 to 77 stop just before the locked byte.
  EXPECT_FALSE(opened.IsRegionLocked(0, boundary));
  EXPECT_TRUE(file.UnlockByte(boundary));
  EXPECT_FALSE(opened.IsByteLocked(boundary));
}

// A region over several pages is probed as it lies on them: a lock on either side of a page
// boundary is seen exactly where it is, and the page headers in between, the file lock on the
// first one included, count for nothing.
TEST_F(InternalFileTest, RegionProbesSeeLocksOnEitherSideOfPageBoundaries) {
  TABSInternalDBDirectAccessFile file(manager_, ptTableLocks);
  const std::int32_t size = 6 * kDataSize;
  file.CreateFile(size);
  // 77 is the last file byte on the first page (77 + 10 = 87); 166 is the first on the third page
  // (166 + 10 = 176 = 2 × 88).
  const std::int32_t lastOnFirstPage = kDataSize - 10 - 1;
  const std::int32_t firstOnThirdPage = 2 * kDataSize - 10;
  manager_.CloseDatabase();  // a created database is open exclusively
  OpenShared(manager_, name_);
  TABSDiskPageManager other;
  OpenShared(other, name_);
  TABSInternalDBDirectAccessFile holder(other, ptTableLocks);
  holder.OpenFile(file.StartPageNo());
  ASSERT_TRUE(holder.LockFile());
  ASSERT_TRUE(holder.LockByte(lastOnFirstPage));
  ASSERT_TRUE(holder.LockByte(firstOnThirdPage));

  struct Region {
    std::int32_t first;
    std::int32_t count;
    bool locked;
  };
  // With size 528: 0..76 is free, 77 alone is locked, 78..165 (88 bytes) is free and 78..166 is
  // locked. 167 to the end is free, and the whole file is locked.
  const Region regions[] = {
      {0, lastOnFirstPage, false},
      {lastOnFirstPage, 1, true},
      {lastOnFirstPage + 1, firstOnThirdPage - lastOnFirstPage - 1, false},
      {lastOnFirstPage + 1, firstOnThirdPage - lastOnFirstPage, true},
      {firstOnThirdPage + 1, size - firstOnThirdPage - 1, false},
      {0, size, true},
  };
  for (const Region& region : regions) {
    EXPECT_EQ(file.IsRegionLocked(region.first, region.count), region.locked)
        << region.first << " + " << region.count;
  }
  ASSERT_TRUE(holder.UnlockByte(lastOnFirstPage));
  ASSERT_TRUE(holder.UnlockByte(firstOnThirdPage));
  EXPECT_FALSE(file.IsRegionLocked(0, size)) << "the file lock is no byte of the file";
}

// A direct file deleted and created again over the same first page, with another chain, by
// another opening is walked again: by an opening that walked the old chain, and by the next
// opening after one that did closed.
TEST_F(InternalFileTest, AChainReplacedByAnotherOpeningIsWalkedAgain) {
  TABSInternalDBDirectAccessFile old(manager_, ptTableLocks);
  // Two pages' worth of data, 176 bytes.
  old.CreateFile(2 * kDataSize);
  TABSInternalDBTransactedAccessFile anchor(manager_, ptTableList);
  anchor.CreateFile(1);  // keeps the file from shrinking under the chain
  manager_.ApplyChanges(1);
  const std::int32_t start = old.StartPageNo();
  manager_.CloseDatabase();
  OpenShared(manager_, name_);
  // The first pass keeps the manager open during the replacement; the second closes it and opens
  // it again afterwards.
  for (const bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "reopened" : "kept open");
    TABSInternalDBDirectAccessFile seen(manager_, ptTableLocks);
    seen.OpenFile(start);
    if (reopen) manager_.CloseDatabase();
    // The new file is 352 or 440 bytes, so its chain differs in length from the old one and from
    // the first pass's.
    const std::int32_t size = (reopen ? 5 : 4) * kDataSize;
    std::vector<std::int32_t> chain;
    {
      TABSDiskPageManager other;
      OpenShared(other, name_);
      TABSInternalDBDirectAccessFile gone(other, ptTableLocks);
      gone.DeleteFile(start);
      TABSInternalDBDirectAccessFile made(other, ptTableLocks);
      made.CreateFile(size);
      ASSERT_EQ(made.StartPageNo(), start) << "the first free page is taken again";
      chain = made.FilePages();
      // The new chain must differ from the one the earlier opening walked, or the test would prove
      // nothing.
      ASSERT_NE(chain, seen.FilePages());
    }
    if (reopen) OpenShared(manager_, name_);
    TABSInternalDBDirectAccessFile again(manager_, ptTableLocks);
    again.OpenFile(start);
    EXPECT_EQ(again.GetSize(), size);
    // A fresh opening of the same first page must report the new size and pages.
    EXPECT_EQ(again.FilePages(), chain);
  }
}

TEST_F(InternalFileTest, DirectFileLocksAcrossProcessesAndOpenWhileTheFileIsLocked) {
  TABSInternalDBDirectAccessFile file(manager_, ptTableLocks);
  file.CreateFile(100);
  const std::int32_t start = file.StartPageNo();
  manager_.CloseDatabase();
  OpenShared(manager_, name_);
  // The child takes the file lock and byte 42, reports 'L' only if both succeeded, and then blocks
  // on Receive until it is killed.
  ChildProcess child([&](ChildProcess::Channel& channel) {
    TABSDiskPageManager manager;
    OpenShared(manager, name_);
    TABSInternalDBDirectAccessFile mine(manager, ptTableLocks);
    mine.OpenFile(start);
    channel.Send(mine.LockFile() && mine.LockByte(42) ? 'L' : 'F');
    channel.Receive();
  });
  ASSERT_EQ(child.Receive(), 'L');
  TABSInternalDBDirectAccessFile mine(manager_, ptTableLocks);
  mine.OpenFile(start);  // its header is read from the second byte on
  EXPECT_FALSE(mine.LockFile());
  EXPECT_FALSE(mine.LockByte(42));
  // Byte 43 is separate from byte 42 and stays free.
  EXPECT_TRUE(mine.LockByte(43));
  child.Kill();
  // After Kill, the child's locks are gone and both can be taken here.
  EXPECT_TRUE(mine.LockByte(42));
  EXPECT_TRUE(mine.LockFile());
}

TEST_F(InternalFileTest, DirectFileErrors) {
  TABSInternalDBDirectAccessFile closed(manager_, ptTableLocks);
  std::uint8_t buffer[64] = {};
  // Reading a closed direct file raises 20156.
  EXPECT_EQ(ErrorOf([&] { closed.ReadBuffer(buffer, 1, 0); }).second,
            "Cannot perform this operation (DirectReadBuffer) on closed internal file - Native "
            "error: 20156");
  TABSInternalDBDirectAccessFile file(manager_, ptTableLocks);
  file.CreateFile(50);
  // Creating a file that is already open raises 20157.
  EXPECT_EQ(ErrorOf([&] { file.CreateFile(50); }).first, 20157);
  // Position 45 plus 10 bytes reaches 55, past the 50-byte size, and raises 20158.
  EXPECT_EQ(ErrorOf([&] { file.WriteBuffer(buffer, 10, 45); }).second,
            "Cannot write after end of file. FileSize=50. Position=45, Count=10 - Native error: "
            "20158");
  // Reading at 51, past the 50-byte size, raises 20159.
  EXPECT_EQ(ErrorOf([&] { file.ReadBuffer(buffer, 1, 51); }).first, 20159);
  TABSInternalDBDirectAccessFile wrongType(manager_, ptActiveSessionList);
  // Opening a page of another type is refused with 20155; the message gives the found and the
  // expected type numbers.
  EXPECT_EQ(ErrorOf([&] { wrongType.OpenFile(file.StartPageNo()); }).second,
            "Invalid PageType found: 7 but expecting: 5 - Native error: 20155");
  file.DeleteFile(file.StartPageNo());
  // After DeleteFile, the object acts as closed and raises 20156.
  EXPECT_EQ(ErrorOf([&] { file.LockFile(); }).first, 20156);
}

}  // namespace
}  // namespace estampo

namespace estampo {
namespace {

TEST_F(InternalFileTest, InitFileHeaderMakesADamagedFirstPageUsableAgain) {
  TABSInternalDBTransactedAccessFile file(manager_, ptTableMetaData);
  file.CreateFile(1);
  const std::vector<std::uint8_t> bytes = Text(60);
  file.WriteFile(1, bytes.data(), 60, acaNone, 0);
  manager_.ApplyChanges(1);
  manager_.CloseDatabase();
  OpenShared(manager_, name_);
  std::uint8_t byte = 0;
  // Page offset 60 is data offset 20, the eleventh of the 60 text bytes; flipping every bit of it
  // corrupts the stored contents.
  manager_.ReadPageRegion(&byte, file.StartPageNo(), 60, 1);
  byte ^= 0xFF;
  manager_.WritePageRegion(&byte, file.StartPageNo(), 60, 1);
  EXPECT_EQ(ErrorOf([&] { file.GetSize(1); }).first, 30446) << "the CRC catches the damage";
  // Resets the header through session 1; once applied, the file reads as empty and can be written
  // again.
  file.InitFileHeader(1);
  manager_.ApplyChanges(1);
  EXPECT_EQ(file.GetSize(2), 0);
  const std::vector<std::uint8_t> again = Text(30, 1);
  file.WriteFile(2, again.data(), 30, acaNone, 0);
  manager_.ApplyChanges(2);
  // A third session reads back the 30 bytes written after the reset.
  EXPECT_EQ(ReadWhole(file, 3), again);
}

}  // namespace
}  // namespace estampo
