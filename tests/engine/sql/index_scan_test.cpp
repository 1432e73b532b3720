/*
 * Checks how a filtered or ranged view over a 200-row table uses its two indexes. The cursor's
 * RecordsExamined counter shows whether a filter was answered from ByAgenceUser or ByNumero
 * entries or by reading every record, and the rows read confirm the result is unchanged. Further
 * tests cover FindKey on the current index, SetRange bounds on leading key columns, and
 * ApplyDistinct on whole or cut columns. SetUp builds and fills the table in one transaction
 * before each test. The counter is reached by casting table_.Cursor() to the local cursor type.
 */
#include <cctype>
#include <set>
#include <string>

#include "engine/sql/component_fixture.h"
#include "engine/sql/local_cursor.h"

namespace estampo::testing {
namespace {

// A table indexed on (Agence, Utilisateur) and uniquely on Numero, with 200 rows: agencies
// "A0".."A9" in turn, users "u0".."u3" in turn.
class IndexScanTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    TABSIndexDef byAgence;
    byAgence.FName = "ByAgenceUser";
    byAgence.FColumns = {{"Agence"}, {"Utilisateur"}};
    TABSIndexDef byNumero;
    byNumero.FName = "ByNumero";
    byNumero.FUnique = true;
    byNumero.FColumns = {{"Numero"}};
    table_.DatabaseName = "Parametres";
    table_.TableName = "Indexed";
    table_.CreateTable(
        {MakeFieldDef("Agence", aftString, 20), MakeFieldDef("Utilisateur", aftString, 20),
         MakeFieldDef("Numero", aftInteger), MakeFieldDef("Note", aftString, 20)},
        {byAgence, byNumero});
    table_.Open();
    // The 200 appends run inside one transaction, committed once at the end.
    database_->StartTransaction();
    for (int i = 0; i < 200; ++i) {
      table_.Append();
      table_.FieldByName("Agence").SetAsString("A" + std::to_string(i % 10));
      table_.FieldByName("Utilisateur").SetAsString("u" + std::to_string(i % 4));
      table_.FieldByName("Numero").SetAsInteger(i);
      table_.FieldByName("Note").SetAsString("A" + std::to_string(i % 10));
      table_.Post();
    }
    database_->Commit();
  }
  void TearDown() override {
    table_.Close();
    ComponentTest::TearDown();
  }

  TABSLocalCursor& Cursor() { return static_cast<TABSLocalCursor&>(table_.Cursor()); }

  std::vector<int> ReadNumbers() {
    std::vector<int> numbers;
    for (table_.First(); !table_.Eof(); table_.Next())
      numbers.push_back(table_.FieldByName("Numero").AsInteger());
    return numbers;
  }

  TABSTable table_;
};

