// What a record index answers besides keeping its entries: key searches by search info,
// the order of two search conditions, positions and their record numbers, distinct keys, and
// the guards of its pages. The oracle of each test is computed from the records themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "btree_test_support.h"
#include "engine/base/abs_exception.h"
#include "engine/storage/btree/btree_memory_page_store.h"
#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/btree_record_index.h"

namespace estampo {
namespace {

using namespace testing_support;

int ErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EABSException& e) {
    return e.NativeError();
  }
  return 0;
}

// Records of two fields: Name (text of up to 11 characters, at offset 1) and Id (int32 at 13),
// indexed on Name case-insensitively and cut to its first 3 characters, then Id.
class NameIdIndex : public ::testing::Test {
 protected:
  static constexpr int kNameSize = 12;

  void SetUp() override {
    std::setlocale(LC_ALL, "C");
    index_.KeyRef().SetRecordReader([this](const std::uint8_t* id) -> const std::uint8_t* {
      TABSRecordID rid;
      std::copy(id, id + 6, rid.begin());
      auto it = records_.find(IdOrder(rid));
      return it == records_.end() ? nullptr : it->second.buffer.data();
    });
    index_.CreateIndex();
  }

  struct Row {
    std::optional<std::string> name;  // nullopt: null
    std::int32_t id;
    std::vector<std::uint8_t> buffer;
  };

  static std::vector<std::uint8_t> Buffer(const std::optional<std::string>& name, std::int32_t id) {
    std::vector<std::uint8_t> r(17, 0);
    if (name) {
      std::copy(name->begin(), name->end(), r.begin() + 1);
    } else {
      r[0] = 1;
    }
    StoreLE(r.data() + 1 + kNameSize, id);
    return r;
  }

  TABSRecordID Add(const std::optional<std::string>& name, std::int32_t id) {
    const TABSRecordID rid = MakeRecordID(1 + id / 50, static_cast<std::uint16_t>(id % 50));
    Row& row = records_[IdOrder(rid)] = {name, id, Buffer(name, id)};
    index_.InsertRecord(row.buffer.data(), rid);
    return rid;
  }

  // The records in index order, as the tree walks them.
  std::vector<const Row*> Walk() {
    std::vector<const Row*> rows;
    TABSKeyPath path;
    std::vector<std::uint8_t> ref;
    for (bool on = index_.Tree().GetFirstPosition(path); on; on = index_.Tree().Next(path)) {
      index_.Tree().ReadEntry(path, nullptr, &ref);
      TABSRecordID rid;
      std::copy(ref.begin(), ref.end(), rid.begin());
      rows.push_back(&records_.at(IdOrder(rid)));
    }
    return rows;
  }

  static std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }

  // Whole-value comparison of a row with searched values on `columns` leading columns.
  static int Compare(const Row& row, const std::optional<std::string>& name, std::int32_t id,
                     int columns) {
    if (!row.name || !name) {
      if (row.name.has_value() != name.has_value()) return row.name ? 1 : -1;
    } else {
      const int c = Upper(*row.name).compare(Upper(*name));
      if (c != 0) return c < 0 ? -1 : 1;
    }
    if (columns < 2) return 0;
    return row.id < id ? -1 : row.id > id ? 1 : 0;
  }

  static bool Meets(int c, TABSSearchCondition condition) {
    switch (condition) {
      case scEqual:
        return c == 0;
      case scLower:
        return c < 0;
      case scGreater:
        return c > 0;
      case scLowerEqual:
        return c <= 0;
      case scGreaterEqual:
        return c >= 0;
      case scNone:
        return true;
    }
    return false;
  }

  void Fill() {
    const char* names[] = {"abcZ", "ABCa", "abc",  "abd", "ABCm", "xy",  "Abcz",
                           "b",    "abcA", "ABCM", "ab",  "zz",   "abcm"};
    int id = 0;
    for (int round = 0; round < 4; ++round)
      for (const char* name : names) Add(std::string(name), id++ * 7 % 61);
    Add(std::nullopt, 99);
    Add(std::nullopt, 98);
  }

  TABSBTreeMemoryPageStore store_{140};
  TABSBTreeRecordIndex index_{store_,
                              {{"Name", false, true, 3}, {"Id"}},
                              {{"Name", bftVarchar, 1, kNameSize}, {"Id", bftSignedInt32, 13, 4}}};
  std::map<std::int64_t, Row> records_;
};

