/*
 * Tests the query component: ParseSQLParamNames on raw text, TParams::ToSQLParams conversion, and
 * TABSQuery's parameter list, Prepare, ExecSQL and Open. The TABSQuery tests run against
 * RecordingExecutor, which QueryTest installs with SetQueryExecutor before each test and removes
 * afterwards. Every statement the query runs therefore passes through Execute. There a test can
 * count the calls, see the Agence value bound at that moment, and choose whether a cursor comes
 * back.
 */
#include "engine/sql/component_fixture.h"
#include "engine/sql/dataset_params.h"
#include "engine/sql/local_cursor.h"
#include "engine/sql/query_component.h"
#include "engine/sql/query_executor.h"

namespace estampo::testing {
namespace {

// Only a colon outside quotes starts a name. ':inside', the doubled quote in 'it''s :not' and
// '12:30' stay inside their strings, while a backquoted identifier does not hide the :Agence after
// it. A double colon as in ::text, a colon before a space and a colon at the end give no name.
TEST(SQLParamNames, ColonNamesOutsideQuotes) {
  struct Case {
    const char* sql;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"SELECT * FROM T WHERE `Agence` = :Agence AND Cle = :Cle", {"Agence", "Cle"}},
      {"WHERE a = ':inside' AND b = \":\" AND c = :after", {"after"}},
      {"SET t = '12:30', u = :p_1, v=:p2", {"p_1", "p2"}},
      {"CAST(x AS INTEGER)::text, : alone, :", {}},
      {"'it''s :not' :yes", {"yes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Names come back in the order they appear in the text, e.g. Agence before Cle.
    EXPECT_EQ(ParseSQLParamNames(c.sql), c.names);
  }
}

// Each parameter maps to a base type from how its value was set. An empty string becomes a NULL
// varchar and a memo a varchar. A parameter given only a DataType keeps that type but stays NULL,
// and one never set is bftUnknown and NULL.
TEST(SQLParams, ConversionFollowsTheParameterType) {
  TParams params;
  params.CreateParam("text").SetAsString("Agence");
  params.CreateParam("empty").SetAsString("");
  params.CreateParam("number").SetAsInteger(7);
  params.CreateParam("memo").SetAsMemo("a%b");
  params.CreateParam("blob").SetAsBlob(std::string("\0\1", 2));
  TParam& typedNull = params.CreateParam("typedNull");
  typedNull.DataType = ftInteger;
  params.CreateParam("untyped");

  TABSSQLParams converted;
  params.ToSQLParams(converted);
  ASSERT_EQ(converted.GetCount(), 7);
  struct Expect {
    const char* name;
    TABSBaseFieldType type;
    bool isNull;
  };
  const Expect expected[] = {
      {"text", bftVarchar, false},       {"empty", bftVarchar, true},
      {"number", bftSignedInt32, false}, {"memo", bftVarchar, false},
      {"blob", bftBlob, false},          {"typedNull", bftSignedInt32, true},
      {"untyped", bftUnknown, true},
  };
  // Converted parameters keep creation order, so index i lines up with expected[i].
  for (int i = 0; i < 7; ++i) {
    const Expect& e = expected[i];
    SCOPED_TRACE(e.name);
    const TABSSQLParam& p = *converted.GetValue(i);
    EXPECT_EQ(p.Name, e.name);
    EXPECT_EQ(p.DataType(), e.type);
    EXPECT_EQ(p.GetIsNull(), e.isNull);
  }
  EXPECT_EQ(converted.GetParamByName("memo")->GetAsString(), "a%b");
  // The length-taking std::string constructor keeps the embedded zero byte, so the blob is checked
  // as two bytes.
  EXPECT_EQ(converted.GetParamByName("blob")->GetAsBytes(), std::string("\0\1", 2));
}

// Records what the query hands over and plays the statement executor.
class RecordingExecutor : public TABSQueryExecutor {
 public:
  // Each call stands for one statement. It counts the call and records Agence as bound when it
  // runs ("<null>" if absent or NULL). It optionally returns a cursor on Parametres and reports
  // rowsPerCommand rows.
  std::int64_t Execute(TABSQuery& query, TABSDatabase& database, TABSSQLCommand&,
                       std::unique_ptr<TABSCursor>& result) override {
    ++commands;
    const TABSSQLParam* agence = query.StmtHandle()->SQLParams().GetParamByName("Agence");
    seenAgence = agence && !agence->GetIsNull() ? agence->GetAsString() : "<null>";
    if (yieldRows) result = std::make_unique<TABSLocalCursor>(database, "Parametres", false, true);
    return rowsPerCommand;
  }
  int commands = 0;
  std::string seenAgence;
  bool yieldRows = false;
  std::int64_t rowsPerCommand = 2;
};

class QueryTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    SetQueryExecutor(&executor_);
    query_.DatabaseName = "Parametres";
  }
  // The query is closed while the executor is still installed. The executor is then uninstalled
  // before the fixture is destroyed, so the installed pointer never outlives executor_.
  void TearDown() override {
    query_.Close();
    SetQueryExecutor(nullptr);
    ComponentTest::TearDown();
  }

