/*
 * Tests for TABSSortedPageList, which owns pages and keeps them in two orders: by ascending page
 * number (Pages, Find, TakeFirst) and least recently used first (PagesByLRU, UpdateLRU, eviction).
 * Small fixed cases trace each operation by hand. A randomized run compares the list against a
 * std::list model after every step. A table of misuse cases checks exact error messages and that a
 * refused call leaves the list unchanged, and TABSPageTestAccess gives one page a use count so
 * eviction has a page it must keep.
 */
#include "engine/storage/page/sorted_page_list.h"
#include "page_test_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"

namespace estampo {
namespace {

// Builds an owned page with only its number set; Insert takes ownership of it.
std::unique_ptr<TABSPage> PageNo(std::int32_t pageNo) {
  auto page = std::make_unique<TABSPage>();
  page->FPageNo = pageNo;
  return page;
}

// Returns the message of any std::exception the action throws, or an empty string when it returns
// normally, so each misuse case compares a single string.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Reads the page numbers in the order given, so both orders can be compared with plain vectors.
std::vector<std::int32_t> Numbers(const std::vector<TABSPage*>& pages) {
  std::vector<std::int32_t> numbers;
  for (const TABSPage* page : pages) numbers.push_back(page->FPageNo);
  return numbers;
}

TEST(SortedPageListTest, KeepsPageNumberOrderAndUseOrder) {
  TABSSortedPageList list;
  for (const std::int32_t n : {30, 10, 20, 40}) list.Insert(PageNo(n));
  EXPECT_EQ(Numbers(list.Pages()), (std::vector<std::int32_t>{10, 20, 30, 40}));
  // Insert order 30, 10, 20, 40 is the first use order; touching 30 and then 10 moves each to the
  // most recent end, giving 20, 40, 30, 10.
  list.UpdateLRU(*list.Find(30));
  list.UpdateLRU(*list.Find(10));
  EXPECT_EQ(Numbers(list.PagesByLRU()), (std::vector<std::int32_t>{20, 40, 30, 10}));
  // Delete hands the page back to the caller and unlinks it from both orders.
  std::unique_ptr<TABSPage> taken = list.Delete(20);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->FPageNo, 20);
  EXPECT_EQ(list.Find(20), nullptr);
  EXPECT_EQ(list.ItemCount(), 3u);
}

TEST(SortedPageListTest, TakesTheLowestNumbersOutOfBothOrders) {
  TABSSortedPageList list;
  for (const std::int32_t n : {40, 10, 30, 20, 50}) list.Insert(PageNo(n));
  // The use order becomes 40, 30, 20, 50, 10, so the three pages taken by number (10, 20, 30) are
  // scattered through it and must be unlinked there too.
  list.UpdateLRU(*list.Find(10));
  const std::vector<std::unique_ptr<TABSPage>> taken = list.TakeFirst(3);
  std::vector<std::int32_t> numbers;
  for (const auto& page : taken) numbers.push_back(page->FPageNo);
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{10, 20, 30}));
  EXPECT_EQ(Numbers(list.Pages()), (std::vector<std::int32_t>{40, 50}));
  EXPECT_EQ(Numbers(list.PagesByLRU()), (std::vector<std::int32_t>{40, 50}));
  EXPECT_EQ(list.Find(20), nullptr);
  list.EvictUnusedDownTo(0);  // the use order holds no page that went
  EXPECT_EQ(list.ItemCount(), 0u);
  EXPECT_TRUE(list.TakeFirst(0).empty());
}

TEST(SortedPageListTest, EvictsUnusedPagesLeastRecentlyUsedFirst) {
  TABSSortedPageList list;
  for (const std::int32_t n : {50, 10, 40, 20, 30}) list.Insert(PageNo(n));
  // The use order is now 10, 40, 20, 30, 50.
  list.UpdateLRU(*list.Find(50));
  TABSPageTestAccess::SetUseCount(*list.Find(10), 1);  // in use: kept however old
  // Going from five pages to three: 10 is the oldest but in use, so 40 and 20 go, leaving 10, 30,
  // 50 in use order.
  list.EvictUnusedDownTo(3);
  EXPECT_EQ(Numbers(list.PagesByLRU()), (std::vector<std::int32_t>{10, 30, 50}));
  // With a target of zero, every unused page goes, but the in-use page stays even though the count
  // remains above the target.
  list.EvictUnusedDownTo(0);
  EXPECT_EQ(Numbers(list.Pages()), (std::vector<std::int32_t>{10}));
  list.Clear();
  EXPECT_TRUE(list.PagesByLRU().empty());
}

