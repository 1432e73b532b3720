// Blob fields of a real table: values of every size class under every codec through insert,
// update, close and reopen; old values released on update, delete, empty and drop; a session's
// rollback leaving no blob page behind; records never sharing a stored value.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/plain_bytes.h"
#include "engine/storage/table_test_fixture.h"

namespace estampo::testing {
namespace {

// Text-like bytes with random ones mixed in, so every codec has work to do.
std::vector<std::uint8_t> MakeValue(std::size_t size, unsigned seed) {
  // The value is built from these six words, chosen by random() % 6.
  static const char* const kWords[] = {"invoice ", "total ", "customer ",
                                       "print ",   "42 ",    "page\n"};
  // The generator is seeded, so a value depends only on its size and seed, and tests rebuild the
  // expected value by calling again with the same arguments.
  std::mt19937 random(seed);
  std::vector<std::uint8_t> value;
  value.reserve(size);
  while (value.size() < size) {
    // About one step in eight appends a single random byte instead of a word.
    if (random() % 8 == 0) {
      value.push_back(static_cast<std::uint8_t>(random()));
    } else {
      // A word is cut short once the size is reached, so the value's length is exactly the size
      // asked for.
      for (const char* c = kWords[random() % 6]; *c && value.size() < size; ++c) {
        value.push_back(static_cast<std::uint8_t>(*c));
      }
    }
  }
  return value;
}

// One codec setting: its algorithm and mode byte go into the blob field's compression settings.
struct CodecCase {
  const char* name;
  TABSCompressionAlgorithm algorithm;
  std::uint8_t mode;
};
const CodecCase kCodecs[] = {
    {"none", acaNone, 0}, {"zlib", acaZLIB, 6}, {"bzip2", acaBZIP, 9}, {"ppm", acaPPM, 3}};
// The sizes run from 0, which stores a null blob, up to 10 MiB.
const std::size_t kSizes[] = {0, 1, 20, 5000, 10 * 1024 * 1024};

// The table has an integer Id, the Data blob under the given codec, and a Note memo.
TABSFieldDefs BlobTable(const CodecCase& codec) {
  TABSFieldDef data = MakeFieldDef("Data", aftBlob);
  data.FBLOBCompressionAlgorithm = codec.algorithm;
  data.FBLOBCompressionMode = codec.mode;
  return {MakeFieldDef("Id", aftInteger), data, MakeFieldDef("Note", aftMemo)};
}

class TableBlobsTest : public TableTest {
 protected:
  void InsertBlob(TABSTableCursor& cursor, std::int32_t id,
                  const std::vector<std::uint8_t>& value) {
    Clear(cursor);
    Set(cursor, "Id", Bytes(id));
    // The blob is set through the table, not with Set on the buffer, and the table keeps it
    // pending until InsertRecord stores it.
    Table().SetBlobValue(cursor, Table().FieldNo("Data"), value);
    Table().InsertRecord(cursor);
  }
  std::vector<std::uint8_t> Data(TABSTableCursor& cursor) {
    return testing::PlainBytes(Table().GetBlobValue(cursor, Table().FieldNo("Data")));
  }
  // The value of record `id`, the cursor left on it.
  std::vector<std::uint8_t> DataOf(TABSTableCursor& cursor, std::int32_t id) {
    // Records are walked from First with grmNext until a result other than grrOK.
    for (auto r = Table().First(cursor); r == grrOK; r = Table().GetRecordBuffer(cursor, grmNext)) {
      if (Get<std::int32_t>(cursor, "Id") == id) return Data(cursor);
    }
    ADD_FAILURE() << "no record " << id;
    return {};
  }
};

TEST_F(TableBlobsTest, EverySizeUnderEveryCodecSurvivesInsertUpdateAndReopen) {
  for (const CodecCase& codec : kCodecs) {
    SCOPED_TRACE(codec.name);
    // Every codec makes its own table in the same database, so each table needs a distinct name.
    const std::string table = std::string("T_") + codec.name;
    Create(table, BlobTable(codec));
    TABSTableCursor* cursor = &Open(table);
    const int n = static_cast<int>(std::size(kSizes));
    // Record i holds kSizes[i] bytes built with seed i.
    for (int i = 0; i < n; ++i) InsertBlob(*cursor, i, MakeValue(kSizes[i], i));

    // The reopen makes the following reads come from stored pages instead of state kept from the
    // inserts.
    ReopenDatabase();
    cursor = &Open(table);
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(kSizes[i]);
      EXPECT_EQ(DataOf(*cursor, i), MakeValue(kSizes[i], i));
      // A null blob reads as empty and is null in the buffer.
      EXPECT_EQ(IsNull(*cursor, "Data"), kSizes[i] == 0);
    }
    // Each record takes the next size class's value (the largest one the smallest).
    for (int i = 0; i < n; ++i) {
      // DataOf is called only to leave the cursor on record i.
      DataOf(*cursor, i);
      // With n = 5 this is a rotation: record 0 gets 20 bytes, and record 4, which held 10 MiB,
      // gets the 0-byte null value. Seeds 100 + i keep the new values different from the inserted
      // ones.
      Table().SetBlobValue(*cursor, Table().FieldNo("Data"),
                           MakeValue(kSizes[(i + 1) % n], 100 + i));
      Table().UpdateRecord(*cursor);
    }
    ReopenDatabase();
    cursor = &Open(table);
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(kSizes[(i + 1) % n]);
      EXPECT_EQ(DataOf(*cursor, i), MakeValue(kSizes[(i + 1) % n], 100 + i));
    }
    tables_.clear();
  }
}

