/*
 * Exercises TABSExpression from end to end. It covers parsing condition and value text from a
 * lexer, binding the parsed expression to a test record's buffer, and evaluating it. It also
 * covers the tree the parser builds, aggregates, filter and locate parsing, and GROUP BY checks.
 * ExpressionRow fixes the format settings, fills one row and reduces every outcome to a single
 * comparable string, so each parameterized suite is just a list of expressions and expected texts.
 * The order of calls used throughout is: construct the lexer, call GetNextCommand, call a Parse
 * method, call AssignCursorBuffer, then call GetValue or GetResult. Aggregates add Init before the
 * first row and Accumulate once per row.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/base/abs_exception.h"
#include "engine/sql/convert_error.h"
#include "engine/sql/expression.h"
#include "engine/sql/format_settings.h"
#include "engine/sql/select_list_item.h"
#include "test_record.h"

namespace estampo {
namespace {

// One row: a INTEGER 7, b VARCHAR 'abc', c DOUBLE 2.5, d DATE 2024-03-05 (a Tuesday),
// e INTEGER NULL, s VARCHAR stored from the empty text (so NULL), flag BOOLEAN true.
class ExpressionRow {
 public:
  // A comma decimal separator and a day-first short date are set through SetFormatSettings before
  // any value is formatted. That is why expected texts read 2,5 and 05/03/2024, and why the
  // literal '06/03/2024' is read as the 6th of March.
  ExpressionRow() {
    TABSFormatSettings settings;
    settings.DecimalSeparator = ',';
    settings.ShortDateFormat = "dd/mm/yyyy";
    SetFormatSettings(settings);
    row.AddColumn("a", bftSignedInt32);
    row.AddColumn("b", bftVarchar, 20);
    row.AddColumn("c", bftDouble);
    row.AddColumn("d", bftDate);
    row.AddColumn("e", bftSignedInt32);
    row.AddColumn("s", bftVarchar, 20);
    row.AddColumn("flag", bftLogical);
    // Allocate follows the last AddColumn and comes before every Set, so the buffer holds all
    // seven columns. Column e is never set.
    row.Allocate();
    TABSVariant v;
    v.SetAsInteger(7);
    row.Set("a", v);
    row.SetText("b", "abc");
    v.SetAsDouble(2.5);
    row.Set("c", v);
    v.SetAsABSDate(ParseDate("2024-03-05"));
    row.Set("d", v);
    row.SetText("s", "");
    v.SetAsBoolean(true);
    row.Set("flag", v);
  }

  // "type:text", "NULL", or "error <code>".
  std::string Evaluate(const std::string& text, const TABSSQLParams* params = nullptr) {
    try {
      // The third lexer argument is true exactly when no parameter list is given, as in the other
      // tests in this file that pass nullptr.
      TABSLexer lexer(text, params, params == nullptr);
      lexer.GetNextCommand();
      TABSExpression expression;
      // Arithmetic suites also go through the boolean parse, which accepts a bare value such as 7
      // / 2.
      expression.ParseForBooleanExpression(nullptr, lexer);
      TToken rest;
      // Any token left after parsing is reported instead of being evaluated. For example, "'a' /
      // 2" stops before the slash and returns "unparsed from /".
      if (lexer.GetCurrentToken(rest)) return "unparsed from " + rest.Text;
      // Field references are bound to the row's buffer only after parsing; values are read from
      // the buffer when GetValue runs.
      expression.AssignCursorBuffer(row, row.Buffer());
      const TABSVariant& value = expression.GetValue(true);
      if (value.GetIsNull()) return "NULL";
      // The result is prefixed with its base type name, and the value text follows the format
      // settings above.
      return std::string(BaseFieldTypeName(value.DataType())) + ":" + value.GetAsString();
    } catch (const EABSException& e) {
      // Engine errors become "error <code>" and conversion failures become "conversion error", as
      // for CEIL(1E300). Any other exception leaves the test.
      return "error " + std::to_string(e.NativeError());
    } catch (const EConvertError&) {
      return "conversion error";
    }
  }

  // Turns date text into the engine's 32-bit date number through a variant's string conversion.
  static std::int32_t ParseDate(const char* text) {
    TABSVariant v;
    v.SetAsString(text);
    return v.GetAsABSDate();
  }

  test::TestRecord row;
};

struct Case {
  const char* expression;
  const char* expected;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.expression; }

class Expression : public ::testing::TestWithParam<Case> {};

// A fresh fixture per case resets the row and the format settings, so no case depends on another.
TEST_P(Expression, Evaluates) {
  ExpressionRow fixture;
  EXPECT_EQ(fixture.Evaluate(GetParam().expression), GetParam().expected);
}

// In the shown cases, = on texts is case-sensitive ('abc' = 'ABC' is False), while IN, BETWEEN and
// a comparison with UPPER(b) find their matches. = and <> with a NULL operand give False, not
// NULL, but IN and BETWEEN on NULL give NULL. A text compared with a number is compared as well
// ('10' < 9 is True). An unknown column raises 30115.
INSTANTIATE_TEST_SUITE_P(
    Comparisons, Expression,
    ::testing::Values(
        Case{"'abc' = 'ABC'", "bftLogical:False"}, Case{"b = 'abc'", "bftLogical:True"},
        Case{"'abc' IN ('ABC')", "bftLogical:True"},
        Case{"'b' BETWEEN 'A' AND 'C'", "bftLogical:True"},
        Case{"'b' NOT BETWEEN 'a' AND 'c'", "bftLogical:False"},
        Case{"NULL = NULL", "bftLogical:False"}, Case{"e = e", "bftLogical:False"},
        Case{"e <> 1", "bftLogical:False"}, Case{"'10' < 9", "bftLogical:True"},
        Case{"'abc' > 5", "bftLogical:True"}, Case{"a >= 7", "bftLogical:True"},
        Case{"a <= 6", "bftLogical:False"}, Case{"c < a", "bftLogical:True"},
        Case{"d = DATE '2024-03-05'", "bftLogical:True"},
        Case{"d > '2024-01-01'", "bftLogical:True"}, Case{"d < '06/03/2024'", "bftLogical:True"},
        Case{"UPPER(b) = 'ABC'", "bftLogical:True"}, Case{"a IN (1, 7)", "bftLogical:True"},
        Case{"a NOT IN (1, 2)", "bftLogical:True"}, Case{"e IN (1)", "NULL"},
        Case{"e BETWEEN 1 AND 2", "NULL"}, Case{"a IS NULL", "bftLogical:False"},
        Case{"e IS NULL", "bftLogical:True"}, Case{"s IS NULL", "bftLogical:True"},
        Case{"e IS NOT NULL", "bftLogical:False"}, Case{"flag", "bftLogical:True"},
        Case{"a = 7 IS TRUE", "bftLogical:True"}, Case{"a = 7 IS NOT TRUE", "bftLogical:False"},
        Case{"e IS UNKNOWN", "bftLogical:True"}, Case{"b = 1 + 'x'", "bftLogical:False"},
        Case{"x = 1", "error 30115"}, Case{"d = flag", "error 30044"}));

// A value on either bound is inside; reversed bounds hold nothing; a NULL anywhere gives NULL,
// and NOT BETWEEN keeps that NULL.
INSTANTIATE_TEST_SUITE_P(Between, Expression,
                         ::testing::Values(Case{"a BETWEEN 7 AND 9", "bftLogical:True"},
                                           Case{"a BETWEEN 1 AND 7", "bftLogical:True"},
                                           Case{"a BETWEEN 7 AND 7", "bftLogical:True"},
                                           Case{"a BETWEEN 8 AND 9", "bftLogical:False"},
                                           Case{"a BETWEEN 9 AND 1", "bftLogical:False"},
                                           Case{"a BETWEEN 7 AND 1", "bftLogical:False"},
                                           Case{"a NOT BETWEEN 7 AND 9", "bftLogical:False"},
                                           Case{"a NOT BETWEEN 1 AND 7", "bftLogical:False"},
                                           Case{"a NOT BETWEEN 9 AND 1", "bftLogical:True"},
                                           Case{"a NOT BETWEEN 8 AND 9", "bftLogical:True"},
                                           Case{"'B' BETWEEN 'a' AND 'b'", "bftLogical:True"},
                                           Case{"c BETWEEN 2.5 AND a", "bftLogical:True"},
                                           Case{"a BETWEEN e AND 9", "NULL"},
                                           Case{"a BETWEEN 1 AND NULL", "NULL"},
                                           Case{"a NOT BETWEEN e AND 9", "NULL"},
                                           Case{"e NOT BETWEEN 1 AND 9", "NULL"}));

// IN is NULL only for a NULL left value; a NULL in the list never equals anything, so the
// answer comes from the other values, and NOT IN negates it.
INSTANTIATE_TEST_SUITE_P(InWithNull, Expression,
                         ::testing::Values(Case{"a IN (1, NULL)", "bftLogical:False"},
                                           Case{"a IN (NULL, 7)", "bftLogical:True"},
                                           Case{"a IN (e)", "bftLogical:False"},
                                           Case{"a NOT IN (1, NULL)", "bftLogical:True"},
                                           Case{"a NOT IN (NULL, 7)", "bftLogical:False"},
                                           Case{"a NOT IN (e, 2)", "bftLogical:True"},
                                           Case{"b IN (NULL, 'ABC')", "bftLogical:True"},
                                           Case{"e IN (NULL)", "NULL"},
                                           Case{"e IN (NULL, 7)", "NULL"},
                                           Case{"e NOT IN (1)", "NULL"},
                                           Case{"e NOT IN (NULL, 7)", "NULL"}));

// Logic runs on three values, with e IN (1) as the NULL operand: TRUE OR NULL is TRUE, FALSE OR
// NULL is NULL, FALSE AND NULL is FALSE, and TRUE AND NULL is NULL. NOT (e = 1) is True because e
// = 1 already gives False.
INSTANTIATE_TEST_SUITE_P(
    Logic, Expression,
    ::testing::Values(Case{"NOT (a = 7)", "bftLogical:False"},
                      Case{"NOT (e = 1)", "bftLogical:True"}, Case{"NOT (e IN (1))", "NULL"},
                      Case{"a = 7 OR e IN (1)", "bftLogical:True"},
                      Case{"a = 1 OR e IN (1)", "NULL"},
                      Case{"a = 1 AND e IN (1)", "bftLogical:False"},
                      Case{"a = 7 AND e IN (1)", "NULL"},
                      Case{"a = 7 AND (e IS NULL) AND TRUE", "bftLogical:True"},
                      Case{"FALSE OR a > 1", "bftLogical:True"}));

// LIKE is case-sensitive here: b LIKE 'A%' is False. A NULL on the left gives False, but a NULL
// pattern gives NULL. An ESCAPE text longer than one character raises 20294, and LIKE on a date
// column raises 30120. An empty text never matches "_".
INSTANTIATE_TEST_SUITE_P(
    Like, Expression,
    ::testing::Values(
        Case{"s LIKE '%'", "bftLogical:True"}, Case{"NULL LIKE 'a%'", "bftLogical:False"},
        Case{"'a_c' LIKE 'a_c%'", "bftLogical:True"}, Case{"'abc' LIKE 'a_c%'", "bftLogical:True"},
        Case{"'abc' LIKE 'a_c'", "bftLogical:True"}, Case{"b LIKE '%b%'", "bftLogical:True"},
        Case{"b LIKE 'A%'", "bftLogical:False"}, Case{"b NOT LIKE '_b'", "bftLogical:True"},
        Case{"'a%c' LIKE 'a!%c' ESCAPE '!'", "bftLogical:True"},
        Case{"'abc' LIKE 'a!%c' ESCAPE '!'", "bftLogical:False"},
        Case{"b LIKE 'a' ESCAPE 'xy'", "error 20294"}, Case{"d LIKE 'x'", "error 30120"},
        Case{"b LIKE NULL", "NULL"}, Case{"'a' LIKE 'a%%'", "bftLogical:True"},
        Case{"'' LIKE '_'", "bftLogical:False"},
        // Many "%" against a long text must not take exponential time.
        Case{"'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab' LIKE "
             "'%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%c'",
             "bftLogical:False"}));

// Integer division truncates, so 7 / 2 is 3, and the literal 2147483647 is typed Int64 while
// 2147483646 stays Int32. ROUND without digits returns Int32 and rounds halves to even (2.5 gives
// 2, 3.5 gives 4). A date plus or minus an integer moves by days, so 2024-03-05 minus 5 lands on
// 29/02/2024 in that leap year. Adding 1 to the largest Int64 wraps to the smallest.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, Expression,
    ::testing::Values(
        Case{"7 / 2", "bftSignedInt32:3"}, Case{"7 / 2.0", "bftDouble:3,5"},
        Case{"1 / 0", "error 30128"}, Case{"b / 2", "error 30127"},
        Case{"'a' / 2", "unparsed from /"}, Case{"a + 1", "bftSignedInt32:8"},
        Case{"a - c * 2", "bftDouble:2"}, Case{"-a", "bftSignedInt32:-7"}, Case{"a + e", "NULL"},
        Case{"2147483646", "bftSignedInt32:2147483646"},
        Case{"2147483647", "bftSignedInt64:2147483647"}, Case{"1.5E-3", "bftDouble:0,0015"},
        Case{"b || 'x'", "bftVarchar:abcx"}, Case{"b + 'x' + a", "bftVarchar:abcx7"},
        Case{"s || 'x'", "bftVarchar:x"}, Case{"d + 1", "bftDate:06/03/2024"},
        Case{"d - 5", "bftDate:29/02/2024"},
        Case{"CURRENT_DATE - 7 < CURRENT_DATE", "bftLogical:True"},
        Case{"ROUND(2.5)", "bftSignedInt32:2"}, Case{"ROUND(3.5)", "bftSignedInt32:4"},
        Case{"ROUND(2.5, 0, HALFUP)", "bftDouble:3"},
        Case{"ROUND(-2.5, 0, HALFUP)", "bftDouble:-3"}, Case{"ROUND(2.45, 1)", "bftDouble:2,4"},
        Case{"ROUND(2.5, 0, HALFDOWN)", "bftDouble:2"}, Case{"ROUND(2.1, 0, RNDUP)", "bftDouble:3"},
        Case{"ROUND(-2.1, 0, RNDNEG)", "bftDouble:-3"}, Case{"ROUND(1234.5, -2)", "bftDouble:1200"},
        Case{"ABS(-a)", "bftSignedInt32:7"}, Case{"SQR(a)", "bftSignedInt32:49"},
        Case{"CEIL(c)", "bftSignedInt32:3"}, Case{"FLOOR(c)", "bftSignedInt32:2"},
        Case{"SIGN(-c)", "bftSignedInt32:-1"}, Case{"POWER(2, 10)", "bftDouble:1024"},
        Case{"SQRT(16)", "bftDouble:4"}, Case{"EXP(0)", "bftDouble:1"},
        Case{"CEIL(1E300)", "conversion error"}, Case{"d + 1E300", "conversion error"},
        Case{"ROUND(1E12)", "conversion error"},
        Case{"9223372036854775807 + 1", "bftSignedInt64:-9223372036854775808"}));

// SUBSTRING treats start 0 like 1 and returns NULL past the end. For 2024-03-05, DW gives 3 for a
// Tuesday and DY gives 65, which is 31 + 29 + 5. LENGTH of a number measures its text, so a * 100
// = 700 has length 3. CASE NULL WHEN NULL matches, unlike NULL = NULL.
INSTANTIATE_TEST_SUITE_P(
    Functions, Expression,
    ::testing::Values(
        Case{"UPPER(b)", "bftVarchar:ABC"}, Case{"LOWER('AbC')", "bftVarchar:abc"},
        Case{"TRIM('  x  ')", "bftVarchar:x"}, Case{"LTRIM('  x ')", "bftVarchar:x "},
        Case{"RTRIM('  x ')", "bftVarchar:  x"}, Case{"LENGTH(b)", "bftSignedInt32:3"},
        Case{"LENGTH(s)", "bftSignedInt32:0"}, Case{"LENGTH(a * 100)", "bftSignedInt32:3"},
        Case{"SUBSTRING('abcdef' FROM 2 FOR 3)", "bftVarchar:bcd"},
        Case{"SUBSTRING('abc', 0, 2)", "bftVarchar:ab"}, Case{"SUBSTRING('abc' FROM 5)", "NULL"},
        Case{"POS('c', b)", "bftSignedInt32:3"}, Case{"POSITION('z' IN b)", "bftSignedInt32:0"},
        Case{"TOSTRING(d, 'DD/MM/YYYY')", "bftVarchar:05/03/2024"},
        Case{"TOSTRING(d, 'Q')", "bftVarchar:1"}, Case{"TOSTRING(d, 'RM')", "bftVarchar:III"},
        Case{"TOSTRING(d, 'DW')", "bftVarchar:3"}, Case{"TOSTRING(d, 'DY')", "bftVarchar:65"},
        Case{"TOSTRING(d, 'YY-M-D \"at\" HH24:NN AMPM')", "bftVarchar:24-3-5 at 00:00 AM"},
        Case{"TOSTRING(a)", "bftVarchar:7"},
        Case{"TODATE('2024/12/31 13:05', 'YYYY/MM/DD HH24:NN')", "bftDateTime:31/12/2024 13:05:00"},
        Case{"EXTRACT(YEAR FROM d)", "bftSignedInt32:2024"},
        Case{"EXTRACT(DAY FROM d)", "bftSignedInt32:5"},
        Case{"EXTRACT(MINUTE FROM TIMESTAMP '2024-01-02 03:04:05')", "bftSignedInt32:4"},
        Case{"CAST('12' AS INTEGER)", "bftSignedInt32:12"},
        Case{"CAST(a AS VARCHAR(1))", "bftVarchar:7"}, Case{"CAST(c, VARCHAR)", "bftVarchar:2,5"},
        Case{"CAST('x' AS INTEGER)", "error 30077"}, Case{"CAST(a AS NOTATYPE)", "error 30077"},
        Case{"CAST('1' AS BOOLEAN)", "bftLogical:True"},
        Case{"CAST('2024-03-05 10:11:12' AS DATETIME)", "bftDateTime:05/03/2024 10:11:12"},
        Case{"COALESCE(e, s, 3)", "bftSignedInt32:3"}, Case{"COALESCE(e)", "NULL"},
        Case{"CASE WHEN a > 5 THEN 'big' ELSE 'small' END", "bftVarchar:big"},
        Case{"CASE a WHEN 1 THEN 'one' WHEN 7 THEN 'seven' END", "bftVarchar:seven"},
        Case{"CASE a WHEN 1 THEN 'one' END", "NULL"},
        Case{"CASE NULL WHEN NULL THEN 1 END", "bftSignedInt32:1"},
        Case{"CASE b WHEN 'ABC' THEN 1 END", "bftSignedInt32:1"},
        Case{"MIMETOBIN('aGk=')", "bftBlob:hi"}, Case{"TIME '10:11:12'", "bftTime:10:11:12"},
        Case{"DATE 'x'", "error 20284"}, Case{"DATE 5", "error 20283"},
        Case{"TIME '25:00:00'", "error 20286"}, Case{"TIME 5", "error 20285"},
        Case{"UPPER()", "error 30102"}, Case{"COALESCE()", "error 30504"},
        Case{"a IS MAYBE", "error 30067"}));

// The empty text is NULL: a column compared with an empty text parameter finds NULL columns.
TEST(ExpressionParameters, EmptyTextParameterMatchesNullColumn) {
  // The parameter list is kept and changed between calls, and each Evaluate re-lexes the
  // expression with the current value.
  ExpressionRow fixture;
  TABSSQLParams params;
  TABSSQLParam* p = params.AddCreated();
  p->Name = "p";
  p->SetAsString("");
  // The empty text parameter compares equal to both the unset integer e and the empty-text column
  // s, and unequal to 'abc'.
  EXPECT_EQ(fixture.Evaluate("e = :p", &params), "bftLogical:True");
  EXPECT_EQ(fixture.Evaluate("s = :p", &params), "bftLogical:True");
  EXPECT_EQ(fixture.Evaluate("b = :p", &params), "bftLogical:False");
  EXPECT_EQ(fixture.Evaluate("b <> :p", &params), "bftLogical:True");
  p->SetAsString("abc");
  EXPECT_EQ(fixture.Evaluate("b = :p", &params), "bftLogical:True");
  EXPECT_EQ(fixture.Evaluate("s = :p", &params), "bftLogical:False");
  p->SetAsInteger(7);
  EXPECT_EQ(fixture.Evaluate("a = :p + 0", &params), "bftLogical:True");
}

// Rows are x = 2, NULL, 2, 5 and t = 'a', NULL, 'B', 'c'. COUNT(*) is 4 and COUNT(x) is 3 because
// the NULL row is skipped. COUNT(DISTINCT x) is 2. SUM is 9 and AVG is 9 / 3 = 3.
TEST(ExpressionAggregates, AccumulateRowsAndSkipNulls) {
  test::TestRecord row;
  row.AddColumn("x", bftSignedInt32);
  row.AddColumn("t", bftVarchar, 5);
  row.Allocate();
  TABSLexer lexer("COUNT(*) + COUNT(x) * 100 + COUNT(DISTINCT x) * 10000", nullptr, true);
  lexer.GetNextCommand();
  TABSExpression counts;
  counts.ParseForValueExpression(nullptr, lexer);
  counts.AssignCursorBuffer(row, row.Buffer());
  // Holding each expression in a unique_ptr lets the vector move its entries without moving the
  // expressions, which stay bound to the row.
  struct Aggregate {
    const char* text;
    std::unique_ptr<TABSExpression> expr;
  };
  std::vector<Aggregate> aggregates;
  for (const char* text : {"SUM(x)", "AVG(x)", "MIN(t)", "MAX(t)"}) {
    TABSLexer l(text, nullptr, true);
    l.GetNextCommand();
    auto e = std::make_unique<TABSExpression>();
    e->ParseForValueExpression(nullptr, l);
    e->AssignCursorBuffer(row, row.Buffer());
    // Init runs once per aggregate before the first Accumulate; counts gets its own Init just
    // before the row loop.
    e->Init();
    aggregates.push_back({text, std::move(e)});
  }
  counts.Init();
  // A null text marks the all-NULL row.
  const std::pair<int, const char*> rows[] = {{2, "a"}, {0, nullptr}, {2, "B"}, {5, "c"}};
  for (auto [x, t] : rows) {
    TABSVariant v;
    if (t) {
      v.SetAsInteger(x);
      row.Set("x", v);
      row.SetText("t", t);
    } else {
      // A default-constructed variant stores NULL, as COUNT(x) = 3 below confirms.
      row.Set("x", TABSVariant());
      row.Set("t", TABSVariant());
    }
    counts.Accumulate();
    for (auto& a : aggregates) a.expr->Accumulate();
  }
  // Weights of 1, 100 and 10000 keep the three counts apart in one integer: 4 + 300 + 20000 =
  // 20304.
  EXPECT_EQ(counts.GetValue(true).GetAsInteger(), 4 + 3 * 100 + 2 * 10000);
  EXPECT_EQ(aggregates[0].expr->GetValue(true).GetAsInt64(), 9);
  // SUM over a 32-bit column yields aftLargeint.
  EXPECT_EQ(aggregates[0].expr->GetDataType(), aftLargeint);
  EXPECT_DOUBLE_EQ(aggregates[1].expr->GetValue(true).GetAsDouble(), 3.0);
  EXPECT_EQ(aggregates[2].expr->GetValue(true).GetAsString(), "a");
  // Texts compare ignoring case: 'B' is above 'a' but below 'c'.
  EXPECT_EQ(aggregates[3].expr->GetValue(true).GetAsString(), "c");
}

}  // namespace
}  // namespace estampo

namespace estampo {
namespace {

// Parses only and never binds a buffer, so field names need no matching columns; Describe prints
// the node tree.
std::string Tree(const std::string& text) {
  TABSLexer lexer(text, nullptr, true);
  lexer.GetNextCommand();
  TABSExpression expression;
  expression.ParseForBooleanExpression(nullptr, lexer);
  return expression.Describe();
}

// The shape the parser gives conditions: precedence, the AND chain lifted into one node, and
// the rewrites made while parsing comparisons.
TEST(ExpressionTree, PrecedenceAndRewrites) {
  // Subtraction appears as ADD with a SUB child that negates the right operand. Nested ANDs merge
  // into one node. A LIKE pattern that is a literal prefix followed only by % becomes EQ or NE
  // tagged [prefix]. Patterns containing _ or a leading % stay LIKE. UPPER(a) = 'AB' gets [ci]
  // only when the constant is already uppercase. Backticks and square brackets both quote
  // identifiers.
  const std::pair<const char*, const char*> cases[] = {
      {"a = 1 OR b = 2 AND c = 3",
       "OR(EQ(FIELD(a),CONST(bftSignedInt32:1)),AND(EQ(FIELD(b),CONST(bftSignedInt32:2)),"
       "EQ(FIELD(c),CONST(bftSignedInt32:3))))"},
      {"(a = 1 AND b = 2) AND (c = 3 AND d = 4)",
       "AND(EQ(FIELD(a),CONST(bftSignedInt32:1)),EQ(FIELD(b),CONST(bftSignedInt32:2)),"
       "EQ(FIELD(c),CONST(bftSignedInt32:3)),EQ(FIELD(d),CONST(bftSignedInt32:4)))"},
      {"a - b * c > 0", "GT(ADD(FIELD(a),SUB(MUL(FIELD(b),FIELD(c)))),CONST(bftSignedInt32:0))"},
      {"NOT a IS NULL", "NOT(ISNULL(FIELD(a)))"},
      {"t.a LIKE 'ab%'", "EQ[2vl][prefix](FIELD(t.a),CONST(bftVarchar:ab))"},
      {"a NOT LIKE 'ab%'", "NE[2vl][prefix](FIELD(a),CONST(bftVarchar:ab))"},
      {"a LIKE 'a_%'", "LIKE(FIELD(a),CONST(bftVarchar:a_%))"},
      {"a LIKE '%b'", "LIKE(FIELD(a),CONST(bftVarchar:%b))"},
      {"UPPER(a) = 'AB'", "EQ[ci](UPPER(FIELD(a)),CONST(bftVarchar:AB))"},
      {"UPPER(a) = 'Ab'", "EQ(UPPER(FIELD(a)),CONST(bftVarchar:Ab))"},
      {"a = NULL", "EQ[2vl](FIELD(a),CONST(bftSignedInt32:NULL))"},
      {"a IN (SELECT b FROM t)", "SUBQUERY[IN](FIELD(a))"},
      {"EXISTS ((SELECT * FROM t))", "SUBQUERY[EXISTS]"},
      {"a > ALL (SELECT b FROM t)", "GT[all](FIELD(a),SUBQUERY[UNDEFINED])"},
      {"CURRENT_DATE - 7", "ADD(CURRENT_DATE(),SUB(CONST(bftSignedInt32:7)))"},
      {"`Section` = [Cle]", "EQ(FIELD(Section),FIELD(Cle))"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Tree(text), expected) << text;
}

// 30118 is raised for empty text and 30059 for an unclosed parenthesis, whether it belongs to a
// group or to a function call.
TEST(ExpressionTree, ConditionErrors) {
  const std::pair<const char*, int> cases[] = {{"", 30118},
                                               {"=", 30066},
                                               {"a IS 5", 30067},
                                               {"EXISTS ((SELECT * FROM t)", 30059},
                                               {"a BETWEEN 1 2", 30075},
                                               {"UPPER(a", 30059},
                                               {"a IN 1", 30076}};
  for (const auto& [text, code] : cases) {
    try {
      Tree(text);
      ADD_FAILURE() << "no error for " << text;
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), code) << text << ": " << std::string(e.what());
    }
  }
}

// Repeats open depth times, then closes with depth ')' characters, which works because each open
// text contains one '('. For example, Nested(2, "(", "a = 1") gives "((a = 1))".
std::string Nested(int depth, const std::string& open, const std::string& inner) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  text.append(depth, ')');
  return text;
}

// Each parenthesis is parsed once: deep nesting of conditions and of texts (which the numeric
// alternative hands back to the string one) finishes instead of retrying every level.
TEST(ExpressionTree, NestedParenthesesParseOnce) {
  EXPECT_EQ(Tree(Nested(60, "(", "a = 1")), "EQ(FIELD(a),CONST(bftSignedInt32:1))");
  EXPECT_EQ(Tree(Nested(60, "(", "'x'") + " = " + Nested(60, "(", "b || 'y'")),
            "EQ(CONST(bftVarchar:x),CONCAT(FIELD(b),CONST(bftVarchar:y)))");
  // The inner text closes one group and opens another, so 41 opening and 41 closing parentheses
  // balance, and the result is a flat AND.
  EXPECT_EQ(Tree(Nested(40, "(", "a = 1) AND (b = 2")),
            "AND(EQ(FIELD(a),CONST(bftSignedInt32:1)),EQ(FIELD(b),CONST(bftSignedInt32:2)))");
  EXPECT_EQ(Tree("(a) = (1) OR ((b) > 2)"),
            "OR(EQ(FIELD(a),CONST(bftSignedInt32:1)),GT(FIELD(b),CONST(bftSignedInt32:2)))");
}

// Nesting beyond the limit is a parse error, not a stack overflow; a deep but reasonable text
// still parses.
TEST(ExpressionTree, NestingDepthIsLimited) {
  // 200 nested negations parse, while 300 plain parentheses already exceed the limit. Both forms
  // at 20000 levels must raise 30600 rather than overflow the stack.
  EXPECT_NO_THROW(Tree(Nested(200, "-(", "a") + " = 1"));
  for (const std::string& text : {Nested(20000, "-(", "a") + " = 1", Nested(20000, "(", "a = 1"),
                                  Nested(300, "(", "a = 1")}) {
    try {
      Tree(text);
      ADD_FAILURE() << "no error for " << text.substr(0, 20);
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), 30600) << std::string(e.what());
    }
  }
  // The depth count unwinds after an error: a normal condition parses afterwards.
  EXPECT_EQ(Tree("(a = 1)"), "EQ(FIELD(a),CONST(bftSignedInt32:1))");
}

TEST(ExpressionTree, WideConstantAgainstEightBitColumnBecomesEightBit) {
  test::TestRecord row;
  row.AddColumn("a", bftVarchar, 10);
  row.Allocate();
  // The stored column text already has '?' where the constant has Ω, which is what the constant
  // becomes against this 8-bit column.
  row.SetText("a", "x?y");
  TABSLexer lexer("a = 'xΩy'", nullptr, true);
  lexer.GetNextCommand();
  TABSExpression expression;
  expression.ParseForBooleanExpression(nullptr, lexer);
  expression.AssignCursorBuffer(row, row.Buffer());
  // The Describe output shows the converted constant, and GetResult then finds the two texts
  // equal.
  EXPECT_EQ(expression.Describe(), "EQ[2vl](FIELD(a),CONST(bftVarchar:x?y))");
  EXPECT_TRUE(expression.GetResult());
}

}  // namespace
}  // namespace estampo

namespace estampo {
namespace {

// A single TABSExpression is re-parsed several times, and AssignCursorBuffer is repeated after
// each parse. With both flags true, the lower-case column name and 'logo*' still match
// "LogoAgence". With both flags false, 'Logo*' does not match.
TEST(ExpressionFilter, FiltersLocatesAndTheirOptions) {
  test::TestRecord row;
  row.AddColumn("Cle", bftVarchar, 20);
  row.AddColumn("n", bftSignedInt32);
  row.Allocate();
  row.SetText("Cle", "LogoAgence");
  TABSVariant seven;
  seven.SetAsInteger(7);
  row.Set("n", seven);

  TABSExpression filter;
  filter.ParseForFilter("cle = 'logoagence' and n > 5", true, false);
  filter.AssignCursorBuffer(row, row.Buffer());
  EXPECT_TRUE(filter.GetResult());
  filter.ParseForFilter("Cle = 'logo*'", true, true);
  filter.AssignCursorBuffer(row, row.Buffer());
  EXPECT_TRUE(filter.GetResult());
  filter.ParseForFilter("Cle = 'Logo*'", false, false);
  filter.AssignCursorBuffer(row, row.Buffer());
  EXPECT_FALSE(filter.GetResult());

  // An empty filter raises 30119, a parameter raises 30358 and a trailing token raises 30064.
  const std::pair<const char*, int> errors[] = {{"", 30119}, {"n = :p", 30358}, {"n = 1 n", 30064}};
  for (const auto& [text, code] : errors) {
    try {
      filter.ParseForFilter(text, false, false);
      ADD_FAILURE() << text;
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), code) << text;
    }
  }

  TABSExpression locate;
  TABSVariant prefix;
  prefix.SetAsString("LOGO*");
  // Field names are split on ';' with surrounding spaces ignored, and the values are matched to
  // them in order.
  locate.ParseForLocate(" Cle ; n", {prefix, seven}, true, true);
  locate.AssignCursorBuffer(row, row.Buffer());
  EXPECT_TRUE(locate.GetResult());
  locate.ParseForLocate("Cle;n", {prefix, seven}, false, false);
  locate.AssignCursorBuffer(row, row.Buffer());
  EXPECT_FALSE(locate.GetResult());

  TABSExpression match;
  // The condition is n > 7, which is false for n = 7.
  match.ParseForIsAnyRecordMatchCondition("n", doGT, seven);
  match.AssignCursorBuffer(row, row.Buffer());
  EXPECT_FALSE(match.GetResult());
}

}  // namespace
}  // namespace estampo

namespace estampo {
namespace {

// A bare field passes CanBeUsedInGroupBy only when it matches a GROUP BY entry. "A" matches the
// unqualified a, while "u.b" fails against "t.b". A field inside an aggregate needs no entry, so
// MAX(c) + a passes.
TEST(ExpressionGrouping, GroupByColumnsAndCountAll) {
  auto parse = [](const char* text) {
    TABSLexer lexer(text, nullptr, true);
    lexer.GetNextCommand();
    auto e = std::make_unique<TABSExpression>();
    e->ParseForValueExpression(nullptr, lexer);
    return e;
  };
  const std::vector<TABSGroupByField> groupBy = {{"", "a"}, {"t", "b"}};
  EXPECT_TRUE(parse("a + 1")->CanBeUsedInGroupBy(groupBy));
  EXPECT_TRUE(parse("t.b || A")->CanBeUsedInGroupBy(groupBy));
  EXPECT_FALSE(parse("u.b")->CanBeUsedInGroupBy(groupBy));
  EXPECT_FALSE(parse("c")->CanBeUsedInGroupBy(groupBy));
  EXPECT_TRUE(parse("MAX(c) + a")->CanBeUsedInGroupBy(groupBy));

  auto countAll = parse("COUNT(*)");
  EXPECT_TRUE(countAll->IsAggregatedCountAll());
  EXPECT_FALSE(parse("COUNT(a)")->IsAggregatedCountAll());
  countAll->Init();
  // After Init, SetCountAll supplies the COUNT(*) result directly without any Accumulate calls.
  countAll->SetCountAll(42);
  EXPECT_EQ(countAll->GetValue(true).GetAsInteger(), 42);
}

}  // namespace
}  // namespace estampo
