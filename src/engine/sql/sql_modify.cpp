/*
 * Parses INSERT, UPDATE and DELETE statements from the lexer's current command, reading tokens
 * through cursor_. INSERT reads the target table and an optional column list. It then reads either
 * VALUES rows, each checked to have the same width, or a SELECT subquery, bare or in parentheses.
 * UPDATE reads the table, then either comma-separated assignments or one row assignment from a
 * subquery, and then builds a separate lexer holding a synthetic "select * from table ... WHERE
 * ..." parsed into SelectCommand. DELETE instead rewrites its own token list in place into a
 * SELECT and parses that. Synthetic tokens take their line and column from a real token, so parse
 * errors point into the user's text.
 */
#include "engine/sql/sql_modify.h"

#include "engine/base/abs_exception.h"

namespace estampo {

namespace {

// Plain, quoted, bracketed and reserved words all count as column names; a null token (end of
// command) gives false, so a column list cut short is reported as "Field name expected".
bool IsFieldNameToken(const TToken* t) {
  return t && (t->TokenType == tktString || t->TokenType == tktQuotedString ||
               t->TokenType == tktBracketedString || t->TokenType == tktReservedWord);
}

// Line and column are copied from `at` so that errors raised while parsing a synthetic token
// report a real position in the statement.
TToken MakeToken(TTokenType type, std::string text, TReservedWord word, const TToken& at) {
  TToken token;
  token.TokenType = type;
  token.Text = std::move(text);
  token.ReservedWord = word;
  token.LineNum = at.LineNum;
  token.ColumnNum = at.ColumnNum;
  return token;
}

}  // namespace

// ---- INSERT -----------------------------------------------------------------------------

void TABSSQLInsert::Parse() {
  // Takes the INSERT keyword itself; the blank check below then needs at least one more token.
  cursor_.Take();
  if (cursor_.AtEnd()) throw EABSException(30204, "Blank SQL command");
  if (!cursor_.TakeKeyword(rwINTO)) cursor_.RaiseTokenExpected(30206, "INTO", 30203);
  TTableRef ref = ParseTableRef(cursor_, {30207, 30210, false}, QueryInMemory());
  DatabaseName = ref.DatabaseName;
  TableName = ref.TableName;
  Password = ref.Password;
  InMemory = IntoMemory = ref.InMemory;
  // A "(" opens a column list unless the token after it is SELECT or another "(": "INSERT INTO t
  // (SELECT ...)" skips ParseFieldNames, while "INSERT INTO t (a, b) VALUES ..." calls it.
  bool parenthesisedSelect =
      cursor_.IsType(tktLeftParenthesis) &&
      (cursor_.IsKeyword(rwSELECT, 1) || cursor_.IsType(tktLeftParenthesis, 1));
  if (cursor_.IsType(tktLeftParenthesis) && !parenthesisedSelect) ParseFieldNames();
  // After the optional column list the source is VALUES, a bare SELECT or a parenthesised query,
  // so "INSERT INTO t (a) (SELECT b FROM u)" reaches the third branch.
  if (cursor_.IsKeyword(rwVALUES)) {
    ParseValues();
  } else if (cursor_.IsKeyword(rwSELECT)) {
    SubQuery = ParseQueryExpression(*LLex, LQuery);
  } else if (cursor_.IsType(tktLeftParenthesis)) {
    // The opening "(" is taken here, and its matching ")" must directly follow the query.
    cursor_.Take();
    SubQuery = ParseQueryExpression(*LLex, LQuery);
    if (!cursor_.IsType(tktRightParenthesis))
      cursor_.RaiseAt(20256, "Missing symbol ')' at line %d, column %d");
    cursor_.Take();
  } else {
    cursor_.RaiseTokenExpected(30211, "VALUES", 30213);
  }
}

// Entered on "(". Names are collected until ")", each followed by "," or ")". An empty list "()"
// fails because ")" is not a field-name token. Repeated names are stored as given.
void TABSSQLInsert::ParseFieldNames() {
  cursor_.Take();
  for (;;) {
    if (!IsFieldNameToken(cursor_.Peek()))
      cursor_.RaiseFound(2156, "Field name expected, but '%s' found at line %d, column %d", 30213);
    // The scanner leaves quotes and brackets out of a token's text, so "[my col]" is stored as my
    // col.
    FieldNames.push_back(cursor_.Take()->Text);
    if (cursor_.IsType(tktComma)) {
      cursor_.Take();
      continue;
    }
    if (!cursor_.IsType(tktRightParenthesis))
      cursor_.RaiseFound(30212, "')' or ',' symbol expected, but '%s' found at line %d, column %d",
                         30213);
    cursor_.Take();
    return;
  }
}

// Entered on VALUES; reads rows of the form "(expr, expr, ...)" separated by commas until no comma
// follows a row.
void TABSSQLInsert::ParseValues() {
  cursor_.Take();
  do {
    if (!cursor_.IsType(tktLeftParenthesis))
      cursor_.RaiseFound(30214, "'(' symbol expected, but '%s' found at line %d, column %d", 30213);
    // The row's "(" position is saved before it is taken, so the width error points at the start
    // of the offending row rather than past its end.
    unsigned rowLine = cursor_.Line(), rowColumn = cursor_.Column();
    cursor_.Take();
    std::vector<std::unique_ptr<TABSExpression>> row;
    for (;;) {
      auto value = std::make_unique<TABSExpression>();
      // The expression parser advances the shared lexer itself; an empty result means no value
      // could be read at the current token, as in "VALUES (1, )".
      value->ParseForValueExpression(LQuery, *LLex);
      if (value->IsEmpty())
        cursor_.RaiseFound(30357, "Error parsing parameter '%s' at line %d, column %d", 30213);
      row.push_back(std::move(value));
      if (cursor_.IsType(tktComma)) {
        cursor_.Take();
        continue;
      }
      if (!cursor_.IsType(tktRightParenthesis))
        cursor_.RaiseFound(
            30212, "')' or ',' symbol expected, but '%s' found at line %d, column %d", 30213);
      cursor_.Take();
      break;
    }
    // Every row must have as many values as the column list (or, without one, as the first
    // row): a shorter or longer later row would otherwise reach execution unnoticed.
    std::size_t expected = !FieldNames.empty() ? FieldNames.size()
                           : Rows.empty()      ? row.size()
                                               : Rows.front().size();
    // With no column list the first row always passes and fixes the width: "VALUES (1,2),(3)" sets
    // expected to 2 for the second row, which has 1 value, so error 20259 reports "2 <> 1" at the
    // second "(".
    if (expected != row.size())
      throw EABSException(20259,
                          "Number of field names does not equal the number of field values: %d "
                          "<> %d. Found at line %d, column %d",
                          {std::int64_t(expected), std::int64_t(row.size()), std::int64_t(rowLine),
                           std::int64_t(rowColumn)});
    // A following comma is consumed in the loop condition (Take returns that comma, which is
    // non-null) and starts another row; any other token ends VALUES and is left for the caller.
    Rows.push_back(std::move(row));
  } while (cursor_.IsType(tktComma) && cursor_.Take());
}

// ---- UPDATE -----------------------------------------------------------------------------

void TABSSQLUpdate::Parse() {
  // Takes the UPDATE keyword; the table reference must follow it.
  cursor_.Take();
  if (cursor_.AtEnd()) throw EABSException(30216, "Blank SQL command");
  // The whole reference is kept because BuildSelect reuses its name token, pseudonym, database,
  // MEMORY flag and password token.
  Table = ParseTableRef(cursor_, {30217, 30238}, QueryInMemory());
  IntoMemory = Table.InMemory;
  if (!cursor_.TakeKeyword(rwSET)) cursor_.RaiseTokenExpected(30220, "SET");
  // A "(" right after SET selects the row form "(a, b) = (SELECT ...)"; anything else is read as
  // "col = expr" assignments.
  if (cursor_.IsType(tktLeftParenthesis)) {
    ParseRowAssignment();
  } else {
    for (;;) {
      TABSUpdateAssignment assignment;
      assignment.FieldName = ParseColumnName();
      if (!cursor_.IsSign("=")) cursor_.RaiseTokenExpected(30221, "=", 30224);
      cursor_.Take();
      assignment.ValueExpr = std::make_unique<TABSExpression>();
      assignment.ValueExpr->ParseForValueExpression(LQuery, *LLex);
      if (assignment.ValueExpr->IsEmpty())
        cursor_.RaiseFound(30357, "Error parsing parameter '%s' at line %d, column %d", 30224);
      Assignments.push_back(std::move(assignment));
      // The list ends at the end of the command or at WHERE; otherwise a comma must follow, and a
      // comma with nothing after it is reported as an unexpected end (30223).
      if (cursor_.AtEnd() || cursor_.IsKeyword(rwWHERE)) break;
      if (!cursor_.IsType(tktComma)) cursor_.RaiseTokenExpected(30222, ",");
      cursor_.Take();
      if (cursor_.AtEnd()) cursor_.RaiseEnd(30223);
    }
  }
  // The position of the WHERE token itself, not the one after it, so BuildSelect copies the
  // keyword along with its condition; -1 means no filter.
  int whereTokenNo = cursor_.IsKeyword(rwWHERE) ? cursor_.Position() : -1;
  BuildSelect(whereTokenNo);
}

// Reads one column name, removing a qualifier that names the updated table or its alias, ignoring
// case. For "UPDATE Orders o SET O.total = 1" the result is total. With any other qualifier the
// dot stays unread, so the caller's "=" check fails.
std::string TABSSQLUpdate::ParseColumnName() {
  const TToken* token = cursor_.Take();
  if (token == nullptr) cursor_.RaiseEnd(30223);
  std::string name = token->Text;
  // "table.column" where table is the updated table (or its alias).
  if (cursor_.IsType(tktDot) && cursor_.Peek(1) != nullptr &&
      (SameTextIgnoringCase(name, Table.TableName) ||
       SameTextIgnoringCase(name, Table.Pseudonym))) {
    cursor_.Take();
    name = cursor_.Take()->Text;
  }
  return name;
}

void TABSSQLUpdate::ParseRowAssignment() {
  cursor_.Take();
  // At least one name is read; each comma is consumed in the loop condition, and qualified names
  // are reduced as in ParseColumnName.
  do RowFieldNames.push_back(ParseColumnName());
  while (cursor_.IsType(tktComma) && cursor_.Take());
  if (!cursor_.IsType(tktRightParenthesis)) cursor_.RaiseTokenExpected(30494, ")");
  cursor_.Take();
  if (!cursor_.IsSign("=")) cursor_.RaiseTokenExpected(30495, "=");
  cursor_.Take();
  if (!cursor_.IsType(tktLeftParenthesis)) cursor_.RaiseTokenExpected(30496, "(");
  cursor_.Take();
  RowSubQuery = ParseQueryExpression(*LLex, LQuery);
  if (!cursor_.IsType(tktRightParenthesis))
    cursor_.RaiseAt(20256, "Missing symbol ')' at line %d, column %d");
  cursor_.Take();
}

// select * from [MEMORY] ["database" .] table [alias] [PASSWORD p] [WHERE ...], carrying the
// statement's own WHERE tokens and their parameter values over.
void TABSSQLUpdate::BuildSelect(int whereTokenNo) {
  // The current command is still the UPDATE statement; its first token only lends its position to
  // the synthetic tokens.
  const TSQLCommand& command = LLex->Command(LLex->CurrentCommandNo());
  const TToken& at = command.Tokens.front();
  // A fresh one-command lexer holds the SELECT, so the statement's own token list is left
  // unchanged, unlike DELETE, which rewrites its tokens.
  SelectLexer = std::make_unique<TABSLexer>();
  SelectLexer->AddCommand();
  SelectLexer->AddToken(MakeToken(tktReservedWord, "select", rwSELECT, at));
  SelectLexer->AddToken(MakeToken(tktString, "*", rwNone, at));
  SelectLexer->AddToken(MakeToken(tktReservedWord, "from", rwFROM, at));
  if (Table.InMemory) SelectLexer->AddToken(MakeToken(tktReservedWord, "MEMORY", rwMEMORY, at));
  if (!Table.DatabaseName.empty()) {
    // The database name is re-emitted as a quoted-string token followed by a dot, whatever form it
    // had in the statement.
    SelectLexer->AddToken(MakeToken(tktQuotedString, Table.DatabaseName, rwNone, at));
    SelectLexer->AddToken(MakeToken(tktDot, ".", rwNone, at));
  }
  // The table's own last name token is copied with its type and position; the alias is re-emitted
  // as a bracketed string.
  SelectLexer->AddToken(Table.NameTokens.back());
  if (!Table.Pseudonym.empty())
    SelectLexer->AddToken(MakeToken(tktBracketedString, Table.Pseudonym, rwNone, at));
  if (Table.HasPassword) {
    SelectLexer->AddToken(MakeToken(tktReservedWord, "PASSWORD", rwPASSWORD, at));
    SelectLexer->AddToken(Table.PasswordToken);
  }
  // The WHERE tokens are copied as they are, parameter tokens included, so their already bound
  // ParamValue objects are shared rather than bound again.
  if (whereTokenNo >= 0)
    for (int i = whereTokenNo; i < command.NumTokens(); ++i)
      SelectLexer->AddToken(command.Tokens[i]);
  // Moves the statement's cursor to its end, so the whole UPDATE counts as consumed; the WHERE
  // clause is parsed only in the SELECT copy.
  cursor_.Restore(command.NumTokens());
  SelectCommand = ParseQueryExpression(*SelectLexer, LQuery);
}

// ---- DELETE -----------------------------------------------------------------------------

void TABSSQLDelete::Parse() {
  // The command's token list is changed in place, so anything that later reads this command sees
  // the rewritten SELECT.
  TSQLCommand* command = LLex->CurrentCommand();
  if (command->NumTokens() < 2) throw EABSException(30146, "Blank SQL command");
  // DELETE FROM t WHERE ...  becomes  select * FROM t WHERE ...
  const TToken& first = command->Tokens.front();
  TToken select = MakeToken(tktReservedWord, "select", rwSELECT, first);
  TToken star = MakeToken(tktString, "*", rwNone, first);
  // Worked through: [DELETE, FROM, t, WHERE, x] becomes [select, DELETE, FROM, ...] after the
  // insert, then index 1 is overwritten to give [select, *, FROM, t, WHERE, x].
  command->Tokens.insert(command->Tokens.begin(), select);
  command->Tokens[1] = star;
  // Rewinds to the first token so the SELECT parser starts at the inserted "select"; FROM and the
  // rest are checked only by that parser.
  cursor_.Restore(0);
  SelectCommand = TABSSQLCommand::Create<TABSSQLSelect>(*LLex, LQuery);
}

}  // namespace estampo
