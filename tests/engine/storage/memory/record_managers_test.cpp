/*
 * Tests two record managers that address records by slot, with the slot carried in
 * TABSPageItemID.PageNo. The memory manager leaves a hole for each deleted slot, and record
 * numbers and walks skip those holes. The temporary manager only appends, and it moves records
 * past its cache into a file. Records are fixed 12-byte buffers whose first four bytes hold an
 * int, so any read can be checked against the value written. Helpers add a record and return its
 * slot, build an id from a slot, and walk a manager through GetRecordBuffer until it runs off an
 * end. A random test checks the memory manager against a std::map model.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/memory/memory_record_manager.h"
#include "engine/storage/memory/temporary_record_manager.h"
#include "engine/storage/stream/temp_files.h"

namespace estampo {
namespace {

// RecordOf, ValueOf and every read buffer depend on this size.
constexpr int kRecordSize = 12;

// Only the first sizeof(int) bytes are set; the rest stay zero, so equal values give equal
// records.
std::vector<std::uint8_t> RecordOf(int value) {
  std::vector<std::uint8_t> record(kRecordSize, 0);
  std::memcpy(record.data(), &value, sizeof value);
  return record;
}

int ValueOf(const std::uint8_t* record) {
  int value = 0;
  std::memcpy(&value, record, sizeof value);
  return value;
}

// Expects the add to succeed and returns the new record's slot, taken from PageNo.
std::int64_t Add(TABSBaseRecordManager& records, int value) {
  TABSPageItemID id;
  const std::vector<std::uint8_t> record = RecordOf(value);
  EXPECT_TRUE(records.AddRecord(0, record.data(), id));
  return id.PageNo;
}

// For slots below 2^31, ItemNo stays 0 and PageNo holds the whole slot.
TABSPageItemID Slot(std::int64_t slot) { return {static_cast<std::int32_t>(slot), 0}; }

// The slots a forward walk visits.
std::vector<std::int64_t> Walk(TABSBaseRecordManager& records, bool backward = false) {
  std::vector<std::int64_t> slots;
  std::vector<std::uint8_t> buffer(kRecordSize);
  TABSNavigationInfo info;
  info.RecordBuffer = buffer.data();
  // FirstPosition or LastPosition starts the walk at one end. Each later call steps once from
  // info.RecordID, which the previous call left on the record it found.
  info.GetRecordMode = backward ? grmPrior : grmNext;
  (backward ? info.LastPosition : info.FirstPosition) = true;
  for (records.GetRecordBuffer(0, info); info.GetRecordResult == grrOK;
       records.GetRecordBuffer(0, info)) {
    // IndexOf joins ItemNo and PageNo into one slot number, and the test uses it for both
    // managers.
    slots.push_back(TABSTemporaryRecordManager::IndexOf(info.RecordID));
  }
  // A walk must end by running off its far end, never with grrError.
  EXPECT_EQ(info.GetRecordResult, backward ? grrBOF : grrEOF);
  return slots;
}

// Each case fills slots 0 to filled-1, deletes some, then checks that record number recNo lands on
// the expected slot and maps back. For example, in "byte boundary exactly" slots 0 to 7 are
// deleted, so record 1 is slot 8. In "last after a gap" 15 of 20 slots are live, so record 15 is
// slot 19.
TEST(MemoryRecordManagerTest, DeletedSlotsAreSkippedByRecordNumbersBothWays) {
  struct Case {
    const char* name;
    int filled;
    std::vector<int> deleted;
    std::int64_t recNo;
    std::int64_t slot;  // the slot RecNo reaches, whose number is RecNo again
  };
  const Case cases[] = {
      {"middle of three", 3, {1}, 2, 2},
      {"slot 8 of ten", 10, {8}, 9, 9},
      {"byte boundary exactly", 17, {0, 1, 2, 3, 4, 5, 6, 7}, 1, 8},
      {"first of many", 20, {0}, 1, 1},
      {"last after a gap", 20, {5, 6, 7, 8, 9}, 15, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TABSMemoryRecordManager records(kRecordSize);
    for (int i = 0; i < c.filled; ++i) Add(records, i);
    for (int slot : c.deleted) EXPECT_TRUE(records.DeleteRecord(0, Slot(slot)));
    TABSPageItemID id;
    ASSERT_TRUE(records.InternalSetRecNo(c.recNo, id));
    EXPECT_EQ(id.PageNo, c.slot);
    EXPECT_EQ(records.InternalGetRecNo(id), c.recNo);
  }
}

// After slots 0 to 2 are filled and 1 is deleted, the next add takes 3. Deleting 3 makes 2 the
// last live slot, so the following add takes 3 again. Deleting or updating an already deleted slot
// returns false instead of raising.
TEST(MemoryRecordManagerTest, NewRecordsGoAfterTheLastLiveSlot) {
  TABSMemoryRecordManager records(kRecordSize);
  for (int i = 0; i < 3; ++i) Add(records, i);
  ASSERT_TRUE(records.DeleteRecord(0, Slot(1)));
  EXPECT_EQ(Add(records, 3), 3);  // the hole at 1 stays unused
  ASSERT_TRUE(records.DeleteRecord(0, Slot(3)));
  EXPECT_EQ(records.LastRecordID(), 2);
  EXPECT_EQ(Add(records, 4), 3);                   // a deleted last slot is taken again
  EXPECT_FALSE(records.DeleteRecord(0, Slot(1)));  // already deleted
  EXPECT_FALSE(records.UpdateRecord(0, RecordOf(9).data(), Slot(1)));
  for (int slot : {0, 2, 3}) ASSERT_TRUE(records.DeleteRecord(0, Slot(slot)));
  // With every slot deleted, the count and both end ids fall to 0.
  EXPECT_EQ(records.RecordCount(), 0);
  EXPECT_EQ(records.FirstRecordID(), 0);
  EXPECT_EQ(records.LastRecordID(), 0);
  EXPECT_EQ(Add(records, 5), 0);  // an emptied table starts again at slot 0
  EXPECT_EQ(Walk(records), std::vector<std::int64_t>{0});
}

// Random inserts and deletes against a plain model: walks both ways, record numbers and reads.
TEST(MemoryRecordManagerTest, AgreesWithAModelUnderRandomChanges) {
  TABSMemoryRecordManager records(kRecordSize, 7);  // small growth steps to cross them often
  std::map<std::int64_t, int> model;                // slot -> value
  // The seed is fixed, so a failing run repeats step for step.
  std::mt19937 random(12345);
  for (int step = 0; step < 3000; ++step) {
    // An add is chosen with probability two in three, and always when the model is empty, so the
    // table grows while holes keep appearing.
    if (model.empty() || random() % 3 != 0) {
      const int value = static_cast<int>(random());
      // Follows the placement rule from the test above: one past the highest live slot, or 0 when
      // the table is empty.
      const std::int64_t expected = model.empty() ? 0 : model.rbegin()->first + 1;
      ASSERT_EQ(Add(records, value), expected);
      model[expected] = value;
    } else {
      auto it = std::next(model.begin(), static_cast<long>(random() % model.size()));
      ASSERT_TRUE(records.DeleteRecord(0, Slot(it->first)));
      model.erase(it);
    }
    // Full checks run on steps 0, 97, 194 and so on.
    if (step % 97 != 0) continue;
    std::vector<std::int64_t> slots;
    for (const auto& [slot, value] : model) slots.push_back(slot);
    ASSERT_EQ(Walk(records), slots);
    ASSERT_EQ(Walk(records, true), std::vector<std::int64_t>(slots.rbegin(), slots.rend()));
    ASSERT_EQ(records.RecordCount(), static_cast<std::int64_t>(model.size()));
    // Record numbers count from 1 in slot order, so the n-th model entry must be record n.
    std::int64_t recNo = 0;
    std::vector<std::uint8_t> buffer(kRecordSize);
    for (const auto& [slot, value] : model) {
      ++recNo;
      TABSPageItemID id;
      ASSERT_TRUE(records.InternalSetRecNo(recNo, id));
      ASSERT_EQ(id.PageNo, slot);
      ASSERT_EQ(records.InternalGetRecNo(id), recNo);
      ASSERT_TRUE(records.ReadRecord(id, buffer.data()));
      ASSERT_EQ(ValueOf(buffer.data()), value);
    }
    TABSPageItemID none;
    // One past the last record number must fail.
    EXPECT_FALSE(records.InternalSetRecNo(recNo + 1, none));
  }
}

// grmCurrent on a deleted slot reports grrError, but grmNext from the same id still moves on to
// live slot 2 and fills the buffer.
TEST(MemoryRecordManagerTest, CurrentReadOfADeletedSlotIsAnError) {
  TABSMemoryRecordManager records(kRecordSize);
  for (int i = 0; i < 3; ++i) Add(records, i);
  ASSERT_TRUE(records.DeleteRecord(0, Slot(1)));
  std::vector<std::uint8_t> buffer(kRecordSize);
  TABSNavigationInfo info;
  info.RecordBuffer = buffer.data();
  info.RecordID = Slot(1);
  info.GetRecordMode = grmCurrent;
  records.GetRecordBuffer(0, info);
  EXPECT_EQ(info.GetRecordResult, grrError);
  info.GetRecordMode = grmNext;
  records.GetRecordBuffer(0, info);
  EXPECT_EQ(info.GetRecordResult, grrOK);
  EXPECT_EQ(info.RecordID.PageNo, 2);
  EXPECT_EQ(ValueOf(buffer.data()), 2);
}

// Gives each test a private temp folder for counting open files.
class TemporaryRecordManagerTest : public ::testing::Test {
 protected:
  testing::PrivateTempFolder folder_;
};

// Records take slots 0 to 4 in add order, and update and delete return false. Record numbers start
// at 1, so number 4 is slot 3.
TEST_F(TemporaryRecordManagerTest, AppendsInOrderAndRefusesChanges) {
  TABSTemporaryRecordManager records(kRecordSize, true);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Add(records, i * 10), i);
  EXPECT_FALSE(records.UpdateRecord(0, RecordOf(1).data(), Slot(0)));
  EXPECT_FALSE(records.DeleteRecord(0, Slot(0)));
  TABSPageItemID id;
  // Record number 0 gives slot 0, the same as number 1.
  for (std::int64_t recNo : {0, 1}) {
    ASSERT_TRUE(records.InternalSetRecNo(recNo, id));
    EXPECT_EQ(id.PageNo, 0);
  }
  ASSERT_TRUE(records.InternalSetRecNo(4, id));
  EXPECT_EQ(records.InternalGetRecNo(id), 4);
  // The lower slot compares as -1.
  EXPECT_EQ(records.CompareRecordID(Slot(1), Slot(3)), -1);
  EXPECT_EQ(Walk(records, true), (std::vector<std::int64_t>{4, 3, 2, 1, 0}));
}

// IDOf puts the low 32 bits of an index into PageNo and the higher bits into ItemNo, and IndexOf
// joins them back. For example, 0x1234_89ABCDEF gives ItemNo 0x1234 and PageNo 0x89ABCDEF.
TEST_F(TemporaryRecordManagerTest, IdsKeepTheLow48BitsOfTheIndex) {
  const std::int64_t index = (std::int64_t{0x1234} << 32) | 0x89ABCDEF;
  const TABSPageItemID id = TABSTemporaryRecordManager::IDOf(index);
  EXPECT_EQ(id.ItemNo, 0x1234);
  EXPECT_EQ(static_cast<std::uint32_t>(id.PageNo), 0x89ABCDEFu);
  EXPECT_EQ(TABSTemporaryRecordManager::IndexOf(id), index);
  TABSTemporaryRecordManager records(kRecordSize, true);
  // Unsigned order: an index with bit 31 set sorts after a small one.
  EXPECT_EQ(records.CompareRecordID(TABSTemporaryRecordManager::IDOf(0x80000000), Slot(1)), 1);
}

// Records in slots below kCached stay in memory, and later records go to one file. Empty closes
// that file, and the manager then takes new records from an empty state.
TEST_F(TemporaryRecordManagerTest, RecordsPastTheCacheGoToAFileAndReadBackAtOnce) {
  constexpr int kCached = 25;
  {
    TABSTemporaryRecordManager records(kRecordSize, false, kCached);
    std::vector<std::uint8_t> buffer(kRecordSize);
    for (int i = 0; i < 100; ++i) {
      Add(records, i * 3);
      // HasTempFile turns true with slot 25, the 26th record, and not before.
      EXPECT_EQ(records.HasTempFile(), i >= kCached) << i;
      // Each record is readable right after it was added, in the write buffer or not.
      ASSERT_TRUE(records.ReadRecord(Slot(i), buffer.data()));
      ASSERT_EQ(ValueOf(buffer.data()), i * 3) << i;
    }
    // All 75 records past the cache share a single file.
    EXPECT_EQ(testing::OpenTempFiles(folder_.Path()), 1);
    std::vector<std::int64_t> all(100);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(Walk(records), all);
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(records.ReadRecord(Slot(i), buffer.data()));
      ASSERT_EQ(ValueOf(buffer.data()), i * 3) << i;
    }
    records.Empty(0);  // closes the file
    EXPECT_EQ(testing::OpenTempFiles(folder_.Path()), 0);
    Add(records, 1);
    // After Empty, the count starts again from the one new record.
    EXPECT_EQ(records.RecordCount(), 1);
  }
  EXPECT_EQ(testing::OpenTempFiles(folder_.Path()), 0);
}

}  // namespace
}  // namespace estampo
