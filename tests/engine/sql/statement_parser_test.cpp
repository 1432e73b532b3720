/*
 * Checks how statement text becomes commands: the lexer splits a script into commands,
 * ParseSQLCommand builds each one, and test::CommandText prints it for comparison with an expected
 * string. Parameterised suites pair SQL with that printed text or, run through TABSSQLProcessor,
 * with the native error code and message prefix it must raise. Separate tests look at DELETE and
 * UPDATE, which carry their table and WHERE over into a SELECT, and at the processor's order of
 * work: parameters are resolved and their values copied when OpenQuery tokenizes the whole script,
 * then each command is parsed and handed to the executor before the next is parsed.
 */
#include <gtest/gtest.h>

#include <string>

#include "command_text.h"
#include "engine/base/abs_exception.h"
#include "engine/sql/sql_processor.h"

namespace estampo {
namespace {

using test::CommandText;

// Parses the first command of `sql`.
std::unique_ptr<TABSSQLCommand> Parse(TABSLexer& lexer) {
  // EXPECT rather than ASSERT, so the parse still runs when the lexer finds no command.
  EXPECT_TRUE(lexer.GetNextCommand());
  return ParseSQLCommand(lexer, nullptr);
}

// params defaults to null, which the parameterized cases use since none of their statements has a
// :name placeholder.
std::string ParseToText(const std::string& sql, const TABSSQLParams* params = nullptr) {
  TABSLexer lexer(sql, params, false);
  // The parsed command is owned by the unique_ptr and freed once its text is taken.
  return CommandText(*Parse(lexer));
}

struct ParseCase {
  const char* sql;
  const char* expected;
};

// Lets gtest print a failing case as its SQL text instead of the bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.sql; }

class StatementParse : public ::testing::TestWithParam<ParseCase> {};

// Only the first command of each SQL text is parsed and printed.
TEST_P(StatementParse, BuildsTheCommand) {
  EXPECT_EQ(ParseToText(GetParam().sql), GetParam().expected);
}

// SELECT prints in braces; query expressions print in parentheses with the operator between
// blocks. In the duplicate-column case the third column a would take a_1, but that name is already
// a column, so it gets a_2; an explicit alias such as b is kept while the field is still marked
// [dup]. In the alias case, k in WHERE prints as FIELD(a) and n in HAVING as COUNTALL(), while
// ORDER BY keeps k.
INSTANTIATE_TEST_SUITE_P(
    Select, StatementParse,
    ::testing::Values(
        ParseCase{"SELECT * FROM parametres WHERE Cle = 'Logo'",
                  "{SELECT * FROM parametres WHERE EQ[2vl](FIELD(Cle),CONST(bftVarchar:Logo))}"},
        // A repeated column gets the first free alias of the form name_n.
        ParseCase{"SELECT a, a FROM t", "{SELECT a, FIELD(a)[dup] AS a_1 FROM t}"},
        ParseCase{"SELECT a, a_1, a, a AS b FROM t",
                  "{SELECT a, a_1, FIELD(a)[dup] AS a_2, FIELD(a)[dup] AS b FROM t}"},
        ParseCase{"SELECT DISTINCT TOP 10, 5 t.a x, u.* FROM t, MEMORY db.u AS v PASSWORD 'pw'",
                  "{SELECT DISTINCT TOP 10,5 t.a AS x, u.* FROM t, MEMORY db.u v PASSWORD pw}"},
        ParseCase{"SELECT ALL a+1 AS [s p], 'x' \"q\" FROM t",
                  "{SELECT ADD(FIELD(a),CONST(bftSignedInt32:1)) AS s p, "
                  "CONST(bftVarchar:x) AS q FROM t}"},
        ParseCase{"SELECT * INTO MEMORY IMMEDIATE db.r FROM t",
                  "{SELECT * INTO MEMORY IMMEDIATE db.r FROM t}"},
        // Joins build a left-deep tree.
        ParseCase{"SELECT * FROM a JOIN b ON a.x = b.x LEFT OUTER JOIN c USING (x, y) "
                  "CROSS JOIN d NATURAL FULL JOIN e",
                  "{SELECT * FROM JOIN[natural full](JOIN[cross](JOIN[left](JOIN[inner](a,b,ON "
                  "EQ(FIELD(a.x),FIELD(b.x))),c,USING x y),d),e)}"},
        ParseCase{"SELECT * FROM (SELECT a FROM t) s, (t2) u", "{SELECT * FROM (SELECT) s, t2 u}"},
        // Aliases in WHERE and HAVING stand for what they name; GROUP BY and ORDER BY.
        ParseCase{
            "SELECT a AS k, COUNT(*) n FROM t WHERE k > 1 GROUP BY a, t.b "
            "HAVING n >= 2 ORDER BY k DESC, t.b ASC, 2",
            "{SELECT a AS k, COUNTALL() AS n FROM t WHERE GT(FIELD(a),CONST(bftSignedInt32:1)) "
            "GROUP BY a t.b HAVING GE(COUNTALL(),CONST(bftSignedInt32:2)) "
            "ORDER BY k DESC, t.b, 2}"},
        // Query expressions: INTERSECT binds tighter; ORDER BY of the last block moves up.
        ParseCase{"SELECT a FROM t UNION ALL SELECT a FROM u INTERSECT SELECT a FROM v ORDER BY a",
                  "({SELECT a FROM t} UNION ALL ({SELECT a FROM u} INTERSECT {SELECT a FROM v})) "
                  "ORDER BY a"},
        ParseCase{"(SELECT a FROM t MINUS CORRESPONDING BY (a, b) SELECT a FROM u) "
                  "EXCEPT CORRESPONDING SELECT a FROM w",
                  "(({SELECT a FROM t} EXCEPT CORRESPONDING a b {SELECT a FROM u}) EXCEPT "
                  "CORRESPONDING {SELECT a FROM w})"},
        ParseCase{"SELECT a FROM t ORDER BY a", "{SELECT a FROM t ORDER BY a}"}));

// INSERT prints each row as its own VALUES(...) group and NULL as a bftSignedInt32 constant.
// UPDATE drops the x. qualifier from its assignment target, while the table alias moves into the
// SELECT after " | ". Words after START TRANSACTION and ROLLBACK are dropped, and COMMIT WORK
// FLUSH loses WORK but keeps FLUSH.
INSTANTIATE_TEST_SUITE_P(
    Modify, StatementParse,
    ::testing::Values(
        ParseCase{"INSERT INTO t (a, `Section`, [c]) VALUES (1, 'x', NULL), (2, 'y', 3)",
                  "INSERT t (a,Section,c) VALUES(CONST(bftSignedInt32:1),CONST(bftVarchar:x),"
                  "CONST(bftSignedInt32:NULL)) VALUES(CONST(bftSignedInt32:2),CONST(bftVarchar:y),"
                  "CONST(bftSignedInt32:3))"},
        ParseCase{"INSERT INTO MEMORY db.t PASSWORD 'p' SELECT * FROM u",
                  "INSERT MEMORY db.t PASSWORD p {SELECT * FROM u}"},
        ParseCase{"INSERT INTO t (a) (SELECT b FROM u)", "INSERT t (a) {SELECT b FROM u}"},
        ParseCase{"UPDATE t x SET x.a = a + 1, b = 'z' WHERE c = 2",
                  "UPDATE t SET a=ADD(FIELD(a),CONST(bftSignedInt32:1)) b=CONST(bftVarchar:z) | "
                  "{SELECT * FROM t x WHERE EQ(FIELD(c),CONST(bftSignedInt32:2))}"},
        ParseCase{"UPDATE t SET (a, b) = (SELECT c, d FROM u)",
                  "UPDATE t SET (a;b;)={SELECT c, d FROM u} | {SELECT * FROM t}"},
        ParseCase{"DELETE FROM t WHERE a IS NULL",
                  "DELETE | SELECT * FROM t WHERE ISNULL(FIELD(a))"},
        ParseCase{"START TRANSACTION whatever", "START TRANSACTION"},
        ParseCase{"COMMIT WORK FLUSH", "COMMIT FLUSH"}, ParseCase{"COMMIT", "COMMIT"},
        ParseCase{"ROLLBACK anything", "ROLLBACK"}));

// One failing statement: its SQL, the expected native error code and the start of the message.
struct ErrorCase {
  const char* sql;
  int code;
  const char* message;  // without the native error suffix
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.sql; }

class StatementError : public ::testing::TestWithParam<ErrorCase> {};

// The error may come from PrepareStatement or from OpenQuery; reaching FAIL means neither threw.
// Only the text before " - Native error: " is compared, and when that marker is absent find
// returns npos and substr keeps the whole message.
TEST_P(StatementError, RaisesWithCodeAndPosition) {
  try {
    TABSSQLProcessor processor;
    processor.PrepareStatement(GetParam().sql);
    processor.OpenQuery();
    FAIL() << "no error";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), GetParam().code);
    std::string message = std::string(e.what());
    EXPECT_EQ(message.substr(0, message.find(" - Native error: ")), GetParam().message);
  }
}