TEST_F(IndexScanTest, EqualityOnAnIndexReadsOnlyTheMatchingRecords) {
  struct Case {
    const char* filter;
    std::vector<int> numbers;
    std::int64_t examined;  // -1: every record
  };
  // Note holds the same values as Agence, without an index.
  const Case cases[] = {
      {"Agence = 'A3' AND Numero < 50", {3, 13, 23, 33, 43}, 20},
      {"Agence = 'A3' AND Utilisateur = 'u1'", {13, 33, 53, 73, 93, 113, 133, 153, 173, 193}, 10},
      {"Numero = 77 AND Note = 'A7'", {77}, 1},
      {"Note = 'A3' AND Numero < 50", {3, 13, 23, 33, 43}, 50},
      {"Agence >= 'A2' AND Agence < 'A4' AND Numero < 100",
       {2, 3, 12, 13, 22, 23, 32, 33, 42, 43, 52, 53, 62, 63, 72, 73, 82, 83, 92, 93},
       40},
      {"Numero BETWEEN 95 AND 104 AND Agence <> 'A0'",
       {95, 96, 97, 98, 99, 101, 102, 103, 104},
       10},
      {"Note = 'A3' AND Numero >= 0",
       {3, 13, 23, 33, 43, 53, 63, 73, 83, 93, 103, 113, 123, 133, 143, 153, 163, 173, 183, 193},
       -1},
      // An equality on the most columns is tried first but gives way to a narrower range...
      {"Agence = 'A3' AND Utilisateur = 'u1' AND Numero BETWEEN 13 AND 14", {13}, 2},
      // ...unless it finds at most one entry: no scan reads less.
      {"Agence = 'A3' AND Utilisateur = 'u2' AND Numero < 150", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // Filtering is turned off before the new text, so each case starts from a fresh view.
    table_.SetFiltered(false);
    table_.SetFilter(c.filter);
    table_.SetFiltered(true);
    // Counting fills the bitmap from the index entries, or from every record.
    const std::int64_t before = Cursor().RecordsExamined();
    EXPECT_EQ(table_.RecordCount(), static_cast<std::int64_t>(c.numbers.size()));
    const std::int64_t examined = Cursor().RecordsExamined() - before;
    // Worked counts: A3 alone is i % 10 = 3, 20 entries, fewer than the 50 of Numero < 50. A3 with
    // u1 keeps i ≡ 13 mod 20, 10 entries. Numero 95..104 is 10 entries of the unique index. A3
    // with u2 reads 0, since A3 rows are odd and u2 rows even. Numero >= 0 spans all 200.
    if (c.examined >= 0)
      EXPECT_EQ(examined, c.examined);
    else
      EXPECT_GE(examined, 200);
    // Rows come back in ascending Numero whichever index answered.
    EXPECT_EQ(ReadNumbers(), c.numbers);
  }
}

TEST_F(IndexScanTest, CountFollowsChangesThroughTheIndexedView) {
  table_.SetFilter("Agence = 'A3' AND Utilisateur = 'u1'");
  table_.SetFiltered(true);
  // A3 with u1 holds rows 13, 33, ..., 193.
  ASSERT_EQ(table_.RecordCount(), 10);
  table_.Append();
  table_.FieldByName("Agence").SetAsString("A3");
  table_.FieldByName("Utilisateur").SetAsString("u1");
  table_.FieldByName("Numero").SetAsInteger(500);
  table_.Post();
  table_.First();
  // First is row 13, so after appending 500 and this delete the count is back to 10.
  table_.Delete();
  EXPECT_EQ(table_.RecordCount(), 10);
  std::vector<int> numbers = ReadNumbers();
  EXPECT_EQ(numbers.front(), 33);
  // The appended row, though it matches, is read last, after 193.
  EXPECT_EQ(numbers.back(), 500);
}

TEST_F(IndexScanTest, FindKey) {
  TABSVariant agence;
  agence.SetAsString("A5");
  TABSVariant user;
  user.SetAsString("u3");
  TABSVariant missing;
  missing.SetAsString("A55");

  // No IndexName is set yet, so FindKey fails with this native error.
  EXPECT_EQ(NativeErrorOf([&] { table_.FindKey({agence}); }), 20258);
  table_.IndexName = "Nowhere";
  EXPECT_EQ(MessageOf([&] { table_.FindKey({agence}); }), "Cannot find index Nowhere");

  // The index name is matched regardless of case.
  table_.IndexName = "byagenceuser";
  // RecNo 100 is Numero 99, since record numbers start at 1.
  table_.SetRecNo(100);
  EXPECT_FALSE(table_.FindKey({missing}));
  // A failed FindKey leaves the current record where it was.
  EXPECT_EQ(table_.FieldByName("Numero").AsInteger(), 99);
  ASSERT_TRUE(table_.FindKey({agence}));
  // Of A5's rows, 5 comes first in index order: its user u1 sorts before u3, and it is the lowest
  // such record.
  EXPECT_EQ(table_.FieldByName("Numero").AsInteger(), 5);
  ASSERT_TRUE(table_.FindKey({agence, user}));
  // With both columns given, 15 is the lowest record of A5 and u3.
  EXPECT_EQ(table_.FieldByName("Numero").AsInteger(), 15);

  // Only records of the view are found.
  table_.SetFilter("Numero > 100");
  table_.SetFiltered(true);
  ASSERT_TRUE(table_.FindKey({agence, user}));
  EXPECT_EQ(table_.FieldByName("Numero").AsInteger(), 115);
  // 115 is the 15th of records 101..199, so RecNo counts within the filtered view.
  EXPECT_EQ(table_.RecNo(), 15);
}

// Wraps a string in a TABSVariant for key and range arguments.
TABSVariant Text(const std::string& text) {
  TABSVariant value;
  value.SetAsString(text);
  return value;
}

// Reads the view forward, checking RecNo on the way and RecordCount against the rows read.
std::vector<int> ReadView(TABSTable& table) {
  std::vector<int> numbers;
  const std::int64_t count = table.RecordCount();
  for (table.First(); !table.Eof(); table.Next()) {
    numbers.push_back(table.FieldByName("Numero").AsInteger());
    EXPECT_EQ(table.RecNo(), static_cast<std::int64_t>(numbers.size()));
  }
  EXPECT_EQ(count, static_cast<std::int64_t>(numbers.size()));
  return numbers;
}

TEST_F(IndexScanTest, RangesBoundTheLeadingKeyColumns) {
  // Row i has agency "A" + i % 10 and user "u" + i % 4.
  struct Case {
    const char* name;
    std::vector<std::string> start;
    std::vector<std::string> end;
    bool startExclusive;
    bool endExclusive;
    std::function<bool(int)> in;
  };
  const Case cases[] = {
      {"inclusive", {"A2"}, {"A4"}, false, false, [](int i) { return i % 10 >= 2 && i % 10 <= 4; }},
      {"exclusive end",
       {"A2"},
       {"A4"},
       false,
       true,
       [](int i) { return i % 10 >= 2 && i % 10 < 4; }},
      {"both exclusive", {"A2"}, {"A4"}, true, true, [](int i) { return i % 10 == 3; }},
      {"start only", {"A8"}, {}, false, false, [](int i) { return i % 10 >= 8; }},
      {"end only", {}, {"A1"}, false, true, [](int i) { return i % 10 < 1; }},
      {"two columns, end exclusive",
       {"A2", "u0"},
       {"A2", "u2"},
       false,
       true,
       [](int i) { return i % 10 == 2 && i % 4 == 0; }},
      {"two columns to one",
       {"A2", "u2"},
       {"A3"},
       false,
       false,
       [](int i) { return (i % 10 == 2 && i % 4 >= 2) || i % 10 == 3; }},
  };
  // Ranges need a current index. Each SetRange below replaces the previous one, since every case
  // expects only its own rows.
  table_.IndexName = "ByAgenceUser";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TABSVariant> start, end;
    for (const auto& v : c.start) start.push_back(Text(v));
    for (const auto& v : c.end) end.push_back(Text(v));
    // The start and end lists may be shorter than the index or empty. A missing bound leaves that
    // side open, and a one-column end such as A3 takes in every user of that agency.
    table_.SetRange(start, end, c.startExclusive, c.endExclusive);
    std::vector<int> expected;
    // Expected rows are built in ascending order from the same i % 10 and i % 4 pattern as SetUp.
    for (int i = 0; i < 200; ++i)
      if (c.in(i)) expected.push_back(i);
    EXPECT_EQ(ReadView(table_), expected);
  }
  // A range and a filter together.
  table_.SetRange({Text("A2")}, {Text("A4")});
  table_.SetFilter("Numero < 30");
  table_.SetFiltered(true);
  // A2..A4 gives i % 10 from 2 to 4, and Numero < 30 keeps only the first three tens of those.
  EXPECT_EQ(ReadView(table_), (std::vector<int>{2, 3, 4, 12, 13, 14, 22, 23, 24}));
  table_.CancelRange();
  // CancelRange leaves the filter in place, so Numero < 30 gives 30 rows.
  EXPECT_EQ(table_.RecordCount(), 30);

  table_.IndexName = "";
  // With IndexName cleared, a range has no index to bound.
  EXPECT_EQ(MessageOf([&] { table_.SetRange({Text("A2")}, {}); }), "No index is set for the range");
}

