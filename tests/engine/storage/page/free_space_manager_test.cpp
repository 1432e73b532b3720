/*
 * Tests of page allocation and release through the disk page manager, checking the results on disk
 * rather than in memory: growth steps of the file, where PFS and EAM map pages fall, extent
 * states, shrinking the file, refused misuse, and two processes allocating at once. The fixture
 * creates a database in a temporary directory. It allocates each page with InternalAddPage
 * followed by a write, so every page carries a header. It reads raw bytes back through
 * ReadPageRegion or through a fresh read of the database header. TearDown closes the database and
 * runs the file check, unless a test has damaged the file on purpose.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/check_helper.h"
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

class FreeSpaceManagerTest : public ::testing::Test {
 protected:
  // Creates the file with the given page size and extent size in pages, and leaves it open in
  // manager_.
  void CreateDatabase(int pageSize, int extentPages) {
    name_ = dir_.File("fsm.abs");
    manager_.CreateAndOpenDatabase(name_, TABSPassword{}, pageSize, extentPages);
  }

  // A new page, written so that it holds a page header like every used page.
  std::int32_t Allocate() {
    TABSPage page;
    manager_.InternalAddPage(page);
    page.SetPageType(ptTableRecord);
    manager_.InternalWritePage(page);
    return page.FPageNo;
  }

  void TearDown() override {
    manager_.CloseDatabase();
    // Tests that overwrite a map page set damaged_, since the file check would then report errors.
    if (!damaged_) {
      EXPECT_EQ(testing::CheckFile(name_), std::vector<std::string>{});
    }
  }

  // Reads the two bytes at offset 8 of a page and joins them little-endian, so the bytes {0x0A,
  // 0x00} give 10.
  std::uint16_t PageTypeOnDisk(std::int32_t pageNo) {
    std::uint8_t bytes[2];
    manager_.ReadPageRegion(bytes, pageNo, 8, 2);
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
  }

  // The 2-bit EAM state of an extent (default geometry: one EAM page, page 1).
  int ExtentState(int extent) {
    std::uint8_t byte = 0;
    // Four extents share one byte, two bits each: extent 5 is in byte 41 (40 + 5 / 4), bits 2 and
    // 3 (shift 2 * (5 % 4)).
    manager_.ReadPageRegion(&byte, 1, 40 + extent / 4, 1);
    return (byte >> (2 * (extent % 4))) & 3;
  }

  // Rereads the header through ReadDBHeader on every call before returning the manager's copy.
  const TABSDBHeader& HeaderOnDisk() {
    manager_.ReadDBHeader();
    return manager_.GetDBHeader();
  }

  TempDir dir_;
  std::string name_;
  TABSDiskPageManager manager_;
  bool damaged_ = false;
};

TEST_F(FreeSpaceManagerTest, FirstRequestGrowsToSixPagesAndLaterGrowthsByAnExtentOrATenth) {
  CreateDatabase(4096, 8);
  // Pages 0 and 1 are the PFS and EAM pages, so the first data page is 2.
  EXPECT_EQ(Allocate(), 2);
  EXPECT_EQ(HeaderOnDisk().TotalPageCount, 6);
  EXPECT_EQ(HeaderOnDisk().LastUsedPageNo, 2);
  EXPECT_EQ(PageTypeOnDisk(0), ptPFS);
  EXPECT_EQ(PageTypeOnDisk(1), ptEAM);
  std::vector<std::int32_t> totals;
  for (std::int32_t expected = 3; expected < 120; ++expected) {
    ASSERT_EQ(Allocate(), expected);
    // Each distinct total is recorded once, so the vector lists the growth steps in order.
    if (totals.empty() || totals.back() != HeaderOnDisk().TotalPageCount) {
      totals.push_back(HeaderOnDisk().TotalPageCount);
    }
  }
  // 6, then +8 (an extent) while a tenth is smaller, then a tenth of the size.
  EXPECT_EQ(totals, (std::vector<std::int32_t>{6, 14, 22, 30, 38, 46, 54, 62, 70, 78, 86, 94, 103,
                                               113, 124}));
  // The file holds 380 bytes ahead of the pages, then 124 pages of 4096 bytes.
  EXPECT_EQ(std::filesystem::file_size(name_), 380u + 124u * 4096u);
}

TEST_F(FreeSpaceManagerTest, SmallPagesCrossPfsAndEamPagesWithoutHandingOutAMapPage) {
  CreateDatabase(64, 1);  // 24 data bytes: a PFS page every 192 pages, an EAM page every 96
  const FreeSpaceLayout& layout = manager_.FreeSpaceManager().Layout();
  ASSERT_EQ(layout.pfsPagesAddressed, 192);
  ASSERT_EQ(layout.eamPagesAddressed, 96);
  std::set<std::int32_t> handed;
  for (int i = 0; i < 500; ++i) {
    const std::int32_t pageNo = Allocate();
    // No data page may land on a map page, and the file's last page is checked after every
    // allocation.
    ASSERT_FALSE(layout.IsSystemPage(pageNo)) << pageNo;
    ASSERT_TRUE(handed.insert(pageNo).second) << "page " << pageNo << " handed out twice";
    ASSERT_FALSE(layout.IsSystemPage(HeaderOnDisk().TotalPageCount - 1))
        << "the file never ends on a map page";
  }
  for (const std::int32_t pfs : {0, 192, 384}) EXPECT_EQ(PageTypeOnDisk(pfs), ptPFS) << pfs;
  // EAM pages fall every 96 pages, but where that spot is a PFS page (0, 192, 384), the EAM page
  // is the one after it (1, 193, 385).
  for (const std::int32_t eam : {1, 96, 193, 288, 385, 480}) {
    EXPECT_EQ(PageTypeOnDisk(eam), ptEAM) << eam;
  }
  // Pages freed on both sides of map pages are all handed out again before the file grows.
  const std::int32_t total = HeaderOnDisk().TotalPageCount;
  // Each freed page sits just before or after a map page: 95 and 97 around 96, 191 before 192, 194
  // after 193, 383 before 384, 386 after 385.
  const std::set<std::int32_t> freed = {95, 97, 191, 194, 383, 386};
  for (const std::int32_t pageNo : freed) {
    manager_.InternalRemovePage(pageNo);
    handed.erase(pageNo);
  }
  std::set<std::int32_t> reused;
  // Allocates until the file has to grow; the page whose allocation caused the growth is not
  // counted.
  while (true) {
    const std::int32_t pageNo = Allocate();
    if (HeaderOnDisk().TotalPageCount != total) break;
    ASSERT_TRUE(handed.insert(pageNo).second) << "page " << pageNo << " handed out twice";
    if (freed.count(pageNo)) reused.insert(pageNo);
  }
  EXPECT_EQ(reused, freed);
}

TEST_F(FreeSpaceManagerTest, ExtentStateFollowsItsPages) {
  CreateDatabase(4096, 8);
  for (int i = 0; i < 6; ++i) Allocate();  // pages 2 ... 7: extent 0 is full
  // The test expects state 3 for a full extent and 1 for one that is partly used.
  EXPECT_EQ(ExtentState(0), 3);
  Allocate();  // page 8 in extent 1, the rest of it free
  EXPECT_EQ(ExtentState(1), 1);
  // Freeing one page takes extent 0 back to partly used.
  manager_.InternalRemovePage(5);
  EXPECT_EQ(ExtentState(0), 1);
  EXPECT_EQ(Allocate(), 5) << "a released page is handed out again before any other";
  EXPECT_EQ(ExtentState(0), 3);
}

TEST_F(FreeSpaceManagerTest, FreeingTheHighestPageShrinksTheFileInWholeSteps) {
  CreateDatabase(4096, 8);
  std::int32_t highest = 0;
  while (HeaderOnDisk().TotalPageCount < 100) highest = Allocate();
  const std::int32_t total = HeaderOnDisk().TotalPageCount;
  // Frees every page between page 2 and the highest one; pages 0, 1 and 2 stay in use.
  for (std::int32_t pageNo = 3; pageNo < highest; ++pageNo) manager_.InternalRemovePage(pageNo);
  ASSERT_EQ(HeaderOnDisk().TotalPageCount, total) << "the highest page still holds the file";
  const std::int32_t step = manager_.FreeSpaceManager().GetDelPagesStep();
  manager_.InternalRemovePage(highest);
  const TABSDBHeader& header = HeaderOnDisk();
  EXPECT_EQ(header.LastUsedPageNo, 2);
  // With pages 0 to 2 still in use, TotalPageCount - 3 counts the unused pages left at the end of
  // the file.
  EXPECT_LT(header.TotalPageCount - 3, step) << "less than one step of unused pages remains";
  EXPECT_EQ((total - header.TotalPageCount) % step, 0) << "cut in whole steps";
  EXPECT_GT(total, header.TotalPageCount);
  EXPECT_EQ(std::filesystem::file_size(name_),
            380u + static_cast<std::uint64_t>(header.TotalPageCount) * 4096u);
}

TEST_F(FreeSpaceManagerTest, MisuseIsRefused) {
  CreateDatabase(4096, 8);
  const std::int32_t pageNo = Allocate();
  // A second page makes sure the removed page is not the highest one.
  Allocate();
  manager_.InternalRemovePage(pageNo);
  // Page 2 was removed just above, so freeing it again is refused.
  EXPECT_EQ(ErrorOf([&] { manager_.FreeSpaceManager().FreePage(pageNo); }).second,
            "Page: 2 already free - Native error: 30427");
  EXPECT_EQ(ErrorOf([&] { manager_.FreeSpaceManager().CheckPageNoForSystemPages(0); }).second,
            "Cannot delete PFS or EAM page. PageNo=0 - Native error: 30434");
  EXPECT_EQ(ErrorOf([&] { manager_.FreeSpaceManager().FreePage(500); }).second,
            "Page: 500 cannot be addressed. TotalPageCount=6 - Native error: 30430");
  std::int32_t state = 0;
  // Reads the four state bytes at offset 4 of the removed page.
  manager_.ReadPageRegion(&state, pageNo, 4, 4);
  EXPECT_EQ(state, kRemovedPageState) << "a removed page is marked on disk";
  // A map page overwritten with another type is reported, not trusted.
  damaged_ = true;
  TABSPage wrong;
  wrong.FPageNo = 0;
  // A full 4096-byte buffer of another type is written over page 0, the first PFS page.
  wrong.AllocPageBuffer(4096);
  wrong.SetPageType(ptTableRecord);
  manager_.InternalWritePage(wrong);
  // The next allocation reads the PFS page, checks its type and fails.
  EXPECT_EQ(ErrorOf([&] { Allocate(); }).second,
            "Wrong page type. Found 'TableRecord Page', but expecting: 'PFS Page' - Native "
            "error: 30423");
  // LockDBHeader succeeding shows that the failed allocation did not keep the header lock.
  EXPECT_TRUE(manager_.LockDBHeader()) << "the header lock was released after the error";
  manager_.UnlockDBHeader();
}

TEST(FreeSpaceSharingTest, TwoProcessesAllocatingAtOnceNeverGetTheSamePage) {
  TempDir dir;
  const std::string name = dir.File("shared.abs");
  {
    TABSDiskPageManager creator;
    // The file uses 256-byte pages and two-page extents; this manager leaves scope before either
    // child opens the file.
    creator.CreateAndOpenDatabase(name, TABSPassword{}, 256, 2);
  }
  auto allocator = [&](const std::string& out) {
    // Each child captures name by reference and its own output path by value.
    return [&name, out](ChildProcess::Channel& channel) {
      TABSDiskPageManager manager;
      TABSPassword password;
      bool readOnly = false;
      bool repair = false;
      bool multiUser = true;
      manager.OpenDatabase(name, password, readOnly, repair, false, multiUser);
      // Each child reports that it is open and then waits for the parent's go, so both allocation
      // loops start at about the same time.
      channel.Send('O');
      channel.Receive();  // start together
      std::ofstream pages(out);
      for (int i = 0; i < 300; ++i) {
        TABSPage page;
        manager.InternalAddPage(page);
        page.SetPageType(ptTableRecord);
        manager.InternalWritePage(page);
        pages << page.FPageNo << "\n";
      }
    };
  };
  const std::string out1 = dir.File("a.txt");
  const std::string out2 = dir.File("b.txt");
  ChildProcess first(allocator(out1));
  ChildProcess second(allocator(out2));
  ASSERT_EQ(first.Receive(), 'O');
  ASSERT_EQ(second.Receive(), 'O');
  first.Send('g');
  second.Send('g');
  ASSERT_EQ(first.Wait(), 0);
  ASSERT_EQ(second.Wait(), 0);

  std::set<std::int32_t> all;
  for (const std::string& out : {out1, out2}) {
    std::ifstream in(out);
    std::int32_t pageNo = 0;
    int count = 0;
    while (in >> pageNo) {
      // Page numbers from both files go into one set, so any number seen twice fails the test.
      EXPECT_TRUE(all.insert(pageNo).second) << "page " << pageNo << " handed out twice";
      ++count;
    }
    EXPECT_EQ(count, 300);
  }
  TABSDiskPageManager manager;
  TABSPassword password;
  bool readOnly = false;
  bool repair = false;
  bool multiUser = true;
  manager.OpenDatabase(name, password, readOnly, repair, false, multiUser);
  // After both children finish, the header's last used page is the highest number either child was
  // handed.
  EXPECT_EQ(manager.GetDBHeader().LastUsedPageNo, *all.rbegin());
  for (const std::int32_t pageNo : all) {
    // Every page handed out is marked used in the PFS.
    ASSERT_TRUE(manager.FreeSpaceManager().GetPageUsageFromPFS(pageNo)) << pageNo;
  }
  manager.CloseDatabase();
  EXPECT_EQ(testing::CheckFile(name), std::vector<std::string>{});
}

}  // namespace
}  // namespace estampo