// Errors raised at or right after the first keyword. Columns count from 1: in "SELECT a FROM t
// garbage more", garbage is taken as the table alias, so 'more' at column 25 is where the command
// should have ended. An empty text and one holding only a semicolon and a comment both count as
// blank.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, StatementError,
    ::testing::Values(
        ErrorCase{"", 30145, "Blank SQL command"},
        ErrorCase{" ; -- nothing", 30145, "Blank SQL command"},
        ErrorCase{"VIEW x", 30153, "SQL token expected, but 'VIEW' found at line 1, column 1"},
        ErrorCase{"foo bar", 30154, "SQL token expected, but 'foo' found at line 1, column 1"},
        ErrorCase{"CREATE VIEW v", 30147,
                  "Object type keyword expected, but 'VIEW' found at line 1, column 8"},
        ErrorCase{"CREATE", 30148, "Unexpected end of SQL command found at line 1, column 1"},
        ErrorCase{"DROP x", 30149,
                  "Object type keyword expected, but 'x' found at line 1, column 6"},
        ErrorCase{"ALTER INDEX", 30151,
                  "Object type keyword expected, but 'INDEX' found at line 1, column 7"},
        ErrorCase{"RENAME", 30353, "Unexpected end of SQL command found at line 1, column 1"},
        ErrorCase{"SELECT a FROM t garbage more", 20260,
                  "End of SQL command expected, but 'more' found at line 1, column 25"},
        ErrorCase{"SELECT a FROM t)", 30060, "Unexpected symbol ')' found at line 1, column 16"}));

