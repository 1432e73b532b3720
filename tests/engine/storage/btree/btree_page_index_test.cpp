// Page indexes: per-page counts, record numbers through them, finding room, and validation.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/btree/btree_memory_page_store.h"
#include "engine/storage/btree/btree_page_index.h"

namespace estampo {
namespace {

// Data area 100: (100 - 18) / 6 = 13 page entries to a leaf.
class RecordPageIndex : public ::testing::Test {
 protected:
  TABSBTreeMemoryPageStore store{140};
  TABSBTreeRecordPageIndex index{store};
  void SetUp() override { index.CreateIndex(); }
};

TEST_F(RecordPageIndex, CountsRecordNumbersAndPagesInOrder) {
  // Pages 10, 20, ..., 500 with 1 to 5 records each, added in scrambled order.
  std::map<std::int32_t, int> counts;
  for (int i = 0; i < 50; ++i) {
    std::int32_t page = 10 * (1 + (i * 37) % 50);
    int n = 1 + page % 5;
    for (int r = 0; r < n; ++r) index.AddRecord(page);
    counts[page] = n;
  }
  index.Tree().CheckIntegrity();
  std::int64_t total = 0;
  for (auto& [page, n] : counts) total += n;
  EXPECT_EQ(total, index.GetRecordCount());
  index.Validate(total);
  EXPECT_EQ(10, index.GetFirstRecordPage());
  EXPECT_EQ(500, index.GetLastRecordPage());
  EXPECT_EQ(30, index.GetNextRecordPage(20));
  EXPECT_EQ(30, index.GetNextRecordPage(25));
  EXPECT_EQ(-1, index.GetNextRecordPage(500));
  EXPECT_EQ(490, index.GetPriorRecordPage(500));
  EXPECT_EQ(-1, index.GetPriorRecordPage(10));

  std::int64_t recNo = 0;
  for (auto& [page, n] : counts) {
    for (int r = 1; r <= n; ++r) {
      ++recNo;
      std::int32_t foundPage = -1;
      int onPage = 0;
      ASSERT_TRUE(index.GetRecordByRecNo(recNo, foundPage, onPage));
      EXPECT_EQ(page, foundPage);
      EXPECT_EQ(r, onPage);
      EXPECT_EQ(recNo, index.GetRecNoByRecord(page, r));
    }
  }
  std::int32_t page = 0;
  int onPage = 0;
  EXPECT_FALSE(index.GetRecordByRecNo(recNo + 1, page, onPage));
  EXPECT_FALSE(index.GetRecordByRecNo(0, page, onPage));

  // Emptying pages removes their entries.
  for (auto& [p, n] : counts) index.DeleteRecord(p, 0);
  EXPECT_EQ(-1, index.GetFirstRecordPage());
  EXPECT_EQ(1u, store.PageCount());
  EXPECT_EQ(0, store.HeldPages());
}

TEST_F(RecordPageIndex, SecondEntryForAPageIsRefused) {
  for (std::int32_t p = 0; p < 60; ++p) index.AddRecord(p);
  // Every page number, first entries of leaves included, is already there.
  for (std::int32_t p = 0; p < 60; ++p) {
    std::uint8_t key[4], value[2] = {1, 0};
    StoreLE(key, p);
    EXPECT_THROW(index.Tree().Insert(key, value), EABSException) << p;
  }
  EXPECT_EQ(60, index.Tree().EntryCount());
}

TEST_F(RecordPageIndex, ValidateReportsBothCounts) {
  index.AddRecord(3, 4);
  try {
    index.Validate(5);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_NE(std::string::npos,
              e.Message().find("Invalid table RecordPageIndex or MostUpdated. "
                               "RecordPageIndex.RecordCount=4, MostUpdated.RecordCount=5"));
  }
}

TEST_F(RecordPageIndex, NewRecordGoesToTheLastPageThenTheFirstNeverTheMiddle) {
  const int perPage = 4;
  for (std::int32_t p = 100; p < 100 + 40; ++p) index.AddRecord(p, perPage);  // 40 full pages
  EXPECT_EQ(-1, index.FindPageForNewRecord(perPage));
  TABSKeyPath first, last;
  ASSERT_TRUE(index.Tree().GetFirstPosition(first));
  ASSERT_TRUE(index.Tree().GetLastPosition(last));
  std::int32_t firstLeafEnd = 100 + first.Leaf().EntryCount - 1;
  std::int32_t lastLeafStart = 140 - last.Leaf().EntryCount;
  ASSERT_LT(firstLeafEnd + 1, lastLeafStart);
  index.DeleteRecord(firstLeafEnd + 1, 3);  // the first page of the second leaf: not looked at
  EXPECT_EQ(-1, index.FindPageForNewRecord(perPage));
  index.DeleteRecord(firstLeafEnd, 3);  // the first leaf's last page
  EXPECT_EQ(firstLeafEnd, index.FindPageForNewRecord(perPage));
  index.DeleteRecord(lastLeafStart, 2);  // the last leaf is searched first
  EXPECT_EQ(lastLeafStart, index.FindPageForNewRecord(perPage));
  index.DeleteRecord(139, 1);  // and backwards from the highest page
  EXPECT_EQ(139, index.FindPageForNewRecord(perPage));
}

// A change right after a room search uses the position the search found. Another index object
// over the same tree may change it in between: the change must still land on the right entry
// with the right count.
TEST(PageIndexFoundRoom, ChangeAfterAnotherWriterStillCountsRight) {
  struct Case {
    const char* name;
    std::function<void(TABSBTreeRecordPageIndex&)> meanwhile;
    int expected;  // records on page 45 at the end; -1 for no entry
  };
  const Case cases[] = {
      {"nothing in between", [](TABSBTreeRecordPageIndex&) {}, 3},
      {"same page counted by the other",
       [](TABSBTreeRecordPageIndex& other) { other.AddRecord(45); }, 4},
      {"pages inserted before it split its leaf",
       [](TABSBTreeRecordPageIndex& other) {
         for (std::int32_t p = 0; p < 40; ++p) other.AddRecord(p);
       },
       3},
      {"page emptied by the other",
       [](TABSBTreeRecordPageIndex& other) { other.DeleteRecord(45, 0); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TABSBTreeMemoryPageStore store(140);
    TABSBTreeRecordPageIndex index(store);
    const std::int32_t root = index.CreateIndex();
    for (std::int32_t p = 40; p < 46; ++p) index.AddRecord(p, p == 45 ? 2 : 4);
    ASSERT_EQ(45, index.FindPageForNewRecord(4));
    TABSBTreeRecordPageIndex other(store);
    other.OpenIndex(root);
    c.meanwhile(other);
    index.AddRecord(45);
    EXPECT_EQ(c.expected, index.GetRecordCountOnPage(45));
    EXPECT_EQ(c.expected, other.GetRecordCountOnPage(45));
    index.Tree().CheckIntegrity();
    EXPECT_EQ(0, store.HeldPages());
  }
}

TEST(PageIndexFoundRoom, ValueReadAfterTheSearchIsTheCurrentOne) {
  TABSBTreeMemoryPageStore store(4096);
  TABSBTreeBlobPageIndex index(store);
  const std::int32_t root = index.CreateIndex();
  index.AddBlob(7, 1000);
  ASSERT_EQ(7, index.FindPageForNewBlob(100, 4056));
  EXPECT_EQ(1000, index.GetBlobPageAllocatedSpace(7));
  TABSBTreeBlobPageIndex other(store);
  other.OpenIndex(root);
  other.AddBlob(7, 500);
  EXPECT_EQ(1500, index.GetBlobPageAllocatedSpace(7));
  index.AddBlob(7, 100);
  EXPECT_EQ(1600, other.GetBlobPageAllocatedSpace(7));
}

// An owner keeps the found room across the index objects it opens, as inserts do: through adds
// to the page found, adds and removals elsewhere, new pages and leaf splits, every room search
// answers the page a full search of the same tree answers.
TEST(PageIndexKeptRoom, AnswersWhatAFullSearchAnswers) {
  TABSBTreeMemoryPageStore store(140);
  TABSPageIndexRoom kept;
  const std::int32_t root = TABSBTreeRecordPageIndex(store, &kept).CreateIndex();
  std::map<std::int32_t, int> counts;
  std::mt19937 random(11);
  std::int32_t nextNew = 1000;
  for (int op = 0; op < 20000; ++op) {
    TABSBTreeRecordPageIndex index(store, &kept);
    index.OpenIndex(root);
    TABSBTreeRecordPageIndex full(store);
    full.OpenIndex(root);
    const std::int32_t roomy = index.FindPageForNewRecord(5);
    ASSERT_EQ(full.FindPageForNewRecord(5), roomy) << "operation " << op;
    const std::int32_t page = static_cast<std::int32_t>(random() % 3000);
    const unsigned what = random() % 10;
    if (what < 7) {
      const std::int32_t target = roomy >= 0 ? roomy : nextNew++;
      index.AddRecord(target);
      ++counts[target];
    } else if (what < 8) {
      index.AddRecord(page);
      ++counts[page];
    } else if (counts.count(page) != 0) {
      const int left = counts[page] - 1;
      index.DeleteRecord(page, left);
      if (left == 0) {
        counts.erase(page);
      } else {
        counts[page] = left;
      }
    }
  }
  TABSBTreeRecordPageIndex index(store, &kept);
  index.OpenIndex(root);
  index.Tree().CheckIntegrity();
  for (const auto& [page, n] : counts) EXPECT_EQ(n, index.GetRecordCountOnPage(page));
  EXPECT_EQ(0, store.HeldPages());
}

TEST(BlobPageIndex, FindsAPageWhereTheBlobFits) {
  TABSBTreeMemoryPageStore store(4096);
  TABSBTreeBlobPageIndex index(store);
  index.CreateIndex();
  const int dataArea = 4056;
  index.AddBlob(7, 4000);
  index.AddBlob(9, 1000);
  EXPECT_EQ(9, index.FindPageForNewBlob(3000, dataArea));
  EXPECT_EQ(-1, index.FindPageForNewBlob(3054, dataArea));  // 1000 + 3054 = data area - 2
  EXPECT_EQ(9, index.FindPageForNewBlob(3053, dataArea));
  index.DeleteBlob(7, 3990);
  EXPECT_EQ(10, index.GetBlobPageAllocatedSpace(7));
  EXPECT_EQ(7, index.FindPageForNewBlob(3054, dataArea));
  index.DeleteBlob(7, 10);
  EXPECT_EQ(-1, index.GetBlobPageAllocatedSpace(7));
}

TEST(PageIndexRandom, CountsMatchAMapUnderRandomChanges) {
  TABSBTreeMemoryPageStore store(140);
  TABSBTreeRecordPageIndex index(store);
  std::int32_t root = index.CreateIndex();
  std::map<std::int32_t, int> counts;
  std::mt19937 random(7);
  for (int op = 0; op < 20000; ++op) {
    std::int32_t page = static_cast<std::int32_t>(random() % 3000);
    if (random() % 4 == 0) {
      // The way records are added: a page with room, else a new one.
      const std::int32_t roomy = index.FindPageForNewRecord(5);
      if (roomy >= 0) {
        ASSERT_LT(counts.at(roomy), 5);
        page = roomy;
      }
      index.AddRecord(page);
      ++counts[page];
    } else if (random() % 3 != 0) {
      index.AddRecord(page);
      ++counts[page];
    } else if (counts.count(page) != 0) {
      int left = counts[page] - 1;
      index.DeleteRecord(page, left);
      if (left == 0)
        counts.erase(page);
      else
        counts[page] = left;
    }
  }
  index.Tree().CheckIntegrity();
  EXPECT_EQ(root, index.RootPageNo());
  std::int64_t total = 0;
  for (auto& [page, n] : counts) {
    EXPECT_EQ(n, index.GetRecordCountOnPage(page));
    total += n;
  }
  EXPECT_EQ(total, index.GetRecordCount());
  EXPECT_EQ(static_cast<std::int64_t>(counts.size()), index.Tree().EntryCount());
}

}  // namespace
}  // namespace estampo
