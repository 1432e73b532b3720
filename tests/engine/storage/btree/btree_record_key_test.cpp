// Record-index keys: equal keys by record ID, nulls, descending and case-insensitive columns,
// truncated parts told apart through the records, partial compares and range counts.
#include <gtest/gtest.h>

#include <clocale>
#include <map>

#include "btree_test_support.h"
#include "engine/base/abs_exception.h"
#include "engine/storage/btree/btree_memory_page_store.h"
#include "engine/storage/btree/btree_record_index.h"

namespace estampo {
namespace {

using namespace testing_support;

// Fixture for the key-order tests: SetUp fixes the C locale so that case handling and byte order
// of text do not depend on the environment, and every test builds its indexes on the shared store.
class KeyOrder : public ::testing::Test {
 protected:
  void SetUp() override { std::setlocale(LC_ALL, "C"); }
  TABSBTreeMemoryPageStore store{140};

  // The record IDs (as slot numbers) in index order.
  static std::vector<int> Slots(TABSBTreeRecordIndex& index) {
    std::vector<int> slots;
    TABSKeyPath path;
    std::vector<std::uint8_t> ref;
    for (bool more = index.Tree().GetFirstPosition(path); more; more = index.Tree().Next(path)) {
      index.Tree().ReadEntry(path, nullptr, &ref);
      // A record ID holds an int32 at offset 0 and a uint16 slot at offset 4, the same layout
      // IdOrder reads; only the slot is kept, so slots alone must tell the entries apart in each
      // test.
      slots.push_back(LoadLE<std::uint16_t>(ref.data() + 4));
    }
    return slots;
  }
};

TEST_F(KeyOrder, EqualKeysAreOrderedByRecordIdAndDeletedOneByOne) {
  TABSBTreeRecordIndex index(store, {{"Value"}}, IntField());
  index.CreateIndex();
  // 40 equal keys spread over several leaves, inserted out of order.
  for (int i = 0; i < 40; ++i)
    index.InsertRecord(IntRecord(7).data(), MakeRecordID(1, (i * 17) % 40));
  // The loop above hits each slot 0..39 exactly once because 17 and 40 share no factor; the keys 6
  // and 8 bracket the group of equal 7s, and their low or high record IDs must not pull them into
  // it.
  index.InsertRecord(IntRecord(6).data(), MakeRecordID(9, 0));
  index.InsertRecord(IntRecord(8).data(), MakeRecordID(0, 0));
  // Expected order: value 6 (slot 0), then the 7s by ascending slot, then value 8 (slot 0).
  std::vector<int> want{0};
  for (int i = 0; i < 40; ++i) want.push_back(i);
  want.push_back(0);
  EXPECT_EQ(want, Slots(index));
  index.DeleteRecord(IntRecord(7).data(), MakeRecordID(1, 23));
  // Position 0 holds the value 6, so slot 23 of the 7s sits at position 24.
  want.erase(want.begin() + 24);
  EXPECT_EQ(want, Slots(index));
  // The entry with this key and record ID is gone, so a second delete must throw instead of
  // removing a neighbour with an equal key.
  EXPECT_THROW(index.DeleteRecord(IntRecord(7).data(), MakeRecordID(1, 23)), EABSException);
  index.Tree().CheckIntegrity();
  // Zero held pages means every page fetched by the inserts, deletes and walks was put back.
  EXPECT_EQ(0, store.HeldPages());
}

TEST_F(KeyOrder, NullSortsFirstAscendingAndLastDescending) {
  struct Case {
    bool descending;
    std::vector<int> slots;
  };
  // Slots hold null, 50 and -50; ascending gives null, -50, 50 and descending reverses the whole
  // order, so null ends last.
  for (const Case& c : {Case{false, {0, 2, 1}}, Case{true, {1, 2, 0}}}) {
    TABSKeyColumn column{"Value", c.descending};
    TABSBTreeRecordIndex index(store, {column}, IntField());
    index.CreateIndex();
    index.InsertRecord(IntRecord(0, true).data(), MakeRecordID(1, 0));
    index.InsertRecord(IntRecord(50).data(), MakeRecordID(1, 1));
    index.InsertRecord(IntRecord(-50).data(), MakeRecordID(1, 2));
    EXPECT_EQ(c.slots, Slots(index)) << "descending " << c.descending;
    // Each case drops its tree before the next case builds its own on the shared store.
    index.DropIndex();
  }
}

TEST_F(KeyOrder, CaseInsensitiveColumnTreatsCaseVariantsAsEqualKeys) {
  struct Case {
    bool caseInsensitive;
    std::vector<int> slots;
  };
  // Texts per slot: "beta", "ALPHA", "Beta", "alpha".
  for (const Case& c : {Case{true, {1, 3, 0, 2}}, Case{false, {1, 2, 3, 0}}}) {
    TABSKeyColumn column{"Name", false, c.caseInsensitive};
    TABSBTreeRecordIndex index(store, {column}, TextField(11));
    index.CreateIndex();
    const char* texts[] = {"beta", "ALPHA", "Beta", "alpha"};
    for (int i = 0; i < 4; ++i)
      index.InsertRecord(TextRecord(texts[i], 11).data(), MakeRecordID(1, i));
    EXPECT_EQ(c.slots, Slots(index)) << "case-insensitive " << c.caseInsensitive;
    TABSRecordID other = MakeRecordID(2, 0);
    // The probe uses a record ID that is in no entry, so the answer rests only on whether some key
    // equals BETA, which holds only when case is ignored.
    EXPECT_EQ(c.caseInsensitive, index.KeyExists(TextRecord("BETA", 11).data(), &other));
    index.DropIndex();
  }
}

TEST_F(KeyOrder, TruncatedPartsAreToldApartByReadingTheRecords) {
  std::map<std::int64_t, std::vector<std::uint8_t>> records;
  TABSKeyColumn column{"Name", false, false, 10};
  TABSBTreeRecordIndex index(store, {column}, TextField(31));
  ASSERT_EQ(13, index.KeyRef().ShortKeySize());  // flag + 10 bytes + 2
  // Entries keep only a 10-byte prefix, so the index reads whole values through this callback,
  // which maps the 6-byte record ID in an entry to its stored buffer and gives nullptr for unknown
  // IDs.
  index.KeyRef().SetRecordReader([&](const std::uint8_t* id) -> const std::uint8_t* {
    TABSRecordID rid;
    std::copy(id, id + 6, rid.begin());
    auto it = records.find(IdOrder(rid));
    return it == records.end() ? nullptr : it->second.data();
  });
  index.CreateIndex();
  const char* texts[] = {"0123456789zebra", "0123456789apple", "0123456789mango", "012345678"};
  for (int i = 0; i < 4; ++i) {
    // Slots run 10 down to 7, so record-ID order (mango 8, apple 9, zebra 10) differs from
    // whole-text order (apple 9, mango 8, zebra 10); the expected walk can only come from reading
    // the texts.
    TABSRecordID id = MakeRecordID(1, 10 - i);
    records[IdOrder(id)] = TextRecord(texts[i], 31);
    index.InsertRecord(records[IdOrder(id)].data(), id);
  }
  // "012345678" first, then the shared-prefix values by their whole text, not by record ID.
  EXPECT_EQ((std::vector<int>{7, 9, 8, 10}), Slots(index));
  // Three entries share the prefix, so the delete must find mango's entry by its whole value.
  index.DeleteRecord(records[IdOrder(MakeRecordID(1, 8))].data(), MakeRecordID(1, 8));
  EXPECT_EQ((std::vector<int>{7, 9, 10}), Slots(index));
}

TEST_F(KeyOrder, UpdatePastTheTruncatedPrefixMovesTheEntry) {
  // The table stores the new version before the index hears of the change.
  std::map<std::int64_t, std::vector<std::uint8_t>> records;
  TABSKeyColumn column{"Name", false, false, 4};
  TABSBTreeRecordIndex index(store, {column}, TextField(21));
  index.KeyRef().SetRecordReader([&](const std::uint8_t* id) -> const std::uint8_t* {
    TABSRecordID rid;
    std::copy(id, id + 6, rid.begin());
    // at() throws for an ID with no stored buffer, so every ID the tree reads back must be in the
    // map.
    return records.at(IdOrder(rid)).data();
  });
  index.CreateIndex();
  const char* texts[] = {"samebbb", "sameddd", "samefff"};
  for (int i = 0; i < 3; ++i) {
    records[IdOrder(MakeRecordID(1, i))] = TextRecord(texts[i], 21);
    index.InsertRecord(records[IdOrder(MakeRecordID(1, i))].data(), MakeRecordID(1, i));
  }
  // The old buffer is copied before the map is overwritten because UpdateRecord needs the old key
  // values to find the existing entry.
  std::vector<std::uint8_t> old = records[IdOrder(MakeRecordID(1, 0))];
  records[IdOrder(MakeRecordID(1, 0))] = TextRecord("sameeee", 21);
  index.UpdateRecord(old.data(), records[IdOrder(MakeRecordID(1, 0))].data(), MakeRecordID(1, 0));
  // sameeee now sorts between sameddd (slot 1) and samefff (slot 2), so slot 0 moved from first to
  // second.
  EXPECT_EQ((std::vector<int>{1, 0, 2}), Slots(index));
  index.Tree().CheckIntegrity();
  // A new record whose buffer is not stored yet sorts by its own whole value.
  std::vector<std::uint8_t> fresh = TextRecord("sameaaa", 21);
  // The map holds a null record under (9,9) so that at() finds it, while the buffer given to
  // InsertRecord holds sameaaa.
  records[IdOrder(MakeRecordID(9, 9))] = TextRecord("", 21, true);
  index.InsertRecord(fresh.data(), MakeRecordID(9, 9));
  EXPECT_EQ((std::vector<int>{9, 1, 0, 2}), Slots(index));
}

TEST_F(KeyOrder, UpdateLeavingATruncatedKeyWholeWritesNoPage) {
  // Counts the pages put back changed.
  class CountingStore : public TABSBTreeMemoryPageStore {
   public:
    using TABSBTreeMemoryPageStore::TABSBTreeMemoryPageStore;
    // Only puts flagged dirty are counted; clean puts still reach the base store.
    void PutIndexPage(const TABSIndexPageRef& page, bool dirty) override {
      if (dirty) ++dirtyPuts;
      TABSBTreeMemoryPageStore::PutIndexPage(page, dirty);
    }
    int dirtyPuts = 0;
  };
  CountingStore counting{140};
  std::map<std::int64_t, std::vector<std::uint8_t>> records;
  TABSKeyColumn column{"Name", false, false, 4};
  TABSBTreeRecordIndex index(counting, {column}, TextField(21));
  index.KeyRef().SetRecordReader([&](const std::uint8_t* id) -> const std::uint8_t* {
    TABSRecordID rid;
    std::copy(id, id + 6, rid.begin());
    return records.at(IdOrder(rid)).data();
  });
  index.CreateIndex();
  const char* texts[] = {"samebbb", "sameddd"};
  for (int i = 0; i < 2; ++i) {
    records[IdOrder(MakeRecordID(1, i))] = TextRecord(texts[i], 21);
    index.InsertRecord(records[IdOrder(MakeRecordID(1, i))].data(), MakeRecordID(1, i));
  }
  // Only the record's columns outside the key changed: its key values are the same.
  const std::vector<std::uint8_t> old = records[IdOrder(MakeRecordID(1, 1))];
  // Reset after the inserts so that only the update's writes are counted.
  counting.dirtyPuts = 0;
  // The map entry was not changed, so old and new buffers are equal and the update must leave
  // every page unchanged.
  index.UpdateRecord(old.data(), records[IdOrder(MakeRecordID(1, 1))].data(), MakeRecordID(1, 1));
  EXPECT_EQ(counting.dirtyPuts, 0);
  EXPECT_EQ((std::vector<int>{0, 1}), Slots(index));
}

TEST_F(KeyOrder, TwoColumnKeyWithPartialCompare) {
  // Record layout: null byte at 0, A as int32 at 1, B as double at 5, which is why the record
  // below is 13 bytes.
  std::vector<TABSKeyFieldInfo> fields{{"A", bftSignedInt32, 1, 4}, {"B", bftDouble, 5, 8}};
  // The column name a is accepted for field A, and B is descending.
  TABSBTreeRecordIndex index(store, {{"a"}, {"B", true}}, fields);
  index.CreateIndex();
  auto record = [](std::int32_t a, double b) {
    std::vector<std::uint8_t> r(13, 0);
    StoreLE(r.data() + 1, a);
    StoreLE(r.data() + 5, b);
    return r;
  };
  int slot = 0;
  for (int a : {2, 1, 3})
    for (double b : {0.5, -1.25, 9.0})
      index.InsertRecord(record(a, b).data(), MakeRecordID(1, slot++));
  // A ascending, B descending within A.
  EXPECT_EQ((std::vector<int>{5, 3, 4, 2, 0, 1, 8, 6, 7}), Slots(index));
  // With a partial compare of 1 only column A counts, so scEqual on A=2 matches its three entries
  // at ranks 4 to 6 whatever B is.
  index.KeyRef().SetPartialCompare(1);
  TABSKeyPath first, last;
  auto key = index.KeyRef().ShortKey(record(2, 0).data());
  ASSERT_TRUE(index.Tree().FindByCondition(true, key.data(), scEqual, first));
  ASSERT_TRUE(index.Tree().FindByCondition(false, key.data(), scEqual, last));
  EXPECT_EQ(4, index.Tree().GetRecNo(first));
  EXPECT_EQ(6, index.Tree().GetRecNo(last));
}

TEST_F(KeyOrder, SearchConditionsFindTheFirstAndLastMatchingEntries) {
  TABSBTreeRecordIndex index(store, {{"Value"}}, IntField());
  index.CreateIndex();
  // Value 2v has its copies at ranks 2v+1 (page 1) and 2v+2 (page 2); for key 10, v=5 gives ranks
  // 11 and 12.
  for (int v = 0; v < 100; ++v)  // values 0, 2, ..., 198, each twice
    for (int copy = 0; copy < 2; ++copy)
      index.InsertRecord(IntRecord(2 * v).data(), MakeRecordID(1 + copy, v));
  struct Case {
    bool first;
    int key;
    TABSSearchCondition condition;
    int recNo;  // 0: nothing found
  };
  // Worked cases: the first entry >= 11 is value 12 at rank 13; the last < 10 is the second 8 at
  // rank 10; the last <= 500 is rank 200; scNone ignores the key and gives the ends.
  const Case cases[] = {
      {true, 10, scEqual, 11},       {false, 10, scEqual, 12},
      {true, 11, scEqual, 0},        {true, 11, scGreaterEqual, 13},
      {true, 10, scGreater, 13},     {false, 10, scLower, 10},
      {false, 10, scLowerEqual, 12}, {true, -5, scLower, 0},
      {true, 198, scGreater, 0},     {false, 500, scLowerEqual, 200},
      {true, -1, scGreaterEqual, 1}, {false, 0, scLower, 0},
      {true, 0, scNone, 1},          {false, 0, scNone, 200},
  };
  for (const Case& c : cases) {
    TABSKeyPath path;
    bool found = index.Tree().FindByCondition(
        c.first, index.KeyRef().ShortKey(IntRecord(c.key).data()).data(), c.condition, path);
    EXPECT_EQ(c.recNo != 0, found) << c.key << " " << c.condition << " " << c.first;
    if (found && c.recNo != 0) {
      EXPECT_EQ(c.recNo, index.Tree().GetRecNo(path)) << c.key << " " << c.condition;
    }
  }
}

// With 20000 entries the tree spans many levels, so the counts come from the tree's shape rather
// than a walk; 5 percent of n allows 1000 entries of error.
TEST_F(KeyOrder, ApproximateRangeCountsFollowTheTree) {
  TABSBTreeMemoryPageStore big(1024);
  TABSBTreeRecordIndex index(big, {{"Value"}}, IntField());
  index.CreateIndex();
  const int n = 20000;
  for (int v = 0; v < n; ++v)
    index.InsertRecord(IntRecord(v).data(), MakeRecordID(v / 100, v % 100));
  struct Case {
    int low, high;
  };
  for (const Case& c : {Case{0, n - 1}, Case{1000, 2999}, Case{5000, 5099}, Case{12345, 19000}}) {
    std::int64_t exact = c.high - c.low + 1;
    std::int64_t approx = index.GetApproxRangeRecordCount(
        index.KeyRef().ShortKey(IntRecord(c.low).data()).data(),
        index.KeyRef().ShortKey(IntRecord(c.high).data()).data(), n);
    EXPECT_NEAR(static_cast<double>(exact), static_cast<double>(approx), 0.05 * n)
        << c.low << ".." << c.high;
  }
  // A range above every stored value must estimate to exactly zero.
  EXPECT_EQ(0, index.GetApproxRangeRecordCount(
                   index.KeyRef().ShortKey(IntRecord(n + 5).data()).data(),
                   index.KeyRef().ShortKey(IntRecord(n + 50).data()).data(), n));
}

// An unknown name fails with native error 20043; memo finds field Memo despite its case and is
// then refused as a CLOB with 20295, the message naming the field as declared.
TEST(KeyAssign, UnknownAndBlobColumnsAreRefused) {
  std::vector<TABSKeyFieldInfo> fields{{"Memo", bftClob, 1, 10}};
  TABSRecordKeyRef key;
  struct Case {
    const char* column;
    const char* message;
  };
  const Case cases[] = {
      {"Missing", "Cannot find index field 'Missing' - Native error: 20043"},
      {"memo",
       "Cannot index BLOB field 'Memo'. Direct indexing of BLOB fields is not supported yet, "
       "please use CAST(blob_field, string) function to convert BLOB field to a string "
       "expression before indexing. - Native error: 20295"},
  };
  for (const Case& c : cases) {
    try {
      key.Assign({{c.column}}, fields);
      // Reached only if Assign did not throw for this column.
      ADD_FAILURE() << c.column;
    } catch (const EABSException& e) {
      EXPECT_EQ(c.message, e.Message());
    }
  }
}

}  // namespace
}  // namespace estampo
