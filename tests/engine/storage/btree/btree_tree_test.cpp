// The tree's shape and invariants: page layout, splits, merges, a fixed root, and a long run of
// random inserts and deletes checked against a std::multimap.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "btree_test_support.h"
#include "engine/base/abs_exception.h"
#include "engine/storage/btree/btree_memory_page_store.h"
#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/btree_record_index.h"

namespace estampo {
namespace {

using namespace testing_support;

// The 18 header bytes are compared verbatim, so any change to the header layout of a fresh root
// page fails here before any entry is written.
TEST(BTreeLayout, NewRootIsAnEmptyLeafWithTheHeaderBytes) {
  TABSBTreeMemoryPageStore store(4096);
  TABSBTreeRecordIndex index(store, {{"Value"}}, IntField());
  std::int32_t root = index.CreateIndex();
  TABSBTreePage page(store, root, 6);
  const std::uint8_t expected[18] = {1,    1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 1, 0,    5,    0,    0,    0,    0,    0};
  EXPECT_EQ(0, std::memcmp(page.Data(), expected, 18));
  page.Release();

  // Each field is little-endian: the value 0x01020304 is stored as 04 03 02 01, page 0x0A0B0C0D as
  // 0D 0C 0B 0A and slot 0x0E0F as 0F 0E, after the one-byte null flag, giving 1 + 4 + 6 = 11
  // bytes.
  index.InsertRecord(IntRecord(0x01020304).data(), MakeRecordID(0x0A0B0C0D, 0x0E0F));
  TABSBTreePage after(store, root, 6);
  EXPECT_EQ(1, after.EntryCount());
  // Entry at offset 18: null flag, the value, then the record ID (page, slot).
  const std::uint8_t entry[11] = {0, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 0x0F, 0x0E};
  EXPECT_EQ(0, std::memcmp(after.Data() + 18, entry, 11));
}

TEST(BTreeLayout, OverflowingRootSplitsInHalvesAndKeepsItsNumber) {
  // 4096-byte pages: a 22-byte key and a 6-byte record ID make 28-byte entries, 144 to a page.
  TABSBTreeMemoryPageStore store(4096);
  TABSBTreeRecordIndex index(store, {{"Name"}}, TextField(21));
  std::int32_t root = index.CreateIndex();
  // The 21-character text field gives a 22-byte short key; the per-page count in the comment above
  // depends on it, so the test stops if it changes.
  ASSERT_EQ(22, index.KeyRef().ShortKeySize());
  // Keys k1000 to k1143 arrive in ascending order and fill the root leaf to exactly 144 entries
  // without a split.
  for (int i = 0; i < 144; ++i)
    index.InsertRecord(TextRecord("k" + std::to_string(1000 + i), 21).data(), MakeRecordID(5, i));
  EXPECT_TRUE(TABSBTreePage(store, root, 6).IsLeaf());
  // k9999 sorts after every existing key; as the 145th entry it overflows the leaf, and the 145
  // entries split as 72 on the left and 73 on the right.
  index.InsertRecord(TextRecord("k9999", 21).data(), MakeRecordID(5, 144));

  // The root keeps its page number: its entries move to two new child pages and the root becomes
  // an internal page with one entry per child.
  EXPECT_EQ(root, index.RootPageNo());
  TABSBTreePage rootPage(store, root, 6);
  ASSERT_FALSE(rootPage.IsLeaf());
  ASSERT_EQ(2, rootPage.EntryCount());
  TABSBTreePage left(store, rootPage.ChildPageNo(0), 6);
  TABSBTreePage right(store, rootPage.ChildPageNo(1), 6);
  EXPECT_EQ(72, left.EntryCount());
  EXPECT_EQ(73, right.EntryCount());
  // The two leaves form a doubly linked chain with -1 at both outer ends.
  EXPECT_EQ(-1, left.LeftPageNo());
  EXPECT_EQ(right.PageNo(), left.RightPageNo());
  EXPECT_EQ(left.PageNo(), right.LeftPageNo());
  EXPECT_EQ(-1, right.RightPageNo());
  EXPECT_FALSE(left.IsRoot());
  // The root's second entry carries the right child's first key as its separator, compared over
  // the 22 short-key bytes.
  EXPECT_EQ(0, std::memcmp(rootPage.Key(1), right.Key(0), 22));
}

// Two leaves under the root, sized so that merges happen at known points.
class BTreeMerge : public ::testing::Test {
 protected:
  // Data area 100: leaves hold (100 - 18) / 11 = 7 entries, under-filled below 41 bytes (< 4).
  TABSBTreeMemoryPageStore store{140};
  TABSBTreeRecordIndex index{store, {{"Value"}}, IntField()};
  // Members are initialised in declaration order, so the root is created only after the store and
  // the index exist.
  std::int32_t root = index.CreateIndex();

