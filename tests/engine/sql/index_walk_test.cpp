// A SELECT's WHERE, parameters included, reaches the index choice of the table's cursor: the
// settings store's five-condition lookup walks the (Section, Cle) entries of its key, bounds and
// BETWEEN walk a range, IS NULL walks the NULL keys. Each query runs on two tables filled alike by
// INSERT statements in one transaction, one indexed and one not: both answer the same rows, and
// the records examined show which one walked an index.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "component_fixture.h"
#include "engine/sql/local_cursor.h"
#include "engine/sql/query_component.h"
#include "engine/sql/statement_executor.h"

namespace estampo::testing {
namespace {

constexpr int kRows = 300;

// Row i: section "S" + i / 30, key "C" + i % 10, at the global level (Agence and Utilisateur
// NULL), the agency level (LYON) or the user level (LYON, marc) as (i / 10) % 3 says: each
// (Section, Cle) has one row per level. Numero is i.
struct Row {
  std::string agence, utilisateur, section, cle;
  int numero;
};

Row RowOf(int i) {
  const int level = (i / 10) % 3;
  return {level == 0 ? "" : "LYON", level == 2 ? "marc" : "", "S" + std::to_string(i / 30),
          "C" + std::to_string(i % 10), i};
}

TABSVariant Text(const std::string& text) {
  TABSVariant value;
  value.SetAsString(text);
  return value;
}
TABSVariant Int(int number) {
  TABSVariant value;
  value.SetAsInteger(number);
  return value;
}
TABSVariant Float(double number) {
  TABSVariant value;
  value.SetAsDouble(number);
  return value;
}

class IndexWalkTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    InstallStatementExecutor();
    const std::string columns =
        " (Agence VARCHAR(20), Utilisateur VARCHAR(20), Section VARCHAR(40), Cle VARCHAR(40), "
        "ValeurType VARCHAR(10), ValeurChaine VARCHAR(255), Numero INTEGER";
    Run("CREATE TABLE Indexed" + columns +
        ", INDEX IxSectionCle (Section, Cle), INDEX IxNumero (Numero), "
        "INDEX IxLevel (Agence, Utilisateur))");
    Run("CREATE TABLE Plain" + columns + ")");
    database_->StartTransaction();
    for (const char* table : {"Indexed", "Plain"}) {
      for (int i = 0; i < kRows; ++i) {
        const Row row = RowOf(i);
        auto query = Query("INSERT INTO " + std::string(table) +
                           " (Agence, Utilisateur, Section, Cle, ValeurType, ValeurChaine, Numero) "
                           "VALUES (:Agence, :Utilisateur, :Section, :Cle, 'STRING', :Valeur, :N)");
        query->ParamByName("Agence").SetAsString(row.agence);
        query->ParamByName("Utilisateur").SetAsString(row.utilisateur);
        query->ParamByName("Section").SetAsString(row.section);
        query->ParamByName("Cle").SetAsString(row.cle);
        query->ParamByName("Valeur").SetAsString("v" + std::to_string(i));
        query->ParamByName("N").SetAsInteger(i);
        query->ExecSQL();
      }
    }
    database_->Commit();
  }
  void TearDown() override {
    SetQueryExecutor(nullptr);
    ComponentTest::TearDown();
  }

  std::unique_ptr<TABSQuery> Query(const std::string& sql) {
    auto query = std::make_unique<TABSQuery>();
    query->DatabaseName = "Parametres";
    query->SetSQL({sql});
    return query;
  }
  void Run(const std::string& sql) { Query(sql)->ExecSQL(); }
};

TEST_F(IndexWalkTest, InsertStatementsOfOneTransactionKeepTheRecordCount) {
  // Each statement opens and closes the table: the count it leaves must survive the next open.
  for (const char* table : {"Indexed", "Plain"}) {
    TABSTable component;
    component.DatabaseName = "Parametres";
    component.TableName = table;
    component.Open();
    EXPECT_EQ(component.RecordCount(), kRows) << table;
  }
}

