// Index trees on a real database file through the page cache: pages private to the session
// until committed, kept across reopening, and a cancelled batch of changes leaving nothing.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "btree_test_support.h"
#include "engine/storage/btree/btree_page_cache_store.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/page/database_check.h"
#include "engine/storage/page/disk_page_manager.h"
#include "engine/storage/page/page_types.h"
#include "engine/storage/temp_dir.h"

namespace estampo {
namespace {

using namespace testing_support;

constexpr int kSession = 0;
constexpr std::int32_t kTableID = 7;

std::vector<std::pair<std::int32_t, std::int64_t>> Entries(TABSBTreeRecordIndex& index) {
  std::vector<std::pair<std::int32_t, std::int64_t>> entries;
  TABSKeyPath path;
  std::vector<std::uint8_t> key, ref;
  for (bool more = index.Tree().GetFirstPosition(path); more; more = index.Tree().Next(path)) {
    index.Tree().ReadEntry(path, &key, &ref);
    TABSRecordID id;
    std::copy(ref.begin(), ref.end(), id.begin());
    entries.emplace_back(LoadLE<std::int32_t>(key.data() + 1), IdOrder(id));
  }
  return entries;
}

TEST(BTreePageCache, TreeSurvivesCommitAndReopenAndCancelDropsItsPages) {
  testing::TempDir dir;
  std::string name = dir.File("index.abs");
  std::multimap<std::int32_t, std::int64_t> expected;
  std::int32_t root = -1;
  std::int64_t usedAfterCommit = 0, usedWithRoot = 0;
  {
    TABSDiskPageManager manager;
    manager.CreateAndOpenDatabase(name, TABSPassword{"pw", craRijndael_128}, 4096, 8);
    TABSBTreePageCacheStore store(manager, kSession, kTableID);
    TABSBTreeRecordIndex index(store, {{"Value"}}, IntField());
    root = index.CreateIndex();
    manager.ApplyChanges(kSession);
    usedWithRoot = CountPageUsage(manager).used;
    std::mt19937 random(11);
    for (int i = 0; i < 20000; ++i) {
      std::int32_t k = static_cast<std::int32_t>(random() % 5000);
      TABSRecordID id = MakeRecordID(100 + i / 500, i % 500);
      index.InsertRecord(IntRecord(k).data(), id);
      expected.emplace(k, IdOrder(id));
    }
    // Deletes merge pages away within the same session.
    for (int i = 0; i < 20000; i += 3) {
      TABSRecordID id = MakeRecordID(100 + i / 500, i % 500);
      auto it = std::find_if(expected.begin(), expected.end(),
                             [&](const auto& e) { return e.second == IdOrder(id); });
      index.DeleteRecord(IntRecord(it->first).data(), id);
      expected.erase(it);
    }
    index.Tree().CheckIntegrity();
    manager.ApplyChanges(kSession);
    EXPECT_EQ(std::vector<std::string>{}, CheckDatabase(manager));
    usedAfterCommit = CountPageUsage(manager).used;
    // More than the root: the tree really spans many pages of the file.
    EXPECT_GT(usedAfterCommit, usedWithRoot + 30);
    manager.CloseDatabase();
  }
  std::vector<std::pair<std::int32_t, std::int64_t>> want(expected.begin(), expected.end());
  std::sort(want.begin(), want.end());
  {
    TABSDiskPageManager manager;
    TABSPassword password{"pw", craRijndael_128};
    bool readOnly = false, repair = false, multiUser = false;
    manager.OpenDatabase(name, password, readOnly, repair, false, multiUser);
    TABSBTreePageCacheStore store(manager, kSession, kTableID);
    TABSBTreeRecordIndex index(store, {{"Value"}}, IntField());
    index.OpenIndex(root);
    index.Tree().CheckIntegrity();
    EXPECT_EQ(want, Entries(index));

    // A batch of inserts that is cancelled leaves the committed tree and the file as they were.
    for (int i = 0; i < 5000; ++i)
      index.InsertRecord(IntRecord(i).data(), MakeRecordID(900, static_cast<std::uint16_t>(i)));
    manager.CancelChanges(kSession);
    index.Tree().CheckIntegrity();
    EXPECT_EQ(want, Entries(index));
    EXPECT_EQ(usedAfterCommit, CountPageUsage(manager).used);
    EXPECT_EQ(std::vector<std::string>{}, CheckDatabase(manager));

    // Emptying the index gives every page but the root back at commit.
    index.EmptyIndex();
    manager.ApplyChanges(kSession);
    EXPECT_EQ(0, index.Tree().EntryCount());
    EXPECT_EQ(usedWithRoot, CountPageUsage(manager).used);
    manager.CloseDatabase();
  }
}

}  // namespace
}  // namespace estampo
