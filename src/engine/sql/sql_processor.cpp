/*
 * Chooses a lexed command's statement class by its first keyword, and drives a whole script. The
 * script is tokenized once, then each command is parsed and passed to the executor in turn, and
 * the affected rows are summed. CREATE, DROP and ALTER look one token ahead to choose the object
 * kind.
 */
#include "engine/sql/sql_processor.h"

#include "engine/base/abs_exception.h"
#include "engine/sql/ddl_index.h"
#include "engine/sql/ddl_table.h"
#include "engine/sql/sql_modify.h"
#include "engine/sql/sql_transaction.h"
#include "engine/sql/sql_union.h"

namespace estampo {

namespace {

using Command = std::unique_ptr<TABSSQLCommand>;

// Upcasts a freshly parsed command.
template <typename T>
Command Parsed(TABSLexer& lexer, const TABSQueryContext* query) {
  return TABSSQLCommand::Create<T>(lexer, query);
}

// TABLE picks create table, and UNIQUE or INDEX picks create index. Otherwise CREATE is taken so
// that RaiseFound names the token after it: "CREATE VIEW v" reports VIEW.
Command ParseCreate(TParseCursor& cursor, TABSLexer& lexer, const TABSQueryContext* query) {
  if (cursor.IsKeyword(rwTABLE, 1)) return Parsed<TABSDDLCreateTable>(lexer, query);
  if (cursor.IsKeyword(rwUNIQUE, 1) || cursor.IsKeyword(rwINDEX, 1))
    return Parsed<TABSDDLCreateIndex>(lexer, query);
  cursor.Take();
  cursor.RaiseFound(30147, "Object type keyword expected, but '%s' found at line %d, column %d",
                    30148);
}

Command ParseDrop(TParseCursor& cursor, TABSLexer& lexer, const TABSQueryContext* query) {
  if (cursor.IsKeyword(rwTABLE, 1)) return Parsed<TABSDDLDropTable>(lexer, query);
  if (cursor.IsKeyword(rwINDEX, 1)) return Parsed<TABSDDLDropIndex>(lexer, query);
  cursor.Take();
  cursor.RaiseFound(30149, "Object type keyword expected, but '%s' found at line %d, column %d",
                    30150);
}

}  // namespace

Command ParseSQLCommand(TABSLexer& lexer, const TABSQueryContext* query) {
  TParseCursor cursor(lexer);
  const TToken* first = cursor.Peek();
  if (first == nullptr) throw EABSException(30145, "Blank SQL command");
  // A leading "(" or SELECT is a query expression, possibly with UNION. Only this branch checks
  // here for leftover tokens after the parsed command (20260).
  if (first->TokenType == tktLeftParenthesis || IsReservedWord(*first, rwSELECT)) {
    Command command = Parsed<TABSSQLUnion>(lexer, query);
    if (!cursor.AtEnd())
      cursor.RaiseFound(20260, "End of SQL command expected, but '%s' found at line %d, column %d");
    return command;
  }
  // Names, numbers and parameters cannot start a statement; only a recognised reserved word
  // reaches the switch.
  if (first->TokenType != tktReservedWord || first->ReservedWord == rwNone)
    cursor.RaiseFound(30154, "SQL token expected, but '%s' found at line %d, column %d");
  switch (first->ReservedWord) {
    case rwINSERT:
      return Parsed<TABSSQLInsert>(lexer, query);
    case rwUPDATE:
      return Parsed<TABSSQLUpdate>(lexer, query);
    case rwDELETE:
      return Parsed<TABSSQLDelete>(lexer, query);
    case rwCREATE:
      return ParseCreate(cursor, lexer, query);
    case rwDROP:
      return ParseDrop(cursor, lexer, query);
    case rwALTER:
      // ALTER is supported only for tables; taking ALTER makes the error name the token that
      // stands where TABLE should be.
      if (!cursor.IsKeyword(rwTABLE, 1)) {
        cursor.Take();
        cursor.RaiseFound(
            30151, "Object type keyword expected, but '%s' found at line %d, column %d", 30152);
      }
      return Parsed<TABSDDLAlterTable>(lexer, query);
    case rwRENAME:
      // "RENAME" alone is reported as an unexpected end (30353) before the rename parser runs.
      if (cursor.Peek(1) == nullptr) {
        cursor.Take();
        cursor.RaiseEnd(30353);
      }
      return Parsed<TABSDDLRenameTable>(lexer, query);
    case rwTRUNCATE:
      return Parsed<TABSDDLTruncateTable>(lexer, query);
    case rwSTART:
      return Parsed<TABSSQLStartTransaction>(lexer, query);
    case rwCOMMIT:
      return Parsed<TABSSQLCommit>(lexer, query);
    case rwROLLBACK:
      return Parsed<TABSSQLRollback>(lexer, query);
    default:
      cursor.RaiseFound(30153, "SQL token expected, but '%s' found at line %d, column %d");
  }
}

void TABSSQLProcessor::OpenQuery() {
  // The previous run's command is released before the lexer it was parsed from, and both are
  // cleared before tokenizing, so a failure leaves no stale state behind.
  FRowsAffected = 0;
  FCurrent.reset();
  FLex.reset();
  // Parameter values are copied into tokens during this construction; changing SQLParams
  // afterwards has no effect on this run.
  FLex = std::make_unique<TABSLexer>(FSqlText, &FSQLParams, false);
  // A script of only comments or semicolons, such as ";;", produces no commands and gets this
  // error.
  if (FLex->NumCommands() == 0) throw EABSException(30145, "Blank SQL command");
  while (FLex->GetNextCommand()) {
    // The previous command object is freed before the next one is parsed, so only one exists at a
    // time; without an executor the commands are only parsed.
    FCurrent.reset();
    FCurrent = ParseSQLCommand(*FLex, ABSQuery);
    // Counts add up across the script: two commands affecting 3 and 2 rows give RowsAffected 5.
    if (FExecutor) FRowsAffected += FExecutor(*FCurrent);
  }
}

}  // namespace estampo
