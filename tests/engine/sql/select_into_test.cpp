// SELECT ... INTO on a real database file: the new table in the file, in the memory store or in
// another file, its columns and rows, and the refusals that keep existing data. Expected rows are
// computed from the fixture's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "component_fixture.h"
#include "engine/sql/query_component.h"
#include "engine/sql/statement_executor.h"
#include "engine/storage/memory/store_database_data.h"

namespace estampo::testing {
namespace {

// Rows are inserted in kItems order, so the AUTOINC id of kItems[i] is i + 1. Every memo is sent
// as a quoted literal, even an empty one, yet the expected rows read an empty memo back as NULL.
struct Item {
  std::string name;
  int price;
  std::string memo;
};

const std::vector<Item> kItems = {{"bolt", 3, "zinc"},   {"nut", 1, ""},  {"gear", 40, "steel"},
                                  {"shaft", 55, "long"}, {"pin", 2, "x"}, {"cam", 40, ""}};

using Rows = std::vector<std::vector<std::string>>;

class SelectIntoTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    InstallStatementExecutor();
    Run("CREATE TABLE parts (id AUTOINC, name VARCHAR(12), price INTEGER, memo MEMO)");
    for (const Item& item : kItems)
      Run("INSERT INTO parts (name, price, memo) VALUES ('" + item.name + "', " +
          std::to_string(item.price) + ", '" + item.memo + "')");
  }

  // Drops each MEMORY table a test may have made; Exists skips names the test did not create.
  void TearDown() override {
    for (const char* name : {"cheap", "priced", "kinds", "top2"}) {
      TABSTable leftover;
      leftover.DatabaseName = "MEMORY";
      leftover.TableName = name;
      if (leftover.Exists()) leftover.DeleteTable();
    }
    SetQueryExecutor(nullptr);
    ComponentTest::TearDown();
  }

  // Opens one SELECT on Parametres and returns every row as text.
  Rows Select(const std::string& sql) {
    TABSQuery query;
    query.DatabaseName = "Parametres";
    query.SetSQL({sql});
    query.Open();
    return AllRows(query);
  }
};

// price >= 40 keeps gear (id 3), shaft (id 4) and cam (id 6). The edit changes gear's twice from
// 80 to 1, and the same row is read back from the new file table.
TEST_F(SelectIntoTest, NewFileTableHoldsTheResultAndTheResultIsEditable) {
  Rows expected;
  for (std::size_t i = 0; i < kItems.size(); ++i)
    if (kItems[i].price >= 40)
      expected.push_back({std::to_string(i + 1), kItems[i].name,
                          std::to_string(kItems[i].price * 2),
                          kItems[i].memo.empty() ? "NULL" : kItems[i].memo});

  TABSQuery query;
  query.DatabaseName = "Parametres";
  query.SetSQL(
      {"SELECT id, name, price * 2 AS twice, memo INTO priced FROM parts "
       "WHERE price >= 40"});
  query.Open();
  EXPECT_EQ(AllRows(query), expected);
  ASSERT_TRUE(database_->TableExists("priced"));
  query.First();
  query.Edit();
  query.FieldByName("twice").SetAsInteger(1);
  query.Post();
  query.Close();

  expected[0][2] = "1";
  EXPECT_EQ(Select("SELECT id, name, twice, memo FROM priced"), expected);
  TABSTable priced;
  priced.DatabaseName = "Parametres";
  priced.TableName = "priced";
  priced.Open();
  // The autoincrement column became a plain integer one that kept the values read.
  EXPECT_EQ(priced.FieldByName("id").AsInteger(), 3);
  EXPECT_EQ(priced.FieldByName("twice").AsInteger(), 1);
}

TEST_F(SelectIntoTest, MemoryTargetAndExternalFileTarget) {
  // Run reports 0 for this statement. price < 5 selects bolt, nut and pin, and the table goes to
  // the memory store, not the database file.
  EXPECT_EQ(Run("SELECT name, price INTO MEMORY cheap FROM parts WHERE price < 5"), 0);
  EXPECT_FALSE(database_->TableExists("cheap"));
  Rows cheap;
  for (const Item& item : kItems)
    if (item.price < 5) cheap.push_back({item.name, std::to_string(item.price)});
  EXPECT_EQ(Select("SELECT name, price FROM MEMORY cheap"), cheap);

  // A second database file is created and then filled through its quoted path in the INTO clause.
  // It is opened under the alias Other to read the table; only shaft has price > 50.
  const std::string other = dir_.File("other.abs");
  TABSDatabase creator;
  creator.SetDatabaseFileName(other);
  creator.CreateDatabase();
  Run("SELECT name INTO \"" + other + "\".names FROM parts WHERE price > 50");
  EXPECT_FALSE(database_->TableExists("names"));
  TABSDatabase second;
  second.SetDatabaseName("Other");
  second.SetDatabaseFileName(other);
  second.Open();
  TABSTable names;
  names.DatabaseName = "Other";
  names.TableName = "names";
  names.Open();
  EXPECT_EQ(AllRows(names), (Rows{{"shaft"}}));
}

