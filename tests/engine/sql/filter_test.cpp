/*
 * Checks a filtered view over a six-row settings table. Each test sets a Filter, filter options or
 * a record callback and turns Filtered on. It then compares RecordCount, RecNo, Delete, Locate and
 * the keys read against what those rows should give. SetUp fills table_ before each test, and
 * TearDown releases it before the fixture tears down. The last test drops table_ and builds its
 * own indexed table.
 */
#include "engine/sql/component_fixture.h"
#include "engine/sql/local_cursor.h"

namespace estampo::testing {
namespace {

class FilterTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    table_ = OpenTable();
    // Each row is agency, key and integer value. The empty agency of g1 is what the IS NULL case
    // expects to match, and "b" differs from "B" only in case.
    const SettingRow rows[] = {{"A", "a1", 1}, {"B", "b1", 2}, {"A", "a2", 3},
                               {"", "g1", 4},  {"b", "b2", 5}, {"A", "a3", 6}};
    for (const SettingRow& row : rows) Add(*table_, row);
  }

  void TearDown() override {
    table_.reset();
    ComponentTest::TearDown();
  }

  // A full forward read, with RecNo checked to run from 1 to RecordCount on the way.
  std::vector<std::string> ReadCounted() {
    std::vector<std::string> keys;
    const std::int64_t count = table_->RecordCount();
    for (table_->First(); !table_->Eof(); table_->Next()) {
      keys.push_back(table_->FieldByName("Cle").AsString());
      EXPECT_EQ(table_->RecNo(), static_cast<std::int64_t>(keys.size()));
    }
    // The count was taken before First, so a count worked out apart from the walk must agree with
    // the rows read.
    EXPECT_EQ(count, static_cast<std::int64_t>(keys.size()));
    return keys;
  }

  std::unique_ptr<TABSTable> table_;
};