// Errors from the select parser, each with its own code. In "SELECT a b c FROM t", b is read as an
// alias without AS, so c at column 12 is reported where FROM was expected. GROUP BY accepts only
// field names: a + 1 is reported by its first token, followed by "...", at column 26 where the
// expression starts.
INSTANTIATE_TEST_SUITE_P(
    Select, StatementError,
    ::testing::Values(
        ErrorCase{"SELECT", 30155, "Blank SQL command"},
        ErrorCase{"SELECT TOP x a FROM t", 30158,
                  "Integer expected, but 'x' found at line 1, column 12"},
        ErrorCase{"SELECT TOP 1, 'a' a FROM t", 30159,
                  "Integer expected, but 'a' found at line 1, column 15"},
        ErrorCase{"SELECT FROM t", 30164,
                  "Field list expected, but 'FROM' found at line 1, column 8"},
        ErrorCase{"SELECT a, FROM t", 30163,
                  "Field name expected, but 'FROM' found at line 1, column 11"},
        ErrorCase{"SELECT , a FROM t", 30160,
                  "Expression expected, but ',' found at line 1, column 8"},
        ErrorCase{"SELECT a AS = FROM t", 30162,
                  "Field pseudonym expected, but '=' found at line 1, column 13"},
        ErrorCase{"SELECT a INTO ( FROM t)", 30165,
                  "Table name expected, but '(' found at line 1, column 15"},
        // ")(" balances, so the lexer lets it through to the parser.
        ErrorCase{"SELECT a INTO d.) FROM (t", 30166,
                  "Table name expected, but ')' found at line 1, column 17"},
        ErrorCase{"SELECT a b c FROM t", 30184,
                  "Token 'FROM' expected, but 'c' found at line 1, column 12"},
        ErrorCase{"SELECT a", 30161, "Unexpected end of SQL command found at line 1, column 8"},
        ErrorCase{"SELECT * FROM ,", 30180,
                  "Table name expected, but ',' found at line 1, column 15"},
        ErrorCase{"SELECT * FROM db.=", 30181,
                  "Table name expected, but '=' found at line 1, column 18"},
        ErrorCase{"SELECT * FROM t, =", 30182,
                  "Table name expected, but '=' found at line 1, column 18"},
        ErrorCase{"SELECT * FROM t JOIN , u", 30183,
                  "Table name expected, but ',' found at line 1, column 22"},
        ErrorCase{"SELECT * FROM t PASSWORD x", 30178,
                  "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at "
                  "line 1, column 26"},
        ErrorCase{"SELECT * FROM t CROSS u", 30168,
                  "Unexpected token 'u' found at line 1, column 23"},
        ErrorCase{"SELECT * FROM t LEFT u", 30171,
                  "Unexpected token 'u' found at line 1, column 22"},
        ErrorCase{"SELECT * FROM t LEFT OUTER u", 30174,
                  "Unexpected token 'u' found at line 1, column 28"},
        ErrorCase{"SELECT * FROM t INNER WHERE", 30175,
                  "Token 'JOIN' expected, but 'WHERE' found at line 1, column 23"},
        ErrorCase{"SELECT * FROM t JOIN u USING a", 30167,
                  "Token '(' expected, but 'a' found at line 1, column 30"},
        ErrorCase{"SELECT * FROM t GROUP a", 30185,
                  "Token 'BY' expected, but 'a' found at line 1, column 23"},
        ErrorCase{"SELECT * FROM t GROUP BY a + 1", 10411,
                  "Field name expected, but expression 'a...' found at line 1, column 26"},
        ErrorCase{"SELECT * FROM t GROUP BY a, UPPER(b)", 10412,
                  "Field name expected, but expression 'UPPER...' found at line 1, column 29"},
        ErrorCase{"SELECT * FROM t ORDER a", 30188,
                  "Token 'BY' expected, but 'a' found at line 1, column 23"},
        ErrorCase{"SELECT * FROM t ORDER BY (a)", 30190,
                  "Sort specification expected, but '(' found at line 1, column 26"},
        ErrorCase{"SELECT * FROM t ORDER BY a, =", 30191,
                  "Sort specification expected, but '=' found at line 1, column 29"},
        ErrorCase{"SELECT * FROM t ORDER BY t.(x)", 30187,
                  "Field name expected, but '(' found at line 1, column 28"},
        ErrorCase{"SELECT * FROM t WHERE", 30118,
                  "Unexpected end of SQL command found at line 1, column 17"},
        ErrorCase{"SELECT * FROM t WHERE FROM", 30066,
                  "Boolean expression expected, but 'FROM' found at line 1, column 23"},
        ErrorCase{"SELECT a FROM t UNION x", 30194,
                  "Token 'SELECT' expected, but 'x' found at line 1, column 23"},
        ErrorCase{"SELECT a FROM t UNION CORRESPONDING BY a SELECT a FROM u", 30193,
                  "Token '(' expected, but 'a' found at line 1, column 40"},
        ErrorCase{"SELECT a INTO r FROM t UNION SELECT a FROM u", 20272,
                  "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM "
                  "(select ... union select ...) instead"}));

