// Joins whose inner table has a stored index over its join columns: each outer row looks its key
// up in the index and only the records found are read. The rows must be those of a plain nested
// loop over the fixture, for inner and outer joins, with conditions on the inner table, NULL keys
// and keys without a match; a join column without an index reads the inner table whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "component_fixture.h"
#include "engine/sql/ao_join.h"
#include "engine/sql/ao_table.h"
#include "engine/sql/ao_table_expr.h"
#include "engine/sql/build_ao_tree.h"
#include "engine/sql/result_dataset.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/sql_union.h"
#include "engine/sql/statement_executor.h"

namespace estampo::testing {
namespace {

struct Emp {
  int id;
  std::optional<int> dept;
  int grade;
};

using Rows = std::vector<std::vector<std::string>>;

class JoinLookupTest : public ComponentTest {
 protected:
  static constexpr int kEmployees = 120;
  // Departments 1..6; 5 and 6 have nobody, and some employees have no department.
  static constexpr int kDepartments = 6;

  void SetUp() override {
    ComponentTest::SetUp();
    InstallStatementExecutor();
    Run("CREATE TABLE dept (id INTEGER, name VARCHAR(10))");
    Run("CREATE TABLE emp (id INTEGER, dept INTEGER, grade INTEGER)");
    for (int d = 1; d <= kDepartments; ++d)
      Run("INSERT INTO dept VALUES (" + std::to_string(d) + ", 'd" + std::to_string(d) + "')");
    for (int i = 1; i <= kEmployees; ++i) {
      Emp e{i, i % 9 == 0 ? std::nullopt : std::optional<int>(1 + i % 4), i % 3};
      staff_.push_back(e);
      Run("INSERT INTO emp VALUES (" + std::to_string(e.id) + ", " +
          (e.dept ? std::to_string(*e.dept) : "NULL") + ", " + std::to_string(e.grade) + ")");
    }
    Run("CREATE INDEX byDept ON emp (dept, grade)");
  }

  void TearDown() override {
    SetQueryExecutor(nullptr);
    ComponentTest::TearDown();
  }

  struct Run_ {
    Rows rows;
    bool lookup;
    std::int64_t lookups;
    std::int64_t innerExamined;
  };

  // Runs a join through its tree and reads the rows of the result.
  Run_ Join(const std::string& sql) {
    TABSLexer lexer(sql, nullptr, false);
    EXPECT_TRUE(lexer.GetNextCommand());
    std::unique_ptr<TABSSQLCommand> command = ParseSQLCommand(lexer, nullptr);
    TABSAOTree tree = BuildAOTree(*database_, dynamic_cast<TABSSQLUnion&>(*command), false);
    auto& join = dynamic_cast<TABSAOJoin&>(dynamic_cast<TABSAOTableExpr&>(*tree.Root).Input());
    tree.Root->Execute(true);
    auto& inner = dynamic_cast<TABSAOTable&>(join.LeftIsOuter() ? join.Right() : join.Left());
    Run_ run{{}, join.UsesIndexLookup(), join.IndexLookups(), inner.RecordsExamined()};
    auto result = tree.Root->GetResultDataset(*database_);
    run.rows = AllRows(*result);
    std::sort(run.rows.begin(), run.rows.end());
    return run;
  }

  // d.id, e.id pairs of departments `from`..`to` with employees of grade `grade` (any: -1);
  // with `keepDept`, departments that met nobody once with a NULL employee.
  Rows Expected(int from, int to, int grade, bool keepDept) const {
    Rows rows;
    for (int d = from; d <= to; ++d) {
      bool met = false;
      for (const Emp& e : staff_)
        if (e.dept == d && (grade < 0 || e.grade == grade)) {
          rows.push_back({std::to_string(d), std::to_string(e.id)});
          met = true;
        }
      if (keepDept && !met) rows.push_back({std::to_string(d), "NULL"});
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::vector<Emp> staff_;
};

TEST_F(JoinLookupTest, OuterRowsLookTheirKeysUpInTheInnerIndex) {
  struct Case {
    std::string sql;
    Rows expected;
    // One lookup per outer row (department).
    std::int64_t lookups;
  };
  const std::vector<Case> cases = {
      {"SELECT d.id, e.id FROM dept d JOIN emp e ON e.dept = d.id", Expected(1, 6, -1, false),
       kDepartments},
      {"SELECT d.id, e.id FROM dept d JOIN emp e ON e.dept = d.id WHERE d.id >= 3",
       Expected(3, 6, -1, false), kDepartments - 2},
      // Both index columns bound, written in the other order.
      {"SELECT d.id, e.id FROM dept d JOIN emp e ON e.grade = d.id - d.id + 2 AND e.dept = d.id",
       Expected(1, 6, 2, false), kDepartments},
      {"SELECT d.id, e.id FROM dept d LEFT JOIN emp e ON e.dept = d.id", Expected(1, 6, -1, true),
       kDepartments},
      {"SELECT d.id, e.id FROM emp e RIGHT JOIN dept d ON d.id = e.dept WHERE e.grade = 0",
       Expected(1, 6, 0, false), kDepartments},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const Run_ run = Join(c.sql);
    EXPECT_EQ(run.rows, c.expected);
    EXPECT_TRUE(run.lookup);
    EXPECT_EQ(run.lookups, c.lookups);
  }
}

// A condition on the inner table is served by reading it once through the condition.
TEST_F(JoinLookupTest, InnerTableWithConditionsIsReadOnce) {
  const Run_ run =
      Join("SELECT d.id, e.id FROM dept d JOIN emp e ON e.dept = d.id WHERE e.grade = 1");
  EXPECT_EQ(run.rows, Expected(1, 6, 1, false));
  EXPECT_FALSE(run.lookup);
  EXPECT_EQ(run.innerExamined, kEmployees);
}

TEST_F(JoinLookupTest, JoinColumnsWithoutAnIndexReadTheInnerTableWhole) {
  // grade alone is no leading column of the index; the condition on emp makes its cursor
  // test every record it reads.
  const Run_ run =
      Join("SELECT d.id, e.id FROM dept d JOIN emp e ON e.grade = d.id WHERE e.id > 0");
  Rows expected;
  for (int d = 1; d <= kDepartments; ++d)
    for (const Emp& e : staff_)
      if (e.grade == d) expected.push_back({std::to_string(d), std::to_string(e.id)});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(run.rows, expected);
  EXPECT_FALSE(run.lookup);
  EXPECT_EQ(run.lookups, 0);
  EXPECT_EQ(run.innerExamined, kEmployees);
}

}  // namespace
}  // namespace estampo::testing
