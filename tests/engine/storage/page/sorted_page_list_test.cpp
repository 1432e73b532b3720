#include "engine/storage/page/sorted_page_list.h"
#include "page_test_access.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"

namespace estampo {
namespace {

std::unique_ptr<TABSPage> PageNo(std::int32_t pageNo) {
  auto page = std::make_unique<TABSPage>();
  page->FPageNo = pageNo;
  return page;
}

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::vector<std::int32_t> Numbers(const std::vector<TABSPage*>& pages) {
  std::vector<std::int32_t> numbers;
  for (const TABSPage* page : pages) numbers.push_back(page->FPageNo);
  return numbers;
}

TEST(SortedPageListTest, KeepsPageNumberOrderAndUseOrder) {
  TABSSortedPageList list;
  for (const std::int32_t n : {30, 10, 20, 40}) list.Insert(PageNo(n));
  EXPECT_EQ(Numbers(list.Pages()), (std::vector<std::int32_t>{10, 20, 30, 40}));
  list.UpdateLRU(*list.Find(30));
  list.UpdateLRU(*list.Find(10));
  EXPECT_EQ(Numbers(list.PagesByLRU()), (std::vector<std::int32_t>{20, 40, 30, 10}));
  std::unique_ptr<TABSPage> taken = list.Delete(20);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->FPageNo, 20);
  EXPECT_EQ(list.Find(20), nullptr);
  EXPECT_EQ(list.ItemCount(), 3u);
}

TEST(SortedPageListTest, TakesTheLowestNumbersOutOfBothOrders) {
  TABSSortedPageList list;
  for (const std::int32_t n : {40, 10, 30, 20, 50}) list.Insert(PageNo(n));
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
  list.UpdateLRU(*list.Find(50));
  TABSPageTestAccess::SetUseCount(*list.Find(10), 1);  // in use: kept however old
  list.EvictUnusedDownTo(3);
  EXPECT_EQ(Numbers(list.PagesByLRU()), (std::vector<std::int32_t>{10, 30, 50}));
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
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { c.action(*c.list); }), c.message);
  }
  EXPECT_EQ(Numbers(two.Pages()), (std::vector<std::int32_t>{5, 9}));
  EXPECT_THROW(two.UpdateLRU(stranger), EABSException);
}

}  // namespace
}  // namespace estampo