TEST_F(SelectIntoTest, GroupedAndOrderedResultIsStoredInItsOrder) {
  std::map<int, int> counts;
  for (const Item& item : kItems) ++counts[item.price];
  std::vector<std::pair<int, int>> order;  // (count, price), count descending then price
  // The count is negated so an ascending sort gives count descending, then price. That yields 40
  // (2 rows), then 1, 2, 3 and 55 with one row each.
  for (const auto& [price, n] : counts) order.push_back({-n, price});
  std::sort(order.begin(), order.end());
  Rows expected;
  for (const auto& [n, price] : order)
    expected.push_back({std::to_string(price), std::to_string(-n)});

  TABSQuery query;
  query.DatabaseName = "Parametres";
  query.SetSQL(
      {"SELECT price, COUNT(*) AS n INTO MEMORY IMMEDIATE priced FROM parts "
       "GROUP BY price ORDER BY n DESC, price"});
  query.Open();
  EXPECT_EQ(AllRows(query), expected);
  EXPECT_EQ(Select("SELECT price, n FROM MEMORY priced"), expected);
}

// A second INTO on an existing target fails with 10403 and leaves the first result, nut or pin,
// untouched.
TEST_F(SelectIntoTest, ExistingTargetIsLeftAsItIs) {
  Run("SELECT name INTO priced FROM parts WHERE price = 1");
  EXPECT_EQ(NativeErrorOf([&] { Run("SELECT name INTO priced FROM parts"); }), 10403);
  EXPECT_EQ(Select("SELECT name FROM priced"), (Rows{{"nut"}}));

  Run("SELECT name INTO MEMORY cheap FROM parts WHERE price = 2");
  EXPECT_EQ(NativeErrorOf([&] { Run("SELECT name INTO MEMORY cheap FROM parts"); }), 10403);
  EXPECT_EQ(Select("SELECT name FROM MEMORY cheap"), (Rows{{"pin"}}));
}

// INTO MEMORY IMMEDIATE: the query writes its rows into the new table itself, in the result's
// order, after DISTINCT and TOP; no temporary result is made and copied.
TEST_F(SelectIntoTest, ImmediateTargetIsWrittenByTheQueryItself) {
  std::vector<Item> byPrice = kItems;
  // Sorted by price descending then name, the order is shaft 55, cam 40, gear 40, so TOP 2 is
  // shaft and cam. kinds comes from a std::set and is therefore 1, 2, 3, 40, 55.
  std::sort(byPrice.begin(), byPrice.end(), [](const Item& a, const Item& b) {
    return a.price != b.price ? a.price > b.price : a.name < b.name;
  });
  std::set<int> prices;
  for (const Item& item : kItems) prices.insert(item.price);
  Rows kinds;
  for (int price : prices) kinds.push_back({std::to_string(price)});
  Rows top2;
  for (std::size_t i = 0; i < 2; ++i)
    top2.push_back({byPrice[i].name, std::to_string(byPrice[i].price)});
  Rows priced;
  for (const Item& item : kItems)
    if (item.price >= 40) priced.push_back({item.name, std::to_string(item.price)});

  struct Case {
    std::string sql;
    std::string table;
    Rows expected;
  };
  const std::vector<Case> cases = {
      {"SELECT name, price INTO MEMORY IMMEDIATE priced FROM parts WHERE price >= 40", "priced",
       priced},
      {"SELECT DISTINCT price INTO MEMORY IMMEDIATE kinds FROM parts ORDER BY price", "kinds",
       kinds},
      {"SELECT TOP 2 name, price INTO MEMORY IMMEDIATE top2 FROM parts ORDER BY price DESC, name",
       "top2", top2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TABSQuery query;
    query.DatabaseName = "Parametres";
    query.SetSQL({c.sql});
    query.Open();
    EXPECT_EQ(AllRows(query), c.expected);
    EXPECT_EQ(Select("SELECT * FROM MEMORY " + c.table), c.expected);
  }

  // The result is the new table, editable.
  TABSQuery query;
  query.DatabaseName = "Parametres";
  query.SetSQL({"SELECT name INTO MEMORY IMMEDIATE cheap FROM parts WHERE price < 3"});
  query.Open();
  query.Edit();
  query.Fields(0).SetAsString("changed");
  query.Post();
  query.Close();
  EXPECT_EQ(Select("SELECT name FROM MEMORY cheap WHERE name = 'changed'"), (Rows{{"changed"}}));
}

TEST_F(SelectIntoTest, ImmediateTargetMakesNoTemporaryResult) {
  // Object numbers of the temporary store go up by one for each table (and column) made there.
  auto temporaryObjectsMadeBy = [&](const std::string& sql) {
    const std::int32_t before = TemporaryDatabase().GetNewObjectId();
    Run(sql);
    return TemporaryDatabase().GetNewObjectId() - before - 1;
  };
  EXPECT_EQ(temporaryObjectsMadeBy(
                "SELECT name, price INTO MEMORY IMMEDIATE priced FROM parts WHERE price > 2"),
            0);
  EXPECT_GT(temporaryObjectsMadeBy("SELECT name, price INTO MEMORY cheap FROM parts"), 0);
}

// An existing immediate target fails with 30395, not 10403, and keeps its single nut row.
TEST_F(SelectIntoTest, ImmediateTargetThatExistsIsLeftAsItIs) {
  Run("SELECT name INTO MEMORY IMMEDIATE priced FROM parts WHERE price = 1");
  EXPECT_EQ(
      NativeErrorOf([&] { Run("SELECT name, price INTO MEMORY IMMEDIATE priced FROM parts"); }),
      30395);
  EXPECT_EQ(Select("SELECT * FROM MEMORY priced"), (Rows{{"nut"}}));
}

}  // namespace
}  // namespace estampo::testing