  RecordingExecutor executor_;
  TABSQuery query_;
};

// Names are looked up ignoring case ("agence" finds Agence). After SetSQL a surviving name keeps
// its value but takes the new spelling and position: AGENCE is second because :Cle comes first in
// the new text.
TEST_F(QueryTest, ChangingTheTextKeepsTheValuesOfSurvivingParameters) {
  query_.AddSQL("SELECT * FROM Parametres");
  query_.AddSQL("WHERE Agence = :Agence AND Cle = :Cle");
  ASSERT_EQ(query_.ParamCount(), 2);
  query_.ParamByName("agence").SetAsString("A");
  query_.ParamByName("Cle").SetAsString("Logo");
  query_.Prepare();
  query_.SetSQL({"UPDATE Parametres SET Cle = :Cle", "WHERE Agence = :AGENCE"});
  EXPECT_FALSE(query_.Prepared());
  EXPECT_EQ(query_.ParamByName("Agence").AsString(), "A");
  EXPECT_EQ(query_.ParamByName("Cle").AsString(), "Logo");
  EXPECT_EQ(query_.Params.Items(1).Name, "AGENCE");
  EXPECT_EQ(MessageOf([&] { query_.ParamByName("Section"); }), "Parameter 'Section' not found");
}

// Empty text, unparsable text and an already open query each fail with their own native error.
TEST_F(QueryTest, PrepareChecksTheText) {
  EXPECT_EQ(NativeErrorOf([&] { query_.Prepare(); }), 20034);
  query_.SetSQL({"X"});
  EXPECT_EQ(NativeErrorOf([&] { query_.Prepare(); }), 30142);
  query_.SetSQL({"SELECT * FROM Parametres"});
  executor_.yieldRows = true;
  query_.Open();
  EXPECT_EQ(NativeErrorOf([&] { query_.Prepare(); }), 30141);
  EXPECT_EQ(NativeErrorOf([&] { query_.ExecSQL(); }), 30141);
}

// -1 means nothing has run yet. The two statements give two Execute calls of 2 rows each, so
// RowsAffected sums to 4, and UnPrepare keeps that count.
TEST_F(QueryTest, ExecSQLRunsEveryStatementAndCountsTheRows) {
  EXPECT_EQ(query_.RowsAffected(), -1);
  query_.SetSQL({"UPDATE Parametres SET Cle = 'x' WHERE Agence = :Agence;",
                 "DELETE FROM Parametres WHERE Agence = :Agence"});
  query_.ParamByName("Agence").SetAsString("A");
  query_.ExecSQL();
  EXPECT_EQ(executor_.commands, 2);
  EXPECT_EQ(executor_.seenAgence, "A");
  EXPECT_EQ(query_.RowsAffected(), 4);
  query_.UnPrepare();
  EXPECT_EQ(query_.RowsAffected(), 4);
  EXPECT_FALSE(query_.Active());
}

TEST_F(QueryTest, OpenReadsTheResultOfTheLastStatement) {
  {
    // The table goes out of scope, with its added row, before the query runs.
    auto table = OpenTable();
    Add(*table, {"A", "Logo", 1});
  }
  query_.SetSQL({"SELECT * FROM Parametres WHERE Agence = :Agence"});
  query_.ParamByName("Agence").SetAsString("A");
  // With no cursor from the executor, Open fails with 20001 and leaves the query inactive. With
  // one, the row reads back but the result refuses editing.
  EXPECT_EQ(NativeErrorOf([&] { query_.Open(); }), 20001);
  EXPECT_FALSE(query_.Active());

  executor_.yieldRows = true;
  query_.Open();
  EXPECT_EQ(query_.FieldByName("Cle").AsString(), "Logo");
  EXPECT_EQ(MessageOf([&] { query_.Edit(); }), "Dataset is in read only mode");
  // A different text closes the query.
  query_.SetSQL({"SELECT * FROM Parametres"});
  EXPECT_FALSE(query_.Active());
}

TEST_F(QueryTest, NothingRunsWithoutAnExecutor) {
  // Without an executor the statement fails with a message, and RowsAffected stays at its initial
  // -1.
  SetQueryExecutor(nullptr);
  query_.SetSQL({"DELETE FROM Parametres"});
  EXPECT_EQ(MessageOf([&] { query_.ExecSQL(); }), "No statement executor installed");
  EXPECT_EQ(query_.RowsAffected(), -1);
}

}  // namespace
}  // namespace estampo::testing