TEST(SortedPageListTest, MisuseIsRefusedAndLeavesTheListAsItWas) {
  TABSSortedPageList empty;
  TABSSortedPageList two;
  two.Insert(PageNo(5));
  two.Insert(PageNo(9));
  // A page that was never inserted; UpdateLRU must reject it in both the empty and the non-empty
  // list.
  const TABSPage stranger;
  const struct {
    TABSSortedPageList* list;
    std::function<void(TABSSortedPageList&)> action;
    std::string message;
  } cases[] = {
      {&empty, [](TABSSortedPageList& l) { l.Delete(5); },
       "TSortedPageList.Delete - no elements in array!"},
      {&two, [](TABSSortedPageList& l) { l.Delete(7); },
       "TSortedPageList.Delete - element not found, key = 7, itemCount = 2"},
      {&two, [](TABSSortedPageList& l) { l.Delete(10); },
       "TSortedPageList.Delete - element not found, key = 10, itemCount = 2"},
      {&empty, [&](TABSSortedPageList& l) { l.UpdateLRU(stranger); },
       "Page not found - Native error: 20167"},
      {&two, [&](TABSSortedPageList& l) { l.UpdateLRU(stranger); },
       "Page not found - Native error: 20167"},
  };
  // Each action runs against its own list, and the two-page list must still hold 5 and 9 after all
  // the refused calls, as checked after the loop.
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { c.action(*c.list); }), c.message);
  }
  EXPECT_EQ(Numbers(two.Pages()), (std::vector<std::int32_t>{5, 9}));
  // The refusal arrives as EABSException, whose message carries the native code shown in the
  // table.
  EXPECT_THROW(two.UpdateLRU(stranger), EABSException);
}

// Random inserts, deletions, touches and evictions, checked after each step against a plain
// model: the lookup table must survive growth and the closing of holes in its probe runs, and the
// use order must follow every move. Numbers come back after they leave, and runs of neighbouring
// numbers share probe runs.
TEST(SortedPageListTest, FollowsAModelThroughGrowthDeletionsAndReuse) {
  TABSSortedPageList list;
  std::list<std::int32_t> model;  // least recently used first
  // A fixed seed makes the 4000 steps the same on every run.
  std::mt19937 random(11);
  auto in = [&](std::int32_t n) { return std::find(model.begin(), model.end(), n) != model.end(); };
  auto any = [&] {
    auto it = model.begin();
    // This is reached only with a non-empty model, because an empty model forces the insert branch
    // below.
    std::advance(it, std::uniform_int_distribution<std::size_t>(0, model.size() - 1)(random));
    return *it;
  };
  for (int step = 0; step < 4000; ++step) {
    // A draw from 0 to 9 picks the action: 0 to 4 insert, 5 and 6 delete, 7 and 8 touch, 9 take
    // the least recently used page, in proportions of about 5:2:2:1.
    const int action = std::uniform_int_distribution<int>(0, 9)(random);
    // Numbers are drawn from 0 to 399, so they repeat often and land next to each other.
    const std::int32_t n = std::uniform_int_distribution<std::int32_t>(0, 399)(random);
    if (action < 5 || model.empty()) {
      // A number already present is not inserted again, and the step ends without running the
      // checks below.
      if (in(n)) continue;
      list.Insert(PageNo(n));
      model.push_back(n);
    } else if (action < 7) {
      const std::int32_t gone = any();
      ASSERT_EQ(list.Delete(gone)->FPageNo, gone);
      model.remove(gone);
    } else if (action < 9) {
      const std::int32_t touched = any();
      list.UpdateLRU(*list.Find(touched));
      model.remove(touched);
      model.push_back(touched);
    } else {
      // No page in this test has a use count set, so the list must give up the page at the model's
      // front.
      ASSERT_EQ(list.TakeLeastRecentlyUsedUnused()->FPageNo, model.front());
      model.pop_front();
    }
    ASSERT_EQ(Numbers(list.PagesByLRU()), std::vector<std::int32_t>(model.begin(), model.end()))
        << "step " << step;
    // Every possible number is probed, so absent numbers are checked after each deletion as well
    // as present ones.
    for (std::int32_t k = 0; k < 400; ++k) {
      const TABSPage* found = list.Find(k);
      ASSERT_EQ(found != nullptr, in(k)) << "page " << k << " at step " << step;
      if (found != nullptr) ASSERT_EQ(found->FPageNo, k);
    }
  }
  // A moved list takes the pages along; the one left behind is empty and usable.
  ASSERT_FALSE(model.empty());
  // Moves the whole list; afterwards `list` must report zero items, find nothing and still accept
  // inserts.
  TABSSortedPageList moved = std::move(list);
  EXPECT_EQ(moved.ItemCount(), model.size());
  EXPECT_EQ(list.ItemCount(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(list.Find(model.front()), nullptr);
  list.Insert(PageNo(7));
  EXPECT_EQ(Numbers(list.PagesByLRU()), (std::vector<std::int32_t>{7}));
}

}  // namespace
}  // namespace estampo