// INSERT and UPDATE errors. Column counts are checked for every VALUES row: in "INSERT INTO t (a)
// VALUES (1), (2, 3)" one name meets two values in the second row, reported at its "(" in column
// 31; without a column list, the first row's two values set the count the later row fails to
// match. DELETE without FROM shares code 30184 with the SELECT case whose FROM is missing.
INSTANTIATE_TEST_SUITE_P(
    Modify, StatementError,
    ::testing::Values(
        ErrorCase{"INSERT", 30204, "Blank SQL command"},
        ErrorCase{"INSERT t VALUES (1)", 30206,
                  "Token 'INTO' expected, but 't' found at line 1, column 8"},
        ErrorCase{"INSERT INTO , VALUES (1)", 30207,
                  "Table name expected, but ',' found at line 1, column 13"},
        ErrorCase{"INSERT INTO t PASSWORD 3 VALUES (1)", 30210,
                  "Quoted password expected (for PASSWORD \"passwordData\"), but '3' found at "
                  "line 1, column 24"},
        ErrorCase{"INSERT INTO t (a, 1) VALUES (1, 2)", 2156,
                  "Field name expected, but '1' found at line 1, column 19"},
        ErrorCase{"INSERT INTO t (a b) VALUES (1)", 30212,
                  "')' or ',' symbol expected, but 'b' found at line 1, column 18"},
        ErrorCase{"INSERT INTO t VALUES 1", 30214,
                  "'(' symbol expected, but '1' found at line 1, column 22"},
        ErrorCase{"INSERT INTO t VALUES (1, FROM)", 30357,
                  "Error parsing parameter 'FROM' at line 1, column 26"},
        ErrorCase{"INSERT INTO t (a, b) VALUES (1)", 20259,
                  "Number of field names does not equal the number of field values: 2 <> 1. "
                  "Found at line 1, column 29"},
        // Every row is checked, not only the first.
        ErrorCase{"INSERT INTO t (a) VALUES (1), (2, 3)", 20259,
                  "Number of field names does not equal the number of field values: 1 <> 2. "
                  "Found at line 1, column 31"},
        ErrorCase{"INSERT INTO t VALUES (1, 2), (3)", 20259,
                  "Number of field names does not equal the number of field values: 2 <> 1. "
                  "Found at line 1, column 30"},
        ErrorCase{"INSERT INTO t", 30213,
                  "Unexpected end of SQL command found at line 1, column 13"},
        ErrorCase{"UPDATE", 30216, "Blank SQL command"},
        ErrorCase{"UPDATE t a = 1", 30220,
                  "Token 'SET' expected, but '=' found at line 1, column 12"},
        ErrorCase{"UPDATE t SET a 1", 30221,
                  "Token '=' expected, but '1' found at line 1, column 16"},
        ErrorCase{"UPDATE t SET a = 1 b = 2", 30222,
                  "Token ',' expected, but 'b' found at line 1, column 20"},
        ErrorCase{"UPDATE t SET a = 1,", 30223,
                  "Unexpected end of SQL command found at line 1, column 19"},
        ErrorCase{"UPDATE t SET (a b) = (SELECT c FROM u)", 30494,
                  "Token ')' expected, but 'b' found at line 1, column 17"},
        ErrorCase{"UPDATE t SET (a) (SELECT c FROM u)", 30495,
                  "Token '=' expected, but '(' found at line 1, column 18"},
        ErrorCase{"DELETE t WHERE a = 1", 30184,
                  "Token 'FROM' expected, but 't' found at line 1, column 8"},
        ErrorCase{"START", 30457, "Blank SQL command"},
        ErrorCase{"START WORK", 30460,
                  "Token 'TRANSACTION' expected, but 'WORK' found at line 1, column 7"}));

