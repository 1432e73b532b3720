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
    std::int64_t examined;  // 0: every record
  };
  // Note holds the same values as Agence, without an index.
  const Case cases[] = {
      {"Agence = 'A3' AND Numero < 50", {3, 13, 23, 33, 43}, 20},
      {"Agence = 'A3' AND Utilisateur = 'u1'", {13, 33, 53, 73, 93, 113, 133, 153, 173, 193}, 10},
      {"Numero = 77 AND Note = 'A7'", {77}, 1},
      {"Note = 'A3' AND Numero < 50", {3, 13, 23, 33, 43}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    table_.SetFiltered(false);
    table_.SetFilter(c.filter);
    table_.SetFiltered(true);
    // Counting fills the bitmap from the index entries, or from every record.
    const std::int64_t before = Cursor().RecordsExamined();
    EXPECT_EQ(table_.RecordCount(), static_cast<std::int64_t>(c.numbers.size()));
    const std::int64_t examined = Cursor().RecordsExamined() - before;
    if (c.examined > 0)
      EXPECT_EQ(examined, c.examined);
    else
      EXPECT_GE(examined, 200);
    EXPECT_EQ(ReadNumbers(), c.numbers);
  }
}

TEST_F(IndexScanTest, CountFollowsChangesThroughTheIndexedView) {
  table_.SetFilter("Agence = 'A3' AND Utilisateur = 'u1'");
  table_.SetFiltered(true);
  ASSERT_EQ(table_.RecordCount(), 10);
  table_.Append();
  table_.FieldByName("Agence").SetAsString("A3");
  table_.FieldByName("Utilisateur").SetAsString("u1");
  table_.FieldByName("Numero").SetAsInteger(500);
  table_.Post();
  table_.First();
  table_.Delete();
  EXPECT_EQ(table_.RecordCount(), 10);
  std::vector<int> numbers = ReadNumbers();
  EXPECT_EQ(numbers.front(), 33);
  EXPECT_EQ(numbers.back(), 500);
}

TEST_F(IndexScanTest, FindKey) {
  TABSVariant agence;
  agence.SetAsString("A5");
  TABSVariant user;
  user.SetAsString("u3");
  TABSVariant missing;
  missing.SetAsString("A55");

  EXPECT_EQ(NativeErrorOf([&] { table_.FindKey({agence}); }), 20258);
  table_.IndexName = "Nowhere";
  EXPECT_EQ(MessageOf([&] { table_.FindKey({agence}); }), "Cannot find index Nowhere");

  table_.IndexName = "byagenceuser";
  table_.SetRecNo(100);
  EXPECT_FALSE(table_.FindKey({missing}));
  EXPECT_EQ(table_.FieldByName("Numero").AsInteger(), 99);
  ASSERT_TRUE(table_.FindKey({agence}));
  EXPECT_EQ(table_.FieldByName("Numero").AsInteger(), 5);
  ASSERT_TRUE(table_.FindKey({agence, user}));
  EXPECT_EQ(table_.FieldByName("Numero").AsInteger(), 15);

  // Only records of the view are found.
  table_.SetFilter("Numero > 100");
  table_.SetFiltered(true);
  ASSERT_TRUE(table_.FindKey({agence, user}));
  EXPECT_EQ(table_.FieldByName("Numero").AsInteger(), 115);
  EXPECT_EQ(table_.RecNo(), 15);
}

}  // namespace
}  // namespace estampo::testing
