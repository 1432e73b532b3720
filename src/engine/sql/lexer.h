// TABSLexer: splits an SQL script into commands of typed tokens in one pass at construction,
// binding parameter values as it goes. Commands end at ";" (outside quotes and comments) and at
// the end of the script; empty commands are not kept. Unbalanced parentheses, an unterminated
// quoted text, a bad numeric literal and a parameter missing from the list are raised with their
// position before anything else sees the script.
//
// The parsers walk the tokens of the current command with a cursor that starts at the first
// token and can be moved back to back-track.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/sql_params.h"
#include "engine/sql/token.h"

namespace estampo {

class TABSLexer {
 public:
  // An empty lexer, filled with AddCommand/AddToken (internal statements).
  TABSLexer() = default;
  // Scans `sqlScript`. With `noParams`, ":" and "?" start no parameter. `sqlParams` may be null.
  TABSLexer(std::string_view sqlScript, const TABSSQLParams* sqlParams, bool noParams);

  int NumCommands() const { return static_cast<int>(FCommands.size()); }
  int CurrentCommandNo() const { return FCurrentCommandNo; }
  const TSQLCommand& Command(int index) const { return FCommands.at(index); }

  // Advances to the next command; false once past the last.
  bool GetNextCommand();
  // The token at the cursor; past the end the type becomes tktNone (the rest of `token` is
  // left as it was, so errors can still name the last position) and the result is false.
  bool GetCurrentToken(TToken& token) const;
  // The token after the cursor, without moving; past the end: tktNone, empty text, false.
  bool LookNextToken(TToken& token) const;
  // LookNextToken, then moves the cursor by one (also at the end).
  bool GetNextToken(TToken& token);
  int GetCurrentTokenNo() const;
  void SetCurrentTokenNo(int tokenNo);
  bool SetCurrentTokenNo(int tokenNo, TToken& token);
  // Moves forward until a token whose type is in `types`; false when none is left.
  bool GetNextSpecifiedToken(TToken& token, TTokenTypes types);

  // The current command, for statements that rewrite their own tokens; null when none.
  TSQLCommand* CurrentCommand() { return Current(); }

  // Appends an empty command and makes it current / appends a token to the current command.
  void AddCommand();
  void AddToken(const TToken& token);

  // A diagnostic listing of the commands and their tokens (lines end in CR LF). With
  // `generate`, each command is followed by its tokens joined back into one line of text; with
  // `showDetails`, each token by its keyword, type, line and column.
  std::string Test(bool generate, bool showDetails) const;

 private:
  const TSQLCommand* Current() const;
  TSQLCommand* Current();

  std::vector<TSQLCommand> FCommands;
  int FCurrentCommandNo = -1;
};

}  // namespace estampo