TEST(StatementParse, DeleteRewritesItsTokensIntoASelect) {
  // The third lexer argument is true here, unlike the rest of this file; after parsing, the
  // command's tokens read "select * from t where a = 1", eight tokens, with DELETE FROM replaced
  // by select * from.
  TABSLexer lexer("DELETE FROM t WHERE a = 1", nullptr, true);
  auto command = Parse(lexer);
  const auto& tokens = lexer.Command(0).Tokens;
  ASSERT_EQ(tokens.size(), 8u);
  EXPECT_EQ(tokens[0].Text, "select");
  // The inserted select is lowercase text yet is still flagged as the SELECT reserved word.
  EXPECT_TRUE(IsReservedWord(tokens[0], rwSELECT));
  EXPECT_EQ(tokens[1].Text, "*");
  EXPECT_TRUE(IsReservedWord(tokens[2], rwFROM));
}

TEST(StatementParse, UpdateCarriesItsWhereAndParametersToTheSelect) {
  TABSSQLParams params;
  TABSSQLParam* p = params.AddCreated();
  p->Name = "k";
  p->SetAsString("Logo");
  // The UPDATE's table clause, with MEMORY, the db. prefix, alias x and PASSWORD, and its WHERE go
  // into a separate select lexer and command.
  TABSLexer lexer("UPDATE MEMORY db.t AS x PASSWORD 'pw' SET a = 1 WHERE b = :k", &params, false);
  auto command = Parse(lexer);
  auto& update = dynamic_cast<TABSSQLUpdate&>(*command);
  // Test(true, false) is called twice and only the part from "SQL: " onward is compared; the token
  // text shows the parameter as plain k and the password unquoted, while the parsed SELECT binds k
  // to Logo.
  EXPECT_EQ(update.SelectLexer->Test(true, false)
                .substr(update.SelectLexer->Test(true, false).find("SQL: ")),
            "SQL: select * from MEMORY db . t x PASSWORD pw WHERE b = k\r\n");
  EXPECT_EQ(test::QueryText(*update.SelectCommand->Root),
            "{SELECT * FROM MEMORY db.t x PASSWORD pw WHERE "
            "EQ[2vl](FIELD(b),CONST(:k=bftVarchar:Logo))}");
}

