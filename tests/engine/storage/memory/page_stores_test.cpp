/*
 * Tests two page stores: a memory-only store that reuses the lowest free page number, and a
 * temporary store that keeps its first pages in memory and writes later ones to a temporary file
 * that is gone once the store is destroyed. The tests use the stores the way the engine does:
 * AddPage or GetPage hands out a page, the test edits its data, PutPage gives it back, and
 * ApplyChanges commits. Failing calls are checked by the engine error code they raise, through
 * CodeOf.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/page/memory_page_manager.h"
#include "engine/storage/page/page_types.h"
#include "engine/storage/page/temporary_page_manager.h"
#include "engine/storage/stream/temp_files.h"

namespace estampo {
namespace {

// Runs the action and keeps only the first part of what testing::ErrorOf reports, which the tests
// compare against engine error codes.
int CodeOf(const std::function<void()>& action) { return testing::ErrorOf(action).first; }

// Pages 0, 1 and 2 are numbered in order. Removing 1 leaves a gap that the next add fills, and the
// first byte of that page reads 0 although 0x77 was written there before the removal. The add
// after that takes 3, one past the highest number in use.
TEST(MemoryPageManagerTest, ReusesTheLowestFreeNumberAndAClearedBuffer) {
  TABSMemoryPageManager store;
  TABSPage pages[3];
  for (int i = 0; i < 3; ++i) {
    store.InternalAddPage(pages[i]);
    EXPECT_EQ(pages[i].FPageNo, i);
    // Pages added through the internal path report OwnBuffer false.
    EXPECT_FALSE(pages[i].OwnBuffer());
  }
  pages[1].Data()[0] = 0x77;
  store.InternalRemovePage(1);
  EXPECT_EQ(store.GetPageCount(), 2);
  // A removed number can be neither read nor written, and each direction raises its own code.
  EXPECT_EQ(CodeOf([&] { store.InternalReadPage(pages[1]); }), 10392);
  EXPECT_EQ(CodeOf([&] { store.InternalWritePage(pages[1]); }), 10393);
  TABSPage again;
  store.InternalAddPage(again);
  EXPECT_EQ(again.FPageNo, 1);
  EXPECT_EQ(again.Data()[0], 0);
  TABSPage next;
  store.InternalAddPage(next);
  EXPECT_EQ(next.FPageNo, 3);
  EXPECT_EQ(store.LastAllocatedPageNo(), 3);
}

// Bytes written through the first page pointer must still be there when the page is fetched again
// by number, after many more pages were added and committed.
TEST(MemoryPageManagerTest, PagesAreWorkedOnInPlaceThroughTheCache) {
  TABSMemoryPageManager store;
  TABSPage* page = store.AddPage(0, ptTableIndex);
  const std::int32_t pageNo = page->FPageNo;
  std::memcpy(page->Data(), "abc", 3);
  page->FIsDirty = true;
  store.PutPage(page);
  store.ApplyChanges(0);
  // Sixty more pages: past the first 50 buffers, which must stay where they are.
  for (int i = 0; i < 60; ++i) store.PutPage(store.AddPage(0, ptTableIndex));
  store.ApplyChanges(0);
  TABSPage* read = store.GetPage(0, pageNo, ptTableIndex, false);
  EXPECT_EQ(std::memcmp(read->Data(), "abc", 3), 0);
  store.PutPage(read);
}

// Each test gets a private temp folder, so OpenTempFiles counts only the files this store opened.
class TemporaryPageManagerTest : public ::testing::Test {
 protected:
  testing::PrivateTempFolder folder_;
};

// With arguments (false, 2), pages 0 and 1 stay in memory and the file opens with the third page.
// Every page is read back, the file is checked again after a removal, and the file is checked once
// more after the store is destroyed.
TEST_F(TemporaryPageManagerTest, PagesPastTheMemoryShareGoToAFileThatVanishesWithTheStore) {
  std::vector<std::int32_t> numbers;
  {
    TABSTemporaryPageManager store(false, 2);
    store.SetCacheCapacity(1);  // so file pages are read back from the file
    for (int i = 0; i < 5; ++i) {
      TABSPage* page = store.AddPage(0, ptTableIndex);
      numbers.push_back(page->FPageNo);
      std::memset(page->Data(), 'a' + i, 100);
      store.PutPage(page);
      // No file exists for the first two pages, and after that there is exactly one.
      EXPECT_EQ(testing::OpenTempFiles(folder_.Path()), i < 2 ? 0 : 1) << i;
    }
    store.ApplyChanges(0);
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
    for (int i = 0; i < 5; ++i) {
      TABSPage* page = store.GetPage(0, numbers[i], ptTableIndex, false);
      EXPECT_EQ(page->Data()[99], 'a' + i) << i;
      // Pages read back from the file come in a buffer of their own, unlike the pages held in
      // memory.
      EXPECT_EQ(page->OwnBuffer(), i >= 2) << i;
      store.PutPage(page);
    }
    // File numbers are never given again.
    store.RemovePage(0, 3);
    store.ApplyChanges(0);
    TABSPage* page = store.AddPage(0, ptTableIndex);
    // The new page gets 5, one past the highest number handed out, not the freed 3.
    EXPECT_EQ(page->FPageNo, 5);
    store.PutPage(page);
    store.ApplyChanges(0);
    // Asking for the removed number raises a code instead of returning a page.
    EXPECT_EQ(CodeOf([&] { store.GetPage(0, 3, ptTableIndex, false); }), 10396);
  }
  // Leaving the block destroyed the store, and its file went with it.
  EXPECT_EQ(testing::OpenTempFiles(folder_.Path()), 0);
}

// With true as the first argument, all ten pages stay in memory although the second argument is
// still 2.
TEST_F(TemporaryPageManagerTest, KeepsEveryPageInMemoryWhenTemporaryFilesAreDisabled) {
  TABSTemporaryPageManager store(true, 2);
  for (int i = 0; i < 10; ++i) store.PutPage(store.AddPage(0, ptTableIndex));
  store.ApplyChanges(0);
  EXPECT_EQ(store.GetPageCount(), 10);
  EXPECT_FALSE(store.HasTempFile());
  EXPECT_EQ(testing::OpenTempFiles(folder_.Path()), 0);
}

}  // namespace
}  // namespace estampo