TEST_F(FilterTest, CountsAndRecordNumbersMatchAForwardRead) {
  struct Case {
    const char* filter;
    std::uint8_t options;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"Agence = 'A'", 0, {"a1", "a2", "a3"}},
      {"Agence = 'A' AND Agence = 'B'", 0, {}},
      {"Agence = 'b'", foCaseInsensitive, {"b1", "b2"}},
      {"ValeurEntier > 2 AND ValeurEntier <= 5", 0, {"a2", "g1", "b2"}},
      {"Agence IS NULL", 0, {"g1"}},
      {"Cle LIKE 'b%' OR ValeurEntier = 1", 0, {"a1", "b1", "b2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // Options are set for every case, so the case-insensitive flag of one case does not carry into
    // the next.
    table_->SetFilterOptions(c.options);
    table_->SetFilter(c.filter);
    table_->SetFiltered(true);
    EXPECT_EQ(ReadCounted(), c.keys);
    table_->SetFiltered(false);
    // Turning the filter off between cases must bring back all six rows before the next filter is
    // set.
    EXPECT_EQ(table_->RecordCount(), 6);
  }
}

TEST_F(FilterTest, RecordFilterCallbackCombinesWithTheFilter) {
  table_->SetFilter("Agence = 'A'");
  table_->SetFiltered(true);
  table_->SetOnFilterRecord([this](std::span<const std::uint8_t>) {
    // Rejects the record with value 3 (a2). The callback reads the current record through the
    // table, not through the span it is given.
    return table_->FieldByName("ValeurEntier").AsInteger() != 3;
  });
  EXPECT_EQ(ReadCounted(), (std::vector<std::string>{"a1", "a3"}));
  table_->SetFiltered(false);
  // The callback stays in force after Filtered is turned off, so only a2 is left out of the full
  // read.
  EXPECT_EQ(ReadCounted(), (std::vector<std::string>{"a1", "b1", "g1", "b2", "a3"}));
}

TEST_F(FilterTest, CountStaysExactThroughChangesOfThisAndOtherDataSets) {
  table_->SetFilter("Agence = 'A'");
  table_->SetFiltered(true);
  ASSERT_EQ(table_->RecordCount(), 3);

  Add(*table_, {"A", "a4", 7});
  EXPECT_EQ(table_->RecordCount(), 4);
  Add(*table_, {"B", "b3", 8});
  // A row outside the filter leaves the count at 4, while a4 raised it at once.
  EXPECT_EQ(table_->RecordCount(), 4);
  table_->SetRecNo(1);
  table_->Edit();
  // Record 1 of the view is a1; moving it to agency C takes it out of the view, so the count drops
  // to 3.
  table_->FieldByName("Agence").SetAsString("C");
  table_->Post();
  EXPECT_EQ(table_->RecordCount(), 3);

  // A second data set on the same table. Its insert of a5 and its delete of a1 must both show in
  // table_'s view and count.
  auto other = OpenTable();
  Add(*other, {"A", "a5", 9});
  other->First();
  other->Delete();  // "a1", now agency C
  EXPECT_EQ(ReadCounted(), (std::vector<std::string>{"a2", "a3", "a4", "a5"}));
}

TEST_F(FilterTest, RecordNumbersAndDeletesStayInTheView) {
  table_->SetFilter("Agence = 'A'");
  table_->SetFiltered(true);
  table_->SetRecNo(2);
  EXPECT_EQ(table_->FieldByName("Cle").AsString(), "a2");
  // A record number past the end of the view lands on its last record, a3.
  table_->SetRecNo(99);
  EXPECT_EQ(table_->FieldByName("Cle").AsString(), "a3");

  // Deleting moves to the next record of the view, or the previous one at the end.
  table_->SetRecNo(1);
  table_->Delete();
  EXPECT_EQ(table_->FieldByName("Cle").AsString(), "a2");
  table_->Last();
  table_->Delete();
  EXPECT_EQ(table_->FieldByName("Cle").AsString(), "a2");
  // a1 and a3 are gone, so only a2 is left in the view.
  EXPECT_EQ(table_->RecordCount(), 1);
}

TEST_F(FilterTest, LocateSearchesOnlyTheView) {
  table_->SetFilter("Agence = 'A'");
  table_->SetFiltered(true);
  table_->Last();
  TABSVariant key;
  key.SetAsString("b1");
  // A key outside the view is not found and leaves the cursor where Last put it.
  EXPECT_FALSE(table_->Locate("Cle", {key}));
  EXPECT_EQ(table_->FieldByName("Cle").AsString(), "a3");
  key.SetAsString("a2");
  EXPECT_TRUE(table_->Locate("Cle", {key}));
  // a2 is the second record of the view.
  EXPECT_EQ(table_->RecNo(), 2);
}

TEST_F(FilterTest, FilterErrorsReachTheReader) {
  // The lambda covers both calls, so either may raise the error for the unknown column.
  EXPECT_EQ(NativeErrorOf([&] {
              table_->SetFilter("Inconnu = 1");
              table_->SetFiltered(true);
            }),
            30115);
  // After the failure, turning filtering off still gives all six rows.
  table_->SetFiltered(false);
  EXPECT_EQ(table_->RecordCount(), 6);
}

TEST_F(FilterTest, ContradictionOnAnIndexedColumnReadsNoRecord) {
  table_.reset();
  TABSIndexDef byAgence;
  byAgence.FName = "ByAgence";
  byAgence.FColumns = {{"Agence"}};
  TABSTable indexed;
  indexed.DatabaseName = "Parametres";
  indexed.TableName = "Indexed";
  indexed.CreateTable({MakeFieldDef("Agence", aftString, 20), MakeFieldDef("Cle", aftString, 20)},
                      {byAgence});
  indexed.Open();
  for (int i = 0; i < 40; ++i) {
    indexed.Append();
    // Odd i gets A and even i gets B, 20 of each, so every filter below matches nothing.
    indexed.FieldByName("Agence").SetAsString(i % 2 ? "A" : "B");
    indexed.FieldByName("Cle").SetAsString("k" + std::to_string(i));
    indexed.Post();
  }
  struct Case {
    const char* filter;
    std::int64_t examined;
  };
  // The same contradiction on a column without index is found out record by record.
  const Case cases[] = {{"Agence = 'A' AND Agence = 'B'", 0},
                        {"Agence > 'B' AND Agence < 'A' AND Cle = 'k1'", 0},
                        {"Cle = 'k1' AND Cle = 'k2'", 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // Filtering is switched off before the text changes, so each case opens a fresh view.
    indexed.SetFiltered(false);
    indexed.SetFilter(c.filter);
    auto& cursor = static_cast<TABSLocalCursor&>(indexed.Cursor());
    const std::int64_t before = cursor.RecordsExamined();
    // Opening the view reads forward to its first record; the count fills the bitmap.
    indexed.SetFiltered(true);
    EXPECT_TRUE(indexed.Eof());
    EXPECT_EQ(indexed.RecordCount(), 0);
    // Doubled because the view is read once on opening and again by RecordCount. The result is 0
    // when the index on Agence exposes the contradiction, and 2 × 40 = 80 when every record must
    // be tested.
    EXPECT_EQ(cursor.RecordsExamined() - before, c.examined * 2);
  }
}

}  // namespace
}  // namespace estampo::testing