TEST_F(IndexScanTest, DistinctKeepsTheFirstRecordOfEachKeyInIndexOrder) {
  table_.IndexName = "ByAgenceUser";
  // Empty bounds put the whole index in the range, so the distinct pass walks all of it.
  table_.SetRange({}, {});
  auto& cursor = static_cast<TABSLocalCursor&>(table_.Cursor());
  for (int fieldCount : {1, 2}) {
    SCOPED_TRACE(fieldCount);
    cursor.ApplyDistinct(fieldCount);
    // The first in index order: the smallest user of the agency (then of the pair), and of
    // equal keys the lowest record.
    std::vector<int> expected;
    for (int i = 0; i < 200; ++i) {
      // With one column, agency k's first row is whichever of k and k + 10 has i % 4 below 2, e.g.
      // 12 (u0) rather than 2 (u2) for A2. With two columns, each of the 20 agency-user pairs
      // first appears in 0..19.
      const bool first = i < 20 && (fieldCount == 2 || i % 4 < 2);
      if (first) expected.push_back(i);
    }
    EXPECT_EQ(ReadView(table_), expected);
  }
  // A field count of 0 turns distinct off, bringing back all 200 rows.
  cursor.ApplyDistinct(0);
  EXPECT_EQ(table_.RecordCount(), 200);
}