TEST_F(TableBlobsTest, PendingValueIsReadBackBeforeThePostAndUpdatesKeepUntouchedBlobs) {
  // kCodecs[1] is zlib with mode 6.
  Create("T", BlobTable(kCodecs[1]));
  TABSTableCursor& cursor = Open("T");
  Clear(cursor);
  Table().SetBlobValue(cursor, Table().FieldNo("Data"), MakeValue(300, 1));
  // The pending value is read back before any record exists.
  EXPECT_EQ(Data(cursor), MakeValue(300, 1));
  Set(cursor, "Id", Bytes<std::int32_t>(7));
  Table().InsertRecord(cursor);
  EXPECT_EQ(Data(cursor), MakeValue(300, 1));

  // Changing another field keeps the stored value.
  Set(cursor, "Id", Bytes<std::int32_t>(8));
  Table().UpdateRecord(cursor);
  // After the update the record is found by its new Id, 8, and the blob is unchanged.
  EXPECT_EQ(DataOf(cursor, 8), MakeValue(300, 1));
  // A field that is not a blob is refused.
  EXPECT_EQ(ErrorOf([&] { Table().GetBlobValue(cursor, Table().FieldNo("Id")); }).first, 20171);
}

TEST_F(TableBlobsTest, UpdateDeleteAndEmptyReleaseTheOldValues) {
  // kCodecs[0] stores blobs uncompressed.
  Create("T", BlobTable(kCodecs[0]));
  TABSTableCursor& cursor = Open("T");
  InsertBlob(cursor, 1, {});
  // This is the baseline page count: one record whose blob is null.
  const std::int64_t oneRecord = UsedPages();

  // Values of both kinds replaced many times: no page is kept by an old value.
  for (std::size_t size : {200000u, 100u, 300000u, 5000u, 0u}) {
    Table().SetBlobValue(cursor, Table().FieldNo("Data"), MakeValue(size, 3));
    Table().UpdateRecord(cursor);
    EXPECT_EQ(Data(cursor), MakeValue(size, 3));
  }
  // The loop ends on size 0, so any page still held by one of the five earlier values would show
  // above the baseline.
  EXPECT_EQ(UsedPages(), oneRecord);

  // Deleting the only record gives the page count of a table with no records.
  const std::int64_t withoutRecords = [&] {
    Table().DeleteRecord(cursor);
    return UsedPages();
  }();
  // Every third record holds 50000 bytes, and the others hold 40 * i bytes, from 40 to 1160.
  for (int i = 0; i < 30; ++i) InsertBlob(cursor, i, MakeValue(i % 3 == 0 ? 50000 : 40 * i, i));
  Table().First(cursor);
  Table().DeleteRecord(cursor);
  // One record was deleted by itself; EmptyTable must release the blobs of the other 29.
  Table().EmptyTable(cursor);
  EXPECT_EQ(UsedPages(), withoutRecords);

  InsertBlob(cursor, 1, MakeValue(9000, 1));
  InsertBlob(cursor, 2, MakeValue(90, 2));
  // Each delete removes one of the two records, so both a 9000-byte value and a 90-byte value must
  // be released.
  Table().DeleteRecord(cursor);
  Table().First(cursor);
  Table().DeleteRecord(cursor);
  EXPECT_EQ(UsedPages(), withoutRecords);
}

TEST_F(TableBlobsTest, DropGivesBackEveryBlobPage) {
  // This count is taken before the table exists, so the drop has to return the table's own pages
  // as well as the blob pages.
  const std::int64_t empty = UsedPages();
  // kCodecs[3] is ppm with mode 3.
  Create("T", BlobTable(kCodecs[3]));
  TABSTableCursor& cursor = Open("T");
  // Even records hold 60000 bytes and odd records hold 30 bytes.
  for (int i = 0; i < 12; ++i) InsertBlob(cursor, i, MakeValue(i % 2 ? 30 : 60000, i));
  tables_.clear();
  TABSDiskTableData(*database_, "T").DeleteTable(false);
  EXPECT_FALSE(database_->TableExists("T"));
  EXPECT_EQ(UsedPages(), empty);
}

