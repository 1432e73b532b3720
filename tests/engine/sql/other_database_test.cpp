// Tables written "file . table" in statements: they are read and changed in that database file,
// never in the query's own, which has a table of the same name with other rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component_fixture.h"
#include "engine/sql/query_component.h"
#include "engine/sql/statement_executor.h"

namespace estampo::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Two databases, each with a table t: the query's own holds 1 and 2, other.abs holds 2, 3 and 4.
// Because only the value 2 is in both, a read from the wrong file gives visibly different rows.
class OtherDatabaseTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    InstallStatementExecutor();
    // other.abs is created with the password "pw" before any statement names it; the own database
    // comes from ComponentTest.
    other_ = dir_.File("other.abs");
    TABSDatabase creator;
    creator.SetDatabaseFileName(other_);
    creator.SetPassword("pw");
    creator.CreateDatabase();
    Run("CREATE TABLE t (n INTEGER)");
    Run("INSERT INTO t VALUES (1), (2)");
    // Other() qualifies t with the quoted file path and the PASSWORD clause, so these two
    // statements create and fill the table inside other.abs.
    Run("CREATE TABLE " + Other() + " (n INTEGER)");
    Run("INSERT INTO " + Other() + " VALUES (2), (3), (4)");
  }

  void TearDown() override {
    // Clears the executor installed in SetUp before the base fixture tears the database down.
    SetQueryExecutor(nullptr);
    ComponentTest::TearDown();
  }

  // With no alias this yields two spaces before PASSWORD, e.g. "\"/dir/other.abs\".t  PASSWORD
  // 'pw'"; with "b" it yields ".t b PASSWORD 'pw'".
  std::string Other(const std::string& alias = "") const {
    return "\"" + other_ + "\".t " + alias + " PASSWORD 'pw'";
  }

  // Reads every field as text in cursor order; a NULL cell is not told apart from its AsString
  // text, which these tables never hold.
  Rows Select(const std::string& sql) {
    TABSQuery query;
    query.DatabaseName = "Parametres";
    query.SetSQL({sql});
    query.Open();
    Rows rows;
    for (query.First(); !query.Eof(); query.Next()) {
      std::vector<std::string> row;
      for (int i = 0; i < query.FieldCount(); ++i) row.push_back(query.Fields(i).AsString());
      rows.push_back(row);
    }
    return rows;
  }

  std::string other_;
};

TEST_F(OtherDatabaseTest, ReadsGoToTheNamedFile) {
  EXPECT_EQ(Select("SELECT n FROM t"), (Rows{{"1"}, {"2"}}));
  EXPECT_EQ(Select("SELECT n FROM " + Other()), (Rows{{"2"}, {"3"}, {"4"}}));
  EXPECT_EQ(Select("SELECT a.n, b.n FROM t a JOIN " + Other("b") + " ON a.n = b.n"),
            (Rows{{"2", "2"}}));
  // The join and the IN both meet only on 2, the one value both files hold.
  EXPECT_EQ(Select("SELECT n FROM t WHERE n IN (SELECT n FROM " + Other() + ")"), (Rows{{"2"}}));
  // Naming the file without the PASSWORD clause must fail with this native code rather than read
  // anything.
  EXPECT_EQ(NativeErrorOf([&] { Select("SELECT n FROM \"" + other_ + "\".t"); }), 10303);
}

TEST_F(OtherDatabaseTest, ChangesGoToTheNamedFile) {
  // Inserts 11 and 12 (own rows 1 and 2 plus 10); the UPDATE then turns 2 and 3 into 200 and 300,
  // and the DELETE removes 4, leaving the four rows checked below in stored order.
  EXPECT_EQ(Run("INSERT INTO " + Other() + " SELECT n + 10 FROM t"), 2);
  EXPECT_EQ(Run("UPDATE " + Other() + " SET n = n * 100 WHERE n < 4"), 2);
  EXPECT_EQ(Run("DELETE FROM " + Other() + " WHERE n = 4"), 1);
  EXPECT_EQ(Select("SELECT n FROM " + Other()), (Rows{{"200"}, {"300"}, {"11"}, {"12"}}));
  // The own file's t keeps 1 and 2 after every change to the other file.
  EXPECT_EQ(Select("SELECT n FROM t"), (Rows{{"1"}, {"2"}}));
}

}  // namespace
}  // namespace estampo::testing