  // Each value v gets record ID (1, v), so Delete(v) names exactly the entry that Insert(v) added.
  void Insert(int v) { index.InsertRecord(IntRecord(v).data(), MakeRecordID(1, v)); }
  void Delete(int v) { index.DeleteRecord(IntRecord(v).data(), MakeRecordID(1, v)); }
  // Walks from the first leaf along right links until -1 and returns each leaf's entry count from
  // left to right.
  std::vector<int> LeafCounts() {
    std::vector<int> counts;
    TABSKeyPath path;
    index.Tree().GetFirstPosition(path);
    for (std::int32_t p = path.Leaf().PageNo; p != -1;) {
      TABSBTreePage page(store, p, 6);
      counts.push_back(page.EntryCount());
      p = page.RightPageNo();
    }
    return counts;
  }
};

TEST_F(BTreeMerge, UnderFilledLeafMergesIntoLeftThenRootBecomesLeafAgain) {
  for (int v = 0; v < 8; ++v) Insert(v);  // the 8th insert splits: 4 + 4
  ASSERT_EQ((std::vector<int>{4, 4}), LeafCounts());
  Delete(7);  // right leaf: 3 entries, under-filled, and 4 + 3 fit the left one
  EXPECT_EQ((std::vector<int>{7}), LeafCounts());
  TABSBTreePage rootPage(store, root, 6);
  EXPECT_TRUE(rootPage.IsLeaf());
  EXPECT_TRUE(rootPage.IsRoot());
  EXPECT_EQ(7, rootPage.EntryCount());
  // Only the root page remains: the emptied right leaf was freed and the root took the merged
  // entries back as a leaf.
  EXPECT_EQ(1u, store.PageCount());
  rootPage.Release();
  index.Tree().CheckIntegrity();
}

TEST_F(BTreeMerge, FirstLeafMergesIntoItsRightSibling) {
  for (int v = 0; v < 8; ++v) Insert(v);
  // After the first split the leaves hold 0-3 and 4-7; 8, 9 and 10 fill the right leaf to 7, and
  // 11 splits it into 4-7 and 8-11.
  for (int v = 8; v < 12; ++v) Insert(v);  // leaves 4, 4, 4
  ASSERT_EQ((std::vector<int>{4, 4, 4}), LeafCounts());
  Delete(0);  // first leaf: 3 entries, no left sibling; 3 + 4 fit the right one
  EXPECT_EQ((std::vector<int>{7, 4}), LeafCounts());
  index.Tree().CheckIntegrity();
  TABSKeyPath path;
  ASSERT_TRUE(index.Tree().GetFirstPosition(path));
  // Record numbers count from 1, so after deleting 0 the first entry, value 1, is record 1 both by
  // path and by key lookup.
  EXPECT_EQ(1, index.Tree().GetRecNo(path));
  EXPECT_EQ(1, index.GetRecNoByRecordID(IntRecord(1).data(), MakeRecordID(1, 1)));
}

TEST_F(BTreeMerge, LeafThatFitsNoSiblingStaysUnderFilled) {
  for (int v = 0; v < 8; ++v) Insert(v);
  // 100 to 102 sort after 7 and bring the right leaf to exactly its 7 entries, so no split
  // happens.
  for (int v = 100; v < 103; ++v) Insert(v);  // leaves 4, 7
  ASSERT_EQ((std::vector<int>{4, 7}), LeafCounts());
  Delete(0);  // 3 + 7 do not fit one page
  // No entries move between the two leaves, and the tree still passes the integrity check.
  EXPECT_EQ((std::vector<int>{3, 7}), LeafCounts());
  index.Tree().CheckIntegrity();
}

TEST(BTreeErrors, MissingEntryAndEmptyIndexAndRecNoBeyondCount) {
  TABSBTreeMemoryPageStore store(4096);
  TABSBTreeRecordIndex index(store, {{"Value"}}, IntField());
  index.CreateIndex();
  try {
    // On an empty index even the smallest record number, 1, raises.
    index.GetRecordIDByRecNo(1);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_NE(std::string::npos,
              e.Message().find("Cannot retrieve record from empty index - Native error: "));
  }
  index.InsertRecord(IntRecord(5).data(), MakeRecordID(1, 1));
  try {
    // Key 5 exists, but with record ID (1, 1); an entry matches only on both key and record ID, so
    // slot 2 is not found.
    index.DeleteRecord(IntRecord(5).data(), MakeRecordID(1, 2));
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_NE(std::string::npos,
              e.Message().find("Index error: cannot delete entry. Entry not found"));
  }
  try {
    // Only one entry exists, so record number 2 is past the count.
    index.GetRecordIDByRecNo(2);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_NE(std::string::npos, e.Message().find("Cannot set RecNo greater than RecordCount"));
  }
  // A tree built on the store but never created or opened refuses inserts.
  TABSBTree unopened(store, index.KeyRef());
  EXPECT_THROW(unopened.Insert(index.KeyRef().ShortKey(IntRecord(1).data()).data(),
                               MakeRecordID(1, 1).data()),
               EABSException);
  // No page hold survives any of the failed calls above.
  EXPECT_EQ(0, store.HeldPages());
}

// A store that cannot add a page (a full disk, a damaged free-space map): creating a tree or
// splitting a full root raises the store's error and puts back every page it held.
class FullStore : public TABSBTreeMemoryPageStore {
 public:
  using TABSBTreeMemoryPageStore::TABSBTreeMemoryPageStore;
  // While full is set every page request raises an engine exception; otherwise the memory store
  // adds the page.
  TABSIndexPageRef AddIndexPage() override {
    if (full) throw EABSException(30425, "Page: %d already used", {7});
    return TABSBTreeMemoryPageStore::AddIndexPage();
  }
  bool full = false;
};

TEST(BTreeErrors, StoreThatCannotAddAPageRaisesItsError) {
  FullStore store(140);
  TABSBTreeRecordIndex index(store, {{"Value"}}, IntField());
  store.full = true;
  // With no page available even the first root cannot be created; once pages are allowed again,
  // creation succeeds.
  EXPECT_THROW(index.CreateIndex(), EABSException);
  store.full = false;
  index.CreateIndex();
  int v = 0;
  while (store.PageCount() == 1) index.InsertRecord(IntRecord(v).data(), MakeRecordID(1, v)), ++v;
  store.full = true;
  // Within 100 more inserts into 7-entry leaves some leaf must split, and that split's page
  // request raises.
  EXPECT_THROW(for (int i = 0; i < 100; ++i)
                   index.InsertRecord(IntRecord(v + i).data(), MakeRecordID(1, v + i)),
               EABSException);
  EXPECT_EQ(0, store.HeldPages());
}

TEST(BTreeIntegrity, BrokenLinkAndBrokenOrderAreReported) {
  TABSBTreeMemoryPageStore store(140);
  TABSBTreeRecordIndex index(store, {{"Value"}}, IntField());
  std::int32_t root = index.CreateIndex();
  for (int v = 0; v < 30; ++v) index.InsertRecord(IntRecord(v).data(), MakeRecordID(1, v));
  index.Tree().CheckIntegrity();
  TABSKeyPath path;
  index.Tree().GetLastPosition(path);
  // The last leaf has a left sibling, since 30 values span several leaves.
  std::int32_t lastLeaf = path.Leaf().PageNo;
  {
    TABSBTreePage leaf(store, lastLeaf, 6);
    std::int32_t saved = leaf.LeftPageNo();
    // Pointing the left link at the root breaks the leaf chain, which the integrity check must
    // report.
    leaf.SetLeftPageNo(root);
    try {
      index.Tree().CheckIntegrity();
      FAIL();
    } catch (const EABSException& e) {
      EXPECT_NE(std::string::npos, e.Message().find("Index integrity error. Invlaid leaf link."));
    }
    // The link is restored so that the second check can fail only on key order.
    leaf.SetLeftPageNo(saved);
    // Swap the first two entries' values: out of order.
    std::vector<std::uint8_t> first(leaf.Entry(0), leaf.Entry(0) + 11);
    std::memcpy(leaf.MutableEntry(0), leaf.Entry(1), 11);
    std::memcpy(leaf.MutableEntry(1), first.data(), 11);
  }
  try {
    index.Tree().CheckIntegrity();
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_NE(std::string::npos, e.Message().find("Index integrity error. PageNo="));
  }
}

// Damaged index pages give the integrity error on use, never a read outside the page.
TEST(BTreeIntegrity, DamagedPageHeaderIsRefusedOnUse) {
  // Each case overwrites bytes at one header offset of the last leaf with a value its named field
  // cannot validly hold.
  struct Case {
    const char* what;
    int offset;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"entry count past the page", 14, {0x60, 0xEA}},
      {"key size of another tree", 12, {9, 0}},
      {"page prefix past the page", 16, {0xF0, 0x00}},
      {"leaf flag garbage", 1, {7}},
  };
  // A fresh store and index per case, so one case's damage never reaches the next.
  for (const Case& c : cases) {
    TABSBTreeMemoryPageStore store(140);
    TABSBTreeRecordIndex index(store, {{"Value"}}, IntField());
    index.CreateIndex();
    for (int v = 0; v < 30; ++v) index.InsertRecord(IntRecord(v).data(), MakeRecordID(1, v));
    TABSKeyPath path;
    index.Tree().GetLastPosition(path);
    {
      TABSBTreePage leaf(store, path.Leaf().PageNo, 6);
      std::memcpy(leaf.Data() + c.offset, c.bytes.data(), c.bytes.size());
    }
    // Counting, inserting and checking all read the damaged leaf; each must raise and none may
    // leave a page held.
    EXPECT_THROW(index.Tree().EntryCount(), EABSException) << c.what;
    EXPECT_THROW(index.InsertRecord(IntRecord(100).data(), MakeRecordID(2, 0)), EABSException)
        << c.what;
    EXPECT_THROW(index.Tree().CheckIntegrity(), EABSException) << c.what;
    EXPECT_EQ(0, store.HeldPages()) << c.what;
  }
}

TEST(BTreeIntegrity, ChildPointingBackAtItsParentIsACircularLink) {
  TABSBTreeMemoryPageStore store(140);
  TABSBTreeRecordIndex index(store, {{"Value"}}, IntField());
  std::int32_t root = index.CreateIndex();
  for (int v = 0; v < 30; ++v) index.InsertRecord(IntRecord(v).data(), MakeRecordID(1, v));
  {
    TABSBTreePage rootPage(store, root, 6);
    ASSERT_FALSE(rootPage.IsLeaf());
    // The root's own page number, 4 bytes little-endian, replaces its second child reference, so
    // walking down revisits the root.
    std::uint8_t self[4];
    StoreLE(self, root);
    rootPage.SetReference(1, self);
  }
  try {
    index.Tree().CheckIntegrity();
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_NE(std::string::npos, e.Message().find("Index integrity error. Circular links."));
  }
}

// 100,000 random inserts and deletes on a tree of 7-entry leaves over keys with many
// duplicates, checked against a std::multimap: order, counts, record numbers, page holds.
TEST(BTreeRandom, MatchesMultimapUnderRandomInsertsAndDeletes) {
  TABSBTreeMemoryPageStore store(140);
  TABSBTreeRecordIndex index(store, {{"Value"}}, IntField());
  std::int32_t root = index.CreateIndex();
  // expected mirrors the index; live holds the same entries in a vector so a random one can be
  // picked and removed in constant time.
  std::multimap<std::int32_t, TABSRecordID> expected;
  std::vector<std::pair<std::int32_t, TABSRecordID>> live;
  // A fixed seed makes every run perform the same operations.
  std::mt19937 random(12345);
  std::int32_t nextSlot = 0;

  // Compares the whole tree with the multimap. The test expects entries ordered by key and then by
  // IdOrder of their record IDs, so want is sorted on that pair.
  auto check = [&] {
    index.Tree().CheckIntegrity();
    std::vector<std::pair<std::int32_t, std::int64_t>> want;
    for (const auto& [k, id] : expected) want.emplace_back(k, IdOrder(id));
    std::sort(want.begin(), want.end());
    std::vector<std::pair<std::int32_t, std::int64_t>> got;
    TABSKeyPath path;
    std::vector<std::uint8_t> key, ref;
    for (bool more = index.Tree().GetFirstPosition(path); more; more = index.Tree().Next(path)) {
      index.Tree().ReadEntry(path, &key, &ref);
      TABSRecordID id;
      std::copy(ref.begin(), ref.end(), id.begin());
      // The key begins with the null flag byte, so the value is read from offset 1.
      got.emplace_back(LoadLE<std::int32_t>(key.data() + 1), IdOrder(id));
    }
    ASSERT_EQ(want, got);
    ASSERT_EQ(static_cast<std::int64_t>(want.size()), index.Tree().EntryCount());
    // With unique record IDs, lower_bound finds the exact pair, and its 1-based position is the
    // record number that both lookups must agree on.
    for (int probe = 0; probe < 20 && !live.empty(); ++probe) {
      const auto& [k, id] = live[random() % live.size()];
      std::int64_t rank =
          std::lower_bound(want.begin(), want.end(), std::make_pair(k, IdOrder(id))) -
          want.begin() + 1;
      ASSERT_EQ(rank, index.GetRecNoByRecordID(IntRecord(k).data(), id));
      ASSERT_EQ(IdOrder(id), IdOrder(index.GetRecordIDByRecNo(rank)));
    }
    // Reads and lookups must leave no page held, and the root keeps its number through all splits
    // and merges.
    ASSERT_EQ(0, store.HeldPages());
    ASSERT_EQ(root, index.RootPageNo());
  };

  int maxDepth = 0;
  for (int op = 1; op <= 100000; ++op) {
    // Grow for the first part, then shrink, with mixed work throughout.
    int insertShare = op < 60000 ? 65 : 35;
    if (live.empty() || static_cast<int>(random() % 100) < insertShare) {
      // Keys lie in -1500 to 1499, only 3000 values for tens of thousands of inserts, so most keys
      // occur many times.
      std::int32_t k = static_cast<std::int32_t>(random() % 3000) - 1500;
      // Slots never repeat within the run, so record IDs are unique.
      TABSRecordID id =
          MakeRecordID(static_cast<std::int32_t>(random() % 50000), nextSlot++ & 0xFFFF);
      index.InsertRecord(IntRecord(k).data(), id);
      expected.emplace(k, id);
      live.emplace_back(k, id);
    } else {
      // Removes the entry from live by moving the last element into the chosen slot.
      std::size_t at = random() % live.size();
      auto [k, id] = live[at];
      index.DeleteRecord(IntRecord(k).data(), id);
      // Equal keys are common, so only the multimap element with the same record ID is erased.
      auto range = expected.equal_range(k);
      for (auto it = range.first; it != range.second; ++it)
        if (it->second == id) {
          expected.erase(it);
          break;
        }
      live[at] = live.back();
      live.pop_back();
    }
    // Every 10000 operations, the path length to the first leaf gives the current depth, and then
    // the full check runs.
    if (op % 10000 == 0) {
      TABSKeyPath path;
      index.Tree().GetFirstPosition(path);
      maxDepth = std::max(maxDepth, path.Count());
      check();
      // A failed ASSERT inside check returns only from the lambda, so the test stops here instead
      // of running on.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  // A depth of at least 5 shows that splits and merges ran on internal levels, not only on leaves.
  EXPECT_GE(maxDepth, 5);
  // Delete everything left: the tree shrinks back to an empty root leaf.
  for (const auto& [k, id] : live) index.DeleteRecord(IntRecord(k).data(), id);
  expected.clear();
  live.clear();
  check();
  EXPECT_EQ(1u, store.PageCount());
  // The root is once again a leaf and the only page in the store.
  EXPECT_TRUE(TABSBTreePage(store, root, 6).IsLeaf());
}

TEST(BTreePositions, BitmapRecordNumbersFollowIndexOrderAndRoundTrip) {
  TABSBTreeMemoryPageStore store(140);
  TABSBTreeRecordIndex index(store, {{"Value"}}, IntField());
  index.CreateIndex();
  std::mt19937 random(3);
  // 500 inserts over 200 values give duplicates again, with record IDs (1, 0) to (1, 499).
  for (int i = 0; i < 500; ++i)
    index.InsertRecord(IntRecord(static_cast<int>(random() % 200)).data(), MakeRecordID(1, i));
  TABSBTree& tree = index.Tree();
  TABSKeyPath path, previous, back;
  std::int64_t last = -1;
  int seen = 0;
  for (bool more = tree.GetFirstPosition(path); more; more = tree.Next(path), ++seen) {
    // Along index order, bitmap record numbers strictly increase, and each path compares greater
    // than the one before it.
    std::int64_t n = tree.GetBitmapRecNoByIndexPosition(path);
    EXPECT_GT(n, last);
    if (seen > 0) {
      EXPECT_EQ(1, path.Compare(previous));
    }
    // Each number converts back to the same page and entry at every level of the path.
    ASSERT_TRUE(tree.FillItemsByBitmapRecNo(n, back));
    ASSERT_EQ(path.Count(), back.Count());
    for (int level = 0; level < path.Count(); ++level) {
      EXPECT_EQ(path.Items[level].PageNo, back.Items[level].PageNo);
      EXPECT_EQ(path.Items[level].EntryNo, back.Items[level].EntryNo);
    }
    last = n;
    previous = path;
  }
  EXPECT_EQ(500, seen);
  // A number past the last entry of a page addresses nothing.
  tree.GetLastPosition(path);
  EXPECT_FALSE(tree.FillItemsByBitmapRecNo(tree.GetBitmapRecNoByIndexPosition(path) + 1, back));
}

TEST(BTreeLifecycle, EmptyKeepsTheRootAndDropFreesEverything) {
  TABSBTreeMemoryPageStore store(140);
  TABSBTreeRecordIndex index(store, {{"Value"}}, IntField());
  std::int32_t root = index.CreateIndex();
  for (int v = 0; v < 200; ++v) index.InsertRecord(IntRecord(v).data(), MakeRecordID(1, v));
  ASSERT_GT(store.PageCount(), 10u);
  // Emptying frees every page but the root, which stays under the same number as an empty tree.
  index.EmptyIndex();
  EXPECT_EQ(1u, store.PageCount());
  EXPECT_EQ(0, index.Tree().EntryCount());
  EXPECT_EQ(root, index.RootPageNo());
  index.InsertRecord(IntRecord(1).data(), MakeRecordID(1, 1));
  // Dropping frees all pages, the root included, and leaves the index with no root (-1).
  index.DropIndex();
  EXPECT_EQ(0u, store.PageCount());
  EXPECT_EQ(-1, index.RootPageNo());
}

}  // namespace
}  // namespace estampo