// A column kept on its first 3 characters: values that share them are still different keys,
// whether or not they lie next to each other in the index.
TEST_F(IndexScanTest, DistinctOnACutColumnComparesWholeValues) {
  TABSIndexDef byName;
  byName.FName = "ByName";
  byName.FColumns = {{"Nom", false, true, 3}, {"N"}};
  TABSTable cut;
  cut.DatabaseName = "Parametres";
  cut.TableName = "Cut";
  cut.CreateTable({MakeFieldDef("Nom", aftString, 20), MakeFieldDef("N", aftInteger)}, {byName});
  cut.Open();
  // Folded to upper case these make four keys: ABCX, ABCY, ABD and XYZ. Five of the seven values
  // share the kept prefix ABC.
  const std::vector<std::string> names = {"abcX", "ABCx", "abcY", "abd", "abcX", "xyz", "ABCY"};
  std::set<std::string> distinct;
  for (std::size_t i = 0; i < names.size(); ++i) {
    cut.Append();
    cut.FieldByName("Nom").SetAsString(names[i]);
    cut.FieldByName("N").SetAsInteger(static_cast<int>(i));
    cut.Post();
    std::string upper = names[i];
    // The expected set folds case, so values that differ only in case count as one key.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    distinct.insert(upper);
  }
  cut.IndexName = "ByName";
  cut.SetRange({}, {});
  static_cast<TABSLocalCursor&>(cut.Cursor()).ApplyDistinct(1);
  // ApplyDistinct must yield one record per folded value, four in all.
  EXPECT_EQ(cut.RecordCount(), static_cast<std::int64_t>(distinct.size()));
  std::set<std::string> shown;
  for (cut.First(); !cut.Eof(); cut.Next()) {
    std::string upper = cut.FieldByName("Nom").AsString();
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // insert returns false on a repeated value, flagging a key shown twice.
    EXPECT_TRUE(shown.insert(upper).second) << upper << " shown twice";
  }
  EXPECT_EQ(shown, distinct);
  cut.Close();
}

}  // namespace
}  // namespace estampo::testing
