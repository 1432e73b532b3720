/*
 * Checks that TABSLexer splits a script into commands at semicolons outside quotes and comments,
 * and turns each command into typed tokens that carry line and column. Describe and Scan flatten
 * every token into a "type:text" string, so the table-driven cases compare whole commands at once.
 * Scanning and parameter binding happen in the constructor, which is why the error cases expect
 * the exception there. Further tests cover keyword numbering, UTF-16 columns, parameter values
 * copied at scan time, the token cursor and the Test listing.
 */
#include "engine/sql/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/abs_exception.h"

namespace estampo {
namespace {

// One token as "type:text" with keyword marks, e.g. "kw:SELECT", "id:t", "int:1".
std::string Describe(const TToken& t) {
  switch (t.TokenType) {
    case tktString:
      return "id:" + t.Text;
    case tktQuotedString:
      return "q:" + t.Text;
    case tktBracketedString:
      return "br:" + t.Text;
    case tktInt:
      return "int:" + t.Text;
    case tktFloat:
      return "float:" + t.Text;
    case tktReservedWord:
      // A token typed as a reserved word whose number is rwNone prints as "name-kw"; this is how
      // the cases tell a backquoted `Section` from the bare keyword Section.
      return (t.ReservedWord == rwNone ? "name-kw:" : "kw:") + t.Text;
    case tktParameter:
      return "param:" + t.Text;
    case tktLeftParenthesis:
      return "(";
    case tktRightParenthesis:
      return ")";
    case tktComma:
      return ",";
    case tktDot:
      return ".";
    default:
      // Every type not listed, tktNone included, prints as "none".
      return "none";
  }
}

// Reads every command through Command(i) rather than the cursor, giving one string list per
// command; a script holding only separators and comments gives an empty list.
std::vector<std::vector<std::string>> Scan(const std::string& sql,
                                           const TABSSQLParams* params = nullptr,
                                           bool noParams = false) {
  TABSLexer lexer(sql, params, noParams);
  std::vector<std::vector<std::string>> out;
  // Empty commands are not counted: "d; ; e;" gives two commands, not three.
  for (int i = 0; i < lexer.NumCommands(); ++i) {
    out.emplace_back();
    for (const TToken& t : lexer.Command(i).Tokens) out.back().push_back(Describe(t));
  }
  return out;
}

using Commands = std::vector<std::vector<std::string>>;

struct ScanCase {
  const char* sql;
  Commands expected;
};

class LexerScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(LexerScan, Tokens) {
  TABSSQLParams params;  // no parameters: scripts here hold none
  // The list is given and noParams is false, so a ":" or "?" in a case would need a value; none of
  // the scripts has one.
  EXPECT_EQ(Scan(GetParam().sql, &params), GetParam().expected) << GetParam().sql;
}

// Worked cases: "1-2" splits into int, sign, int, while "1e+5" keeps its sign inside the float;
// "1.2.3" stays one float; "!" joins the word before it, so "h!=i" gives "h!" then "="; an
// unclosed block comment swallows the rest without error; a quoted ";" does not split the command.
INSTANTIATE_TEST_SUITE_P(
    Cases, LexerScan,
    ::testing::Values(
        ScanCase{"SELECT * FROM parametres WHERE Cle = 'Logo';",
                 {{"kw:SELECT", "id:*", "kw:FROM", "id:parametres", "kw:WHERE", "id:Cle",
                   "id:=", "q:Logo"}}},
        ScanCase{"select * from Parametres where cle = 'Logo'",
                 {{"kw:select", "id:*", "kw:from", "id:Parametres", "kw:where", "id:cle",
                   "id:=", "q:Logo"}}},
        // Quoted names are names; a double-quoted text is a text.
        ScanCase{"`Section` [Section] \"Section\" Section",
                 {{"name-kw:Section", "br:Section", "q:Section", "kw:Section"}}},
        // A backslash in a backquoted name is dropped; an escaped backquote still closes it.
        ScanCase{"`Agence` `a\\bc` `x``y` `a\\`b",
                 {{"id:Agence", "id:abc", "id:x`y", "id:a", "id:b"}}},
        ScanCase{"'it''s' [a]]b] \"say \"\"hi\"\"\"", {{"q:it's", "br:a]b", "q:say \"hi\""}}},
        // Numbers.
        ScanCase{"1e+5 1.5E-3 .5 12 1-2 a+b a-1",
                 {{"float:1e+5", "float:1.5E-3", "float:.5", "int:12", "int:1", "id:-", "int:2",
                   "id:a", "id:+", "id:b", "id:a", "id:-", "int:1"}}},
        ScanCase{"t.a t . a 1.2.3", {{"id:t", ".", "id:a", "id:t", ".", "id:a", "float:1.2.3"}}},
        // Signs and joined signs.
        ScanCase{"a<=b<>c>=d<e>f||g|h!=i",
                 {{"id:a", "id:<=", "id:b", "id:<>", "id:c", "id:>=", "id:d", "id:<", "id:e",
                   "id:>", "id:f", "id:||", "id:g", "id:|", "id:h!", "id:=", "id:i"}}},
        ScanCase{"f(a,b)*2/3",
                 {{"id:f", "(", "id:a", ",", "id:b", ")", "id:*", "int:2", "id:/", "int:3"}}},
        // Comments and command splitting.
        ScanCase{"a -- rest ; b\nc /* x ; y */ d; ; e;", {{"id:a", "id:c", "id:d"}, {"id:e"}}},
        ScanCase{"a /* never closed ; b", {{"id:a"}}}, ScanCase{";; -- only comments\n/* */", {}},
        ScanCase{"x;y", {{"id:x"}, {"id:y"}}}, ScanCase{"'a;b'; c", {{"q:a;b"}, {"id:c"}}},
        // "-" ends a word, so END-EXEC is never one token.
        ScanCase{"ABSOLUTE RNDUP END-EXEC",
                 {{"kw:ABSOLUTE", "kw:RNDUP", "kw:END", "id:-", "kw:EXEC"}}}));

// Keyword lookup ignores case, as "absolute" and "Rndup" show, and a word found in no entry gets
// rwNone.
TEST(Lexer, KeywordNumbersFollowTheTable) {
  TABSLexer lexer("absolute select Rndup end Parametres", nullptr, true);
  const auto& tokens = lexer.Command(0).Tokens;
  EXPECT_EQ(tokens[0].ReservedWord, rwABSOLUTE);
  // The first entry of the table is numbered zero.
  EXPECT_EQ(tokens[0].ReservedWord, 0);
  EXPECT_EQ(tokens[1].ReservedWord, rwSELECT);
  EXPECT_EQ(tokens[2].ReservedWord, 291);
  EXPECT_EQ(tokens[3].ReservedWord, rwEND);
  // rwEND_EXEC sits right after rwEND, even though the scanner never forms END-EXEC as one token.
  EXPECT_EQ(rwEND_EXEC, rwEND + 1);
  EXPECT_EQ(tokens[4].ReservedWord, rwNone);
  EXPECT_EQ(rwNone, 292);
  EXPECT_EQ(ReservedWordText(rwEND_EXEC), "END-EXEC");
  // FindReservedWord matches a lowercase spelling against the uppercase table.
  EXPECT_EQ(FindReservedWord("blobcompressionalgorithm"), rwBLOBCOMPRESSIONALGORITHM);
}

// Trace: SELECT (1,1), a (1,8), comma (1,9), "b" (2,3); the "\r\n" counts as a single break, and
// the newline inside the block comment moves c to (4,5); the line comment ends at its newline, so
// d is at (5,1).
TEST(Lexer, PositionsAreOneBasedLineAndColumn) {
  TABSLexer lexer("SELECT a,\n  \"b\"\r\n /*x\ny*/ c -- z\nd", nullptr, true);
  std::vector<std::pair<unsigned, unsigned>> got;
  for (const TToken& t : lexer.Command(0).Tokens) got.emplace_back(t.LineNum, t.ColumnNum);
  std::vector<std::pair<unsigned, unsigned>> expected = {{1, 1}, {1, 8}, {1, 9},
                                                         {2, 3}, {4, 5}, {5, 1}};
  EXPECT_EQ(got, expected);
}

TEST(Lexer, ColumnsCountUtf16Units) {
  // "é" is one UTF-16 unit, "😀" two.
  TABSLexer lexer("'é😀' x", nullptr, true);
  // Quote at column 1, é at 2, the emoji at 3 and 4, quote at 5, space at 6, so x is at 7.
  EXPECT_EQ(lexer.Command(0).Tokens[1].ColumnNum, 7u);
  // The text keeps its UTF-8 bytes and loses its quotes.
  EXPECT_EQ(lexer.Command(0).Tokens[0].Text, "é😀");
}

struct ErrorCase {
  const char* sql;
  int code;
  const char* message;
};

class LexerError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(LexerError, RaisesWithPosition) {
  TABSSQLParams params;
  // This single entry also serves the first "?", which the last case relies on.
  params.AddCreated()->Name = "Known";
  try {
    TABSLexer lexer(GetParam().sql, &params, false);
    FAIL() << "no error for " << GetParam().sql;
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), GetParam().code);
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

// A missing ')' is reported at the last '(' opened: column 9 in "((1)" and column 8 in "('abc". A
// ';' inside brackets does not end the bracketed name, so "[abc ; d" runs unterminated to the end.
// Each "?" is named Param1, Param2 and so on across commands.
INSTANTIATE_TEST_SUITE_P(
    Cases, LexerError,
    ::testing::Values(
        ErrorCase{"SELECT 12abc", 30062,
                  "Invalid numeric symbol 'a' at line 1, column 10 - Native error: 30062"},
        ErrorCase{"SELECT\n 1é", 30062,
                  "Invalid numeric symbol 'é' at line 2, column 3 - Native error: 30062"},
        ErrorCase{"SELECT (1", 30059,
                  "Missing symbol ')' at line 1, column 8 - Native error: 30059"},
        ErrorCase{"SELECT ((1) ; x", 30059,
                  "Missing symbol ')' at line 1, column 9 - Native error: 30059"},
        ErrorCase{"SELECT 1)", 30060,
                  "Unexpected symbol ')' found at line 1, column 9 - Native error: 30060"},
        ErrorCase{"SELECT 'abc", 30061,
                  "Unterminated string at line 1, column 8 - Native error: 30061"},
        ErrorCase{"SELECT [abc ; d", 30061,
                  "Unterminated string at line 1, column 8 - Native error: 30061"},
        // Depth is checked before the open quote.
        ErrorCase{"SELECT ('abc", 30059,
                  "Missing symbol ')' at line 1, column 8 - Native error: 30059"},
        ErrorCase{"SELECT :Missing", 30358,
                  "Value for parameter 'Missing' not found - Native error: 30358"},
        ErrorCase{"SELECT :\"Also missing\"", 30358,
                  "Value for parameter 'Also missing' not found - Native error: 30358"},
        // The second "?" has no value in a list of one.
        ErrorCase{"SELECT ?; SELECT ?", 30358,
                  "Value for parameter 'Param2' not found - Native error: 30358"}));

// Named lookup ignores case, while the token keeps its spelling; a "?" takes the entry at its
// position whatever that entry is called, so Param1 gets "Lyon" from AGENCE.
TEST(Lexer, BindsNamedAndPositionalParametersAsCopies) {
  TABSSQLParams params;
  TABSSQLParam* agence = params.AddCreated();
  agence->Name = "AGENCE";
  agence->SetAsString("Lyon");
  TABSSQLParam* second = params.AddCreated();
  second->Name = "x";
  second->SetAsInteger(7);
  TABSLexer lexer("a = :Agence and b = :'x' and c = ? ; d = ? and e = :[AGENCE]", &params, false);
  // Changed after the constructor returns, so the "Lyon" read below shows that tokens hold copies.
  agence->SetAsString("changed after scanning");

  // Tokens run a, =, param, and, b, =, param, and, c, =, param, so the parameters sit at 2, 6 and
  // 10.
  const auto& first = lexer.Command(0).Tokens;
  ASSERT_EQ(first[2].TokenType, tktParameter);
  EXPECT_EQ(first[2].Text, "Agence");
  EXPECT_EQ(first[2].ParamValue->GetAsString(), "Lyon");
  EXPECT_EQ(first[6].Text, "x");
  EXPECT_EQ(first[6].ParamValue->GetAsInteger(), 7);
  EXPECT_EQ(first[10].Text, "Param1");
  EXPECT_EQ(first[10].ParamValue->GetAsString(), "Lyon");
  const auto& next = lexer.Command(1).Tokens;
  EXPECT_EQ(next[2].Text, "Param2");  // numbering runs across commands
  EXPECT_EQ(next[2].ParamValue->GetAsInteger(), 7);
  EXPECT_EQ(next[6].Text, "AGENCE");
}

// Each construction binds the list it is given: the same text gives SELECT, *, FROM, t, WHERE, a,
// =, ?, AND, b, =, :Second, which is 12 tokens with the values at 7 and 11.
TEST(Lexer, AScriptScannedAgainBindsTheValuesOfEachScan) {
  const char* sql = "SELECT * FROM t WHERE a = ? AND b = :Second";
  struct Case {
    const char* first;
    std::int32_t second;
  };
  for (const Case& c : {Case{"Lyon", 1}, Case{"Nantes", 2}, Case{"Lyon", 3}}) {
    TABSSQLParams params;
    params.AddCreated()->SetAsString(c.first);
    TABSSQLParam* second = params.AddCreated();
    second->Name = "Second";
    second->SetAsInteger(c.second);
    TABSLexer lexer(sql, &params, false);
    const auto& tokens = lexer.Command(0).Tokens;
    ASSERT_EQ(tokens.size(), 12u);
    EXPECT_EQ(tokens[7].Text, "Param1");
    EXPECT_EQ(tokens[7].ParamValue->GetAsString(), c.first);
    EXPECT_EQ(tokens[11].ParamValue->GetAsInteger(), c.second);
  }
  // With a single unnamed entry, the "?" is served and then :Second finds nothing.
  TABSSQLParams onlyFirst;
  onlyFirst.AddCreated()->SetAsString("Lyon");
  try {
    TABSLexer lexer(sql, &onlyFirst, false);
    FAIL() << "the named value is missing";
  } catch (const EABSException& e) {
    EXPECT_STREQ(e.what(), "Value for parameter 'Second' not found - Native error: 30358");
  }
}

TEST(Lexer, NoParamsLeavesColonAndQuestionMarkAsSigns) {
  // With noParams, ":b" stays one word token and "?" is a sign.
  EXPECT_EQ(Scan("a = :b ?", nullptr, true), (Commands{{"id:a", "id:=", "id::b", "id:?"}}));
}

TEST(Lexer, CursorWalksAndStopsAtTheEnd) {
  TABSLexer lexer("a b; c", nullptr, true);
  // Until GetNextCommand runs, no command is current.
  EXPECT_EQ(lexer.CurrentCommandNo(), -1);
  ASSERT_TRUE(lexer.GetNextCommand());
  TToken token;
  ASSERT_TRUE(lexer.GetCurrentToken(token));
  EXPECT_EQ(token.Text, "a");
  ASSERT_TRUE(lexer.GetNextToken(token));
  EXPECT_EQ(token.Text, "b");
  // Looking past the last token fails and resets the output token to an empty tktNone.
  EXPECT_FALSE(lexer.LookNextToken(token));
  EXPECT_EQ(token.TokenType, tktNone);
  EXPECT_TRUE(token.Text.empty());
  EXPECT_FALSE(lexer.GetNextToken(token));
  // The failed step left the position past the end, so the current token is gone as well.
  EXPECT_FALSE(lexer.GetCurrentToken(token));
  ASSERT_TRUE(lexer.SetCurrentTokenNo(0, token));
  EXPECT_EQ(token.Text, "a");
  // Skips forward to the next token whose type is in the set; here that is b.
  EXPECT_TRUE(lexer.GetNextSpecifiedToken(token, TokenSet({tktString})));
  EXPECT_EQ(token.Text, "b");
  ASSERT_TRUE(lexer.GetNextCommand());
  // After the second command there is nothing left.
  EXPECT_FALSE(lexer.GetNextCommand());
}

// Every listing line ends with CRLF, and a bracketed name is listed without its brackets. The
// detailed form adds the reserved word, type, line and column for each token; the first flag adds
// an "SQL:" line holding the command text without its semicolon.
TEST(Lexer, TestListing) {
  TABSLexer lexer("select x;\n[y]", nullptr, true);
  EXPECT_EQ(lexer.Test(false, false),
            "Number of commands: 2\r\nCommand #1:\r\nselect\r\nx\r\nCommand #2:\r\ny\r\n");
  EXPECT_EQ(lexer.Test(false, true),
            "Number of commands: 2\r\nCommand #1:\r\n"
            "select\r\nReservedWord = SELECT\r\nType = tktReservedWord\r\nLine = 1\r\n"
            "Column = 1\r\n"
            "x\r\nReservedWord = None\r\nType = tktString\r\nLine = 1\r\nColumn = 8\r\n"
            "Command #2:\r\n"
            "y\r\nReservedWord = None\r\nType = tktBracketedString\r\nLine = 2\r\nColumn = 1\r\n");
  EXPECT_NE(lexer.Test(true, false).find("SQL: select x\r\n"), std::string::npos);
}

}  // namespace
}  // namespace estampo