TEST_F(TableBlobsTest, RollbackLeavesNoBlobPageAndKeepsCommittedValues) {
  Create("T", BlobTable(kCodecs[1]));
  // The table is opened in session 3, the number that Rollback and Commit name below.
  TABSTableCursor& cursor = Open("T", 3);
  InsertBlob(cursor, 1, MakeValue(8000, 1));
  // The baseline holds one committed 8000-byte record.
  const std::int64_t before = UsedPages();

  cursor.InTransaction = true;
  // The transaction inserts ten records of 70 or 20000 bytes.
  for (int i = 2; i < 12; ++i) InsertBlob(cursor, i, MakeValue(i % 2 ? 70 : 20000, i));
  DataOf(cursor, 1);
  // The committed record's value is replaced inside the transaction, and the rollback must bring
  // back the 8000-byte one.
  Table().SetBlobValue(cursor, Table().FieldNo("Data"), MakeValue(50000, 9));
  Table().UpdateRecord(cursor);
  database_->Rollback(3);
  cursor.InTransaction = false;
  // The rollback must free both the pages of the inserts and the pages of the replacement value.
  EXPECT_EQ(UsedPages(), before);
  EXPECT_EQ(Table().GetRecordCount(), 1);
  EXPECT_EQ(DataOf(cursor, 1), MakeValue(8000, 1));

  // A committed transaction keeps its values.
  cursor.InTransaction = true;
  InsertBlob(cursor, 2, MakeValue(20000, 2));
  database_->Commit(3, true);
  cursor.InTransaction = false;
  // The reopen shows that the committed value was stored, not just kept in memory.
  ReopenDatabase();
  TABSTableCursor& reopened = Open("T");
  EXPECT_EQ(DataOf(reopened, 2), MakeValue(20000, 2));
  EXPECT_EQ(DataOf(reopened, 1), MakeValue(8000, 1));
}

TEST_F(TableBlobsTest, InsertingAnotherRecordsBufferStoresACopy) {
  // kCodecs[2] is bzip2 with mode 9.
  Create("T", BlobTable(kCodecs[2]));
  TABSTableCursor& cursor = Open("T");
  InsertBlob(cursor, 1, MakeValue(30, 1));
  InsertBlob(cursor, 2, MakeValue(40000, 2));
  for (std::int32_t id : {1, 2}) {
    DataOf(cursor, id);
    Set(cursor, "Id", Bytes<std::int32_t>(id + 10));
    // The buffer loaded from record id, blob included, is inserted again as a new record with Id
    // id + 10.
    Table().InsertRecord(cursor);
  }
  // Deleting the originals leaves the copies whole.
  for (std::int32_t id : {1, 2}) {
    DataOf(cursor, id);
    // Deleting the originals would damage the copies if the two records shared stored blob pages.
    Table().DeleteRecord(cursor);
  }
  EXPECT_EQ(DataOf(cursor, 11), MakeValue(30, 1));
  EXPECT_EQ(DataOf(cursor, 12), MakeValue(40000, 2));
}

TEST_F(TableBlobsTest, FailedInsertKeepsThePendingValueForAnotherAttempt) {
  TABSConstraintDef notNull;
  notNull.FConstraintType = ctNotNull;
  notNull.FColumnName = "Id";
  // The not-null constraint on Id makes an insert with a cleared Id fail.
  Create("T", BlobTable(kCodecs[0]), {}, {notNull});
  TABSTableCursor& cursor = Open("T");
  const std::int64_t before = UsedPages();
  // Clear leaves Id null, so the insert below breaks the constraint.
  Clear(cursor);
  Table().SetBlobValue(cursor, Table().FieldNo("Data"), MakeValue(12000, 4));
  EXPECT_EQ(ErrorOf([&] { Table().InsertRecord(cursor); }).first, 30410);
  // The failed insert must not leave the pending blob's pages allocated.
  EXPECT_EQ(UsedPages(), before);
  // The pending 12000-byte value is still in the buffer, so setting Id is enough for a second
  // attempt.
  Set(cursor, "Id", Bytes<std::int32_t>(4));
  Table().InsertRecord(cursor);
  EXPECT_EQ(DataOf(cursor, 4), MakeValue(12000, 4));
}

}  // namespace
}  // namespace estampo::testing