// A script whose second statement fails leaves the first one executed.
TEST(SQLProcessor, ExecutesEachCommandBeforeParsingTheNext) {
  // Each execution reports 2 rows.
  TABSSQLProcessor processor;
  std::vector<std::string> executed;
  processor.SetExecutor([&](TABSSQLCommand& command) -> std::int64_t {
    executed.push_back(CommandText(command));
    return 2;
  });
  // The script splits at ";": the DELETE is parsed and executed before "SELECT FROM u" fails to
  // parse, so exactly one command runs.
  processor.PrepareStatement("DELETE FROM t; SELECT FROM u");
  EXPECT_THROW(processor.OpenQuery(), EABSException);
  EXPECT_EQ(executed, std::vector<std::string>{"DELETE | SELECT * FROM t"});

  executed.clear();
  // PrepareStatement on the same processor replaces the script; RowsAffected adds up this run's
  // executor returns, 2 + 2 = 4, and Queries() holds the last command.
  processor.PrepareStatement("DELETE FROM t; COMMIT;");
  processor.OpenQuery();
  EXPECT_EQ(executed.size(), 2u);
  EXPECT_EQ(processor.RowsAffected(), 4);
  EXPECT_EQ(CommandText(*processor.Queries()), "COMMIT");
}

// A missing parameter is found while tokenizing, before any statement runs.
TEST(SQLProcessor, MissingParameterFailsBeforeAnyStatementRuns) {
  TABSSQLProcessor processor;
  int executed = 0;
  // The comma expression counts the call and then reports 0 rows.
  processor.SetExecutor([&](TABSSQLCommand&) -> std::int64_t { return ++executed, 0; });
  processor.PrepareStatement("DELETE FROM t; DELETE FROM u WHERE a = :Missing");
  try {
    processor.OpenQuery();
    FAIL();
  } catch (const EABSException& e) {
    // Code 30358 is raised while the whole script is tokenized, so the first DELETE, although
    // valid, never reaches the executor.
    EXPECT_EQ(e.NativeError(), 30358);
  }
  EXPECT_EQ(executed, 0);
}

// Values are copied when the script is tokenized: later changes do not reach the run.
TEST(SQLProcessor, UsesTheParameterListAsItStandsWhenOpening) {
  TABSSQLProcessor processor;
  // The parameter is created after PrepareStatement and named "P" while the statement says :p; the
  // expected text shows it bound anyway, under the statement's spelling.
  processor.PrepareStatement("SELECT * FROM t WHERE a = :p");
  TABSSQLParam* p = processor.SQLParams().AddCreated();
  p->Name = "P";
  p->SetAsInteger(5);
  std::string seen;
  processor.SetExecutor([&](TABSSQLCommand& command) -> std::int64_t {
    // Changing the value during execution leaves the command being printed unchanged, so it still
    // shows 5.
    p->SetAsInteger(6);
    seen = CommandText(command);
    return 0;
  });
  processor.OpenQuery();
  EXPECT_EQ(seen, "{SELECT * FROM t WHERE EQ(FIELD(a),CONST(:p=bftSignedInt32:5))}");
}

}  // namespace
}  // namespace estampo