TEST_F(IndexWalkTest, WhereWithParametersWalksTheChosenIndex) {
  struct Case {
    const char* name;
    const char* where;
    std::vector<std::pair<const char*, TABSVariant>> params;
    bool (*matches)(const Row&);
    std::int64_t examined;  // on the indexed table
  };
  const Case cases[] = {
      {"settings lookup, global level",
       "`Agence` = :Agence AND `Utilisateur` = :Utilisateur AND `Section` = :Section AND "
       "`Cle` = :Cle AND `ValeurType` = :ValeurType",
       {{"Agence", Text("")},
        {"Utilisateur", Text("")},
        {"Section", Text("S3")},
        {"Cle", Text("C4")},
        {"ValeurType", Text("STRING")}},
       [](const Row& r) { return r.agence.empty() && r.section == "S3" && r.cle == "C4"; },
       3},
      {"settings lookup, user level",
       "`Agence` = :Agence AND `Utilisateur` = :Utilisateur AND `Section` = :Section AND "
       "`Cle` = :Cle AND `ValeurType` = :ValeurType",
       {{"Agence", Text("LYON")},
        {"Utilisateur", Text("marc")},
        {"Section", Text("S7")},
        {"Cle", Text("C0")},
        {"ValeurType", Text("STRING")}},
       [](const Row& r) { return r.utilisateur == "marc" && r.section == "S7" && r.cle == "C0"; },
       3},
      {"no such key",
       "`Section` = :Section AND Cle = :Cle",
       {{"Section", Text("S3")}, {"Cle", Text("C44")}},
       [](const Row&) { return false; },
       0},
      {"lower than",
       "Numero < :N",
       {{"N", Int(15)}},
       [](const Row& r) { return r.numero < 15; },
       15},
      {"at most", "Numero <= :N", {{"N", Int(5)}}, [](const Row& r) { return r.numero <= 5; }, 6},
      {"greater than",
       "Numero > :N",
       {{"N", Int(290)}},
       [](const Row& r) { return r.numero > 290; },
       9},
      {"at least",
       ":N <= Numero",
       {{"N", Int(295)}},
       [](const Row& r) { return r.numero >= 295; },
       5},
      {"two bounds",
       "Numero > :A AND Numero <= :B AND Cle <> 'C3'",
       {{"A", Int(100)}, {"B", Int(110)}},
       [](const Row& r) { return r.numero > 100 && r.numero <= 110 && r.cle != "C3"; },
       10},
      {"between",
       "Numero BETWEEN :A AND :B",
       {{"A", Int(20)}, {"B", Int(39)}},
       [](const Row& r) { return r.numero >= 20 && r.numero <= 39; },
       20},
      // Keys keep the first 20 characters of a text: a bound cannot compare them.
      {"text range on cut keys",
       "`Section` >= :A AND `Section` < :B",
       {{"A", Text("S2")}, {"B", Text("S4")}},
       [](const Row& r) { return r.section == "S2" || r.section == "S3"; },
       kRows},
      {"is null",
       "Agence IS NULL AND Utilisateur = :U",
       {{"U", Text("")}},
       [](const Row& r) { return r.agence.empty(); },
       100},
      // The whole table: walking every record costs less.
      {"whole range", "Numero >= :N", {{"N", Int(0)}}, [](const Row&) { return true; }, kRows},
      // Not an integer: the bound cannot be a key of the column.
      {"bound the column cannot hold",
       "Numero < :N",
       {{"N", Float(10.5)}},
       [](const Row& r) { return r.numero <= 10; },
       kRows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> expected;
    for (int i = 0; i < kRows; ++i)
      if (c.matches(RowOf(i))) expected.push_back(i);
    for (const char* table : {"Indexed", "Plain"}) {
      SCOPED_TRACE(table);
      auto query = Query("SELECT * FROM " + std::string(table) + " WHERE " + c.where);
      for (const auto& [name, value] : c.params) query->ParamByName(name).SetValue(value);
      // A live result reads through the table's own cursor, whose counter shows the work.
      query->RequestLive = true;
      query->Open();
      auto& cursor = dynamic_cast<TABSLocalCursor&>(query->Cursor());
      const std::int64_t before = cursor.RecordsExamined();
      // The count fills the view from the index entries walked, or from every record.
      EXPECT_EQ(query->RecordCount(), static_cast<std::int64_t>(expected.size()));
      const std::int64_t examined = cursor.RecordsExamined() - before;
      EXPECT_EQ(examined, std::string(table) == "Plain" ? kRows : c.examined);
      std::vector<int> numbers;
      for (query->First(); !query->Eof(); query->Next())
        numbers.push_back(query->FieldByName("Numero").AsInteger());
      std::sort(numbers.begin(), numbers.end());
      EXPECT_EQ(numbers, expected);
      query->Close();
    }
  }
}

}  // namespace
}  // namespace estampo::testing
