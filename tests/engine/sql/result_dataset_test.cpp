// The result of a SELECT read as a dataset (GetResultDataset of the tree's root): rows, fields
// and memo values of a materialized result, which refuses editing; the live cursor of one table,
// whose edits reach the stored row; and a result that is handed over only once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "component_fixture.h"
#include "engine/sql/build_ao_tree.h"
#include "engine/sql/result_dataset.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/sql_union.h"
#include "engine/sql/statement_executor.h"

namespace estampo::testing {
namespace {

// An empty memo is inserted as NULL, and the expected rows print it as "NULL".
struct Part {
  int id;
  std::string name;
  int price;
  std::string memo;
};

const std::vector<Part> kParts = {{1, "bolt", 3, "zinc"},   {2, "nut", 1, ""},
                                  {3, "gear", 40, "steel"}, {4, "shaft", 55, "long"},
                                  {5, "pin", 2, "x"},       {6, "cam", 40, ""}};

using Rows = std::vector<std::vector<std::string>>;

class ResultDatasetTest : public ComponentTest {
 protected:
  // The executor is installed before the Run calls so the CREATE and INSERT statements execute;
  // rows go in in kParts order.
  void SetUp() override {
    ComponentTest::SetUp();
    InstallStatementExecutor();
    Run("CREATE TABLE parts (id INTEGER, name VARCHAR(12), price INTEGER, memo MEMO)");
    for (const Part& p : kParts)
      Run("INSERT INTO parts VALUES (" + std::to_string(p.id) + ", '" + p.name + "', " +
          std::to_string(p.price) + ", " + (p.memo.empty() ? "NULL" : "'" + p.memo + "'") + ")");
  }

  void TearDown() override {
    SetQueryExecutor(nullptr);
    ComponentTest::TearDown();
  }

  // The executed tree of one SELECT; the command stays alive with the test.
  std::unique_ptr<TABSResultDataSet> ResultOf(const std::string& sql, bool requestLive) {
    // Lexes the first command of sql, parses it and builds the operator tree; the dynamic_cast to
    // a reference throws std::bad_cast if the command is not a union. The root is executed before
    // the result dataset is taken from it.
    TABSLexer lexer(sql, nullptr, false);
    EXPECT_TRUE(lexer.GetNextCommand());
    command_ = ParseSQLCommand(lexer, nullptr);
    TABSAOTree tree = BuildAOTree(*database_, dynamic_cast<TABSSQLUnion&>(*command_), requestLive);
    EXPECT_TRUE(tree.Root);
    EXPECT_EQ(tree.Live, requestLive);
    tree.Root->Execute(true);
    return tree.Root->GetResultDataset(*database_);
  }

  std::unique_ptr<TABSSQLCommand> command_;
};

// price >= 3 keeps bolt 3, gear 40, shaft 55 and cam 40. Ordered by name that is bolt, cam, gear,
// shaft, with twice 6, 80, 80, 110 and cam's memo NULL.
TEST_F(ResultDatasetTest, MaterializedResultReadsLikeADatasetAndRefusesEdits) {
  std::vector<Part> priced;
  std::copy_if(kParts.begin(), kParts.end(), std::back_inserter(priced),
               [](const Part& p) { return p.price >= 3; });
  std::sort(priced.begin(), priced.end(),
            [](const Part& a, const Part& b) { return a.name < b.name; });
  Rows expected;
  for (const Part& p : priced)
    expected.push_back({p.name, std::to_string(p.price * 2), p.memo.empty() ? "NULL" : p.memo});

  auto result = ResultOf(
      "SELECT name, price * 2 AS twice, memo FROM parts WHERE price >= 3 ORDER BY name", false);
  ASSERT_TRUE(result->Active());
  EXPECT_EQ(result->RecordCount(), static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(AllRows(*result), expected);
  result->First();
  // The first row is bolt, so twice reads 6.
  EXPECT_EQ(result->FieldByName("twice").AsInteger(), priced.front().price * 2);
  EXPECT_EQ(MessageOf([&] { result->Edit(); }), "Dataset is in read only mode");
  EXPECT_EQ(MessageOf([&] { result->Insert(); }), "Dataset is in read only mode");
}

// price < 3 keeps nut (id 2) and pin (id 5) in table order. The edit lands on nut, and a separate
// query reads id 2 back to show it reached the stored row.
TEST_F(ResultDatasetTest, LiveResultWritesThroughToTheTable) {
  Rows cheap;
  for (const Part& p : kParts)
    if (p.price < 3)
      cheap.push_back({std::to_string(p.id), p.name, std::to_string(p.price),
                       p.memo.empty() ? "NULL" : p.memo});

  auto result = ResultOf("SELECT * FROM parts WHERE price < 3", true);
  EXPECT_EQ(AllRows(*result), cheap);
  result->First();
  result->Edit();
  result->FieldByName("memo").SetAsString("changed");
  result->Post();
  result->Close();

  TABSQuery check;
  check.DatabaseName = "Parametres";
  check.SetSQL({"SELECT memo FROM parts WHERE id = " + cheap.front()[0]});
  check.Open();
  EXPECT_EQ(check.Fields(0).AsString(), "changed");
}

// Only shaft has price > 50, so the taken cursor gives one row and then EOF. The emptied result
// can no longer be opened.
TEST_F(ResultDatasetTest, ResultIsHandedOverOnce) {
  auto result = ResultOf("SELECT name FROM parts WHERE price > 50", false);
  std::unique_ptr<TABSCursor> cursor = result->TakeCursor();
  ASSERT_TRUE(cursor);
  EXPECT_FALSE(result->Active());
  // The cursor given back still reads the result from its first row.
  ASSERT_EQ(cursor->GetRecordBuffer(grmNext), grrOK);
  EXPECT_EQ(cursor->GetRecordBuffer(grmNext), grrEOF);
  EXPECT_EQ(NativeErrorOf([&] { result->Open(); }), 20001);
}

}  // namespace
}  // namespace estampo::testing