// FindRecord answers the first (and the last) record in index order that meets the search, for
// every condition, on one or both columns, whatever the search meets past the cut prefix.
TEST_F(NameIdIndex, FindRecordAnswersTheFirstAndLastMatchInIndexOrder) {
  Fill();
  const std::vector<const Row*> order = Walk();
  ASSERT_EQ(order.size(), records_.size());
  const std::optional<std::string> keys[] = {"abcm", "ABCZ", "abc", "abca", "abcb",
                                             "ab",   "a",    "zz",  "zzz",  std::nullopt};
  const TABSSearchCondition conditions[] = {scEqual, scLower, scGreater, scLowerEqual,
                                            scGreaterEqual};
  int checked = 0;
  for (const auto& name : keys) {
    for (int columns : {1, 2}) {
      for (TABSSearchCondition condition : conditions) {
        const std::int32_t id = 21;
        const TABSIndexSearchInfo search =
            index_.CreateSearchInfo(Buffer(name, id), columns, condition);
        for (bool first : {true, false}) {
          SCOPED_TRACE(name.value_or("<null>") + " columns=" + std::to_string(columns) +
                       " condition=" + std::to_string(condition) + (first ? " first" : " last"));
          const Row* expected = nullptr;
          for (const Row* row : order)
            if (Meets(Compare(*row, name, id, columns), condition)) {
              expected = row;
              if (first) break;
            }
          TABSKeyPath path;
          const bool found = index_.FindRecord(search, first, path);
          ASSERT_EQ(found, expected != nullptr);
          if (!found) continue;
          const TABSRecordID rid = index_.GetRecordIDByIndexPosition(path);
          EXPECT_EQ(&records_.at(IdOrder(rid)), expected);
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 100);
  EXPECT_EQ(store_.HeldPages(), 0);
}

TEST_F(NameIdIndex, SearchInfoRefusesFieldCountsAndBuffersTheIndexCannotUse) {
  Fill();
  const std::vector<std::uint8_t> key = Buffer(std::string("abc"), 1);
  for (int columns : {-1, 3})
    EXPECT_EQ(ErrorCodeOf([&] { index_.CreateSearchInfo(key, columns, scEqual); }), 10610);
  const std::vector<std::uint8_t> shortBuffer(10, 0);
  EXPECT_EQ(ErrorCodeOf([&] { index_.CreateSearchInfo(shortBuffer, 1, scEqual); }), 10610);
  TABSKeyPath path;
  EXPECT_TRUE(index_.FindRecord(index_.CreateSearchInfo(key, 0, scNone), false, path));
  EXPECT_EQ(index_.GetRecNoByIndexPosition(path), static_cast<std::int64_t>(records_.size()));
}

// Conditions order as the bounds they set: a key k stands for the point just before k (>=, <),
// k itself (=) or just after k (>, <=).
TEST_F(NameIdIndex, CompareConditionsOrdersThemAsRangeBounds) {
  struct Case {
    const char* nameA;
    int idA;
    int columnsA;
    TABSSearchCondition a;
    const char* nameB;
    int idB;
    int columnsB;
    TABSSearchCondition b;
    int expected;
  };
  const Case cases[] = {
      {"abc", 0, 1, scGreaterEqual, "abc", 0, 1, scGreater, -1},
      {"abc", 0, 1, scLower, "abc", 0, 1, scLowerEqual, -1},
      {"abc", 0, 1, scEqual, "abc", 0, 1, scGreaterEqual, 1},
      {"abc", 0, 1, scEqual, "abc", 0, 1, scGreater, -1},
      {"abc", 0, 1, scLower, "abc", 0, 1, scGreaterEqual, 0},
      {"abd", 0, 1, scGreaterEqual, "abc", 0, 1, scGreater, 1},
      // Past the cut prefix the whole values decide.
      {"abcZ", 0, 1, scGreaterEqual, "abcA", 0, 1, scGreater, 1},
      {"ABCm", 0, 1, scLowerEqual, "abcm", 0, 1, scLowerEqual, 0},
      // The second column counts when both searches bind it, else the fewer columns do.
      {"abc", 5, 2, scGreaterEqual, "abc", 4, 2, scGreaterEqual, 1},
      {"abc", 5, 2, scGreaterEqual, "abc", 4, 1, scGreater, -1},
      {"abc", 5, 0, scLower, "abc", 5, 2, scLower, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.nameA) + " vs " + c.nameB);
    const TABSIndexSearchInfo a =
        index_.CreateSearchInfo(Buffer(std::string(c.nameA), c.idA), c.columnsA, c.a);
    const TABSIndexSearchInfo b =
        index_.CreateSearchInfo(Buffer(std::string(c.nameB), c.idB), c.columnsB, c.b);
    EXPECT_EQ(index_.CompareConditions(a, b), c.expected);
    EXPECT_EQ(index_.CompareConditions(b, a), -c.expected);
  }
  const TABSIndexSearchInfo none = index_.CreateSearchInfo(Buffer("abc", 0), 1, scNone);
  EXPECT_EQ(ErrorCodeOf([&] { index_.CompareConditions(none, none); }), 10610);
}

// Of each group of visible records with equal leading values, the first in index order stays;
// values that share the cut prefix are different keys even when they are not neighbours.
TEST_F(NameIdIndex, DistinctKeepsTheFirstVisibleRecordOfEachWholeValue) {
  Fill();
  std::set<std::int64_t> hidden;
  std::mt19937 random(11);
  for (const auto& [order, row] : records_)
    if (random() % 4 == 0) hidden.insert(order);
  const std::set<std::int64_t> hiddenBefore = hidden;
  for (int fieldCount : {1, 2, 0}) {
    SCOPED_TRACE(fieldCount);
    hidden = hiddenBefore;
    std::set<std::int64_t> expectedHidden = hidden;
    std::set<std::pair<std::optional<std::string>, std::int32_t>> seen;
    std::int64_t expectedCount = 0;
    for (const Row* row : Walk()) {
      const TABSRecordID rid = MakeRecordID(1 + row->id / 50, row->id % 50);
      if (hidden.count(IdOrder(rid)) != 0) continue;
      const std::optional<std::string> name =
          row->name ? std::optional<std::string>(Upper(*row->name)) : std::nullopt;
      const auto group = std::make_pair(name, fieldCount == 1 ? 0 : row->id);
      if (seen.insert(group).second) {
        ++expectedCount;
      } else {
        expectedHidden.insert(IdOrder(rid));
      }
    }
    const std::int64_t kept = index_.ApplyDistinctToRecordBitmap(
        fieldCount, [&](const TABSRecordID& id) { return hidden.count(IdOrder(id)) == 0; },
        [&](const TABSRecordID& id) { hidden.insert(IdOrder(id)); });
    EXPECT_EQ(kept, expectedCount);
    EXPECT_EQ(hidden, expectedHidden);
    EXPECT_EQ(static_cast<std::int64_t>(records_.size() - hidden.size()), kept);
  }
}

// Positions: every walked entry has its exact rank, its record and an order that agree with
// the walk; the estimate moves with it; a position of an earlier index state is refused.
TEST(RecordIndexPositions, RanksRecordsAndOrderAgreeWithAFullWalk) {
  TABSBTreeMemoryPageStore store(140);
  TABSBTreeRecordIndex index(store, {{"Value"}}, IntField());
  index.CreateIndex();
  index.SetIndexState(7);
  std::mt19937 random(5);
  std::map<std::int64_t, std::vector<std::uint8_t>> records;
  const int n = 400;
  for (int i = 0; i < n; ++i) {
    const TABSRecordID id = MakeRecordID(1 + i / 100, static_cast<std::uint16_t>(i % 100));
    records[IdOrder(id)] = IntRecord(static_cast<int>(random() % 150));
    index.InsertRecord(records[IdOrder(id)].data(), id);
  }
  TABSBTree& tree = index.Tree();
  TABSKeyPath path, previous;
  std::vector<std::uint8_t> ref;
  std::int64_t rank = 0, lastApprox = 0;
  for (bool on = tree.GetFirstPosition(path); on; on = tree.Next(path)) {
    ++rank;
    tree.ReadEntry(path, nullptr, &ref);
    TABSRecordID walked;
    std::copy(ref.begin(), ref.end(), walked.begin());
    ASSERT_EQ(index.GetRecNoByIndexPosition(path), rank);
    ASSERT_EQ(index.GetRecordIDByIndexPosition(path), walked);
    ASSERT_EQ(index.GetRecordIDByRecNo(rank), walked);
    const std::vector<std::uint8_t>& record = records.at(IdOrder(walked));
    ASSERT_EQ(index.GetRecNoByRecordID(record.data(), walked), rank);
    const TABSKeyPath found = index.GetIndexPosition(record.data(), walked);
    EXPECT_EQ(index.CompareRecordPositionsInIndex(found, path), 0);
    if (rank > 1) {
      EXPECT_EQ(index.CompareRecordPositionsInIndex(previous, path), -1);
      EXPECT_EQ(index.CompareRecordPositionsInIndex(path, previous), 1);
    }
    const std::int64_t approx = index.GetApproxRecNoByIndexPosition(path, n);
    EXPECT_GE(approx, lastApprox);
    EXPECT_GE(approx, 1);
    EXPECT_LE(approx, n);
    lastApprox = approx;
    previous = path;
  }
  ASSERT_EQ(rank, n);
  ASSERT_GT(path.Count(), 2) << "the walk should cross node levels";
  tree.GetFirstPosition(path);
  EXPECT_EQ(index.GetApproxRecNoByIndexPosition(path, n), 1);

  // A record the index does not hold has no position.
  const TABSRecordID stranger = MakeRecordID(50, 1);
  EXPECT_EQ(ErrorCodeOf([&] { index.GetIndexPosition(IntRecord(3).data(), stranger); }), 10616);

  // After a change the table's state moves on: older positions no longer stand anywhere.
  index.SetIndexState(8);
  const std::vector<std::function<void()>> uses = {
      [&] { index.GetRecordIDByIndexPosition(previous); },
      [&] { index.GetRecNoByIndexPosition(previous); },
      [&] { index.GetApproxRecNoByIndexPosition(previous, n); },
      [&] { index.CompareRecordPositionsInIndex(previous, previous); },
      [&] { tree.Next(previous); },
      [&] { tree.GetBitmapRecNoByIndexPosition(previous); },
  };
  for (const auto& use : uses) EXPECT_EQ(ErrorCodeOf(use), 10614);
  ASSERT_TRUE(tree.GetLastPosition(path));
  EXPECT_EQ(path.IndexState, 8);
  EXPECT_EQ(index.GetRecNoByIndexPosition(path), n);
  EXPECT_EQ(store.HeldPages(), 0);
}

// A page refuses an entry past its data area; a node without entries leads nowhere.
TEST(RecordIndexPages, FullPageAndEmptyNodeAreRefused) {
  TABSBTreeMemoryPageStore store(140);
  TABSBTreeRecordIndex index(store, {{"Value"}}, IntField());
  const std::int32_t root = index.CreateIndex();
  {
    TABSBTreePage page(store, root, 6);
    const int capacity = page.Capacity();
    ASSERT_GT(capacity, 2);
    const std::vector<std::uint8_t> key = index.KeyRef().ShortKey(IntRecord(1).data());
    for (int i = 0; i < capacity; ++i) page.InsertEntry(i, key.data(), MakeRecordID(1, i).data());
    const std::vector<std::uint8_t> before(page.Data(), page.Data() + store.PageDataSize());
    EXPECT_EQ(ErrorCodeOf([&] { page.InsertEntry(0, key.data(), MakeRecordID(2, 0).data()); }),
              10613);
    EXPECT_EQ(std::vector<std::uint8_t>(page.Data(), page.Data() + store.PageDataSize()), before);
    std::vector<std::uint8_t> entries((capacity + 1) * page.EntrySize());
    EXPECT_EQ(ErrorCodeOf([&] { page.SetEntries(entries.data(), capacity + 1); }), 10613);
    page.SetEntryCount(0);
  }
  for (int v = 0; v < 40; ++v) index.InsertRecord(IntRecord(v).data(), MakeRecordID(1, v));
  {
    TABSBTreePage page(store, root, 6);
    ASSERT_FALSE(page.IsLeaf());
    page.SetEntryCount(0);
  }
  TABSKeyPath path;
  const std::vector<std::uint8_t> key = index.KeyRef().ShortKey(IntRecord(5).data());
  EXPECT_EQ(ErrorCodeOf([&] { index.Tree().GetFirstPosition(path); }), 10608);
  EXPECT_EQ(ErrorCodeOf([&] { index.Tree().FindEntry(key.data(), nullptr, path); }), 10608);
  EXPECT_EQ(ErrorCodeOf([&] { index.InsertRecord(IntRecord(5).data(), MakeRecordID(3, 3)); }),
            10608);
  EXPECT_EQ(store.HeldPages(), 0);
}

}  // namespace
}  // namespace estampo
