/*
 * Walks the commands and tokens that ScanSqlScript builds once at construction, using two cursors:
 * a command number that starts before the first command, and a token number kept in each command.
 * GetNextCommand moves the command cursor. The token readers look only at the current command and
 * turn any position out of range into tktNone and false instead of failing. AddCommand and
 * AddToken build the same structure by hand, and Test prints it back.
 */
#include "engine/sql/lexer.h"

#include "engine/sql/sql_scanner.h"

namespace estampo {

const char* TokenTypeName(TTokenType type) {
  // The names are indexed by the enum's value, so they must stay in TTokenType's order; any type
  // past tktDot reads as "tktNone".
  static const char* const kNames[] = {
      "tktNone",  "tktString",       "tktQuotedString", "tktBracketedString", "tktInt",
      "tktFloat", "tktReservedWord", "tktParameter",    "tktLeftParenthesis", "tktRightParenthesis",
      "tktComma", "tktDot"};
  return type <= tktDot ? kNames[type] : "tktNone";
}

// Every error the scanner raises leaves the constructor, so no lexer object exists for a script it
// rejects.
TABSLexer::TABSLexer(std::string_view sqlScript, const TABSSQLParams* sqlParams, bool noParams)
    : FCommands(ScanSqlScript(sqlScript, sqlParams, noParams)) {}

const TSQLCommand* TABSLexer::Current() const {
  // Null both before the first GetNextCommand (number -1) and after walking past the last command;
  // callers use this to detect that there is no command.
  if (FCurrentCommandNo < 0 || FCurrentCommandNo >= NumCommands()) return nullptr;
  return &FCommands[FCurrentCommandNo];
}

TSQLCommand* TABSLexer::Current() {
  if (FCurrentCommandNo < 0 || FCurrentCommandNo >= NumCommands()) return nullptr;
  return &FCommands[FCurrentCommandNo];
}

bool TABSLexer::GetNextCommand() {
  // The number stops at NumCommands, so calls past the end keep returning false. With 2 commands:
  // -1 becomes 0 (true), then 1 (true), then 2 (false), then stays 2.
  if (FCurrentCommandNo < NumCommands()) ++FCurrentCommandNo;
  return FCurrentCommandNo < NumCommands();
}

bool TABSLexer::GetCurrentToken(TToken& token) const {
  const TSQLCommand* command = Current();
  if (command == nullptr || command->CurrentTokenNo < 0 ||
      command->CurrentTokenNo >= command->NumTokens()) {
    token.TokenType = tktNone;
    return false;
  }
  token = command->Tokens[command->CurrentTokenNo];
  return true;
}

bool TABSLexer::LookNextToken(TToken& token) const {
  const TSQLCommand* command = Current();
  // Without a command, 0 only gives `next` a value; the null test below decides the result.
  int next = command == nullptr ? 0 : command->CurrentTokenNo + 1;
  if (command == nullptr || next < 0 || next >= command->NumTokens()) {
    token.TokenType = tktNone;
    token.ReservedWord = rwNone;
    token.Text.clear();
    token.ParamValue.reset();
    return false;
  }
  token = command->Tokens[next];
  return true;
}

bool TABSLexer::GetNextToken(TToken& token) {
  // The cursor moves even when nothing was found, but never beyond NumTokens, so after the last
  // token GetCurrentToken fails too.
  bool found = LookNextToken(token);
  if (TSQLCommand* command = Current()) {
    if (command->CurrentTokenNo < command->NumTokens()) ++command->CurrentTokenNo;
  }
  return found;
}

int TABSLexer::GetCurrentTokenNo() const {
  const TSQLCommand* command = Current();
  return command == nullptr ? 0 : command->CurrentTokenNo;
}

// Not bounds-checked; a number out of range surfaces later as tktNone from GetCurrentToken.
void TABSLexer::SetCurrentTokenNo(int tokenNo) {
  if (TSQLCommand* command = Current()) command->CurrentTokenNo = tokenNo;
}

bool TABSLexer::SetCurrentTokenNo(int tokenNo, TToken& token) {
  SetCurrentTokenNo(tokenNo);
  return GetCurrentToken(token);
}

// Tokens of other types are consumed; on false the cursor stands at the end of the command.
bool TABSLexer::GetNextSpecifiedToken(TToken& token, TTokenTypes types) {
  while (GetNextToken(token))
    if (InSet(types, token.TokenType)) return true;
  return false;
}

void TABSLexer::AddCommand() {
  FCommands.emplace_back();
  FCurrentCommandNo = NumCommands() - 1;
}

void TABSLexer::AddToken(const TToken& token) {
  // A fresh lexer has no current command, so the first token opens one without a separate
  // AddCommand.
  if (Current() == nullptr) AddCommand();
  Current()->Tokens.push_back(token);
}

std::string TABSLexer::Test(bool generate, bool showDetails) const {
  static constexpr const char* kEol = "\r\n";
  std::string out = "Number of commands: " + std::to_string(NumCommands()) + kEol;
  for (int i = 0; i < NumCommands(); ++i) {
    const TSQLCommand& command = FCommands[i];
    out += "Command #" + std::to_string(i + 1) + ":" + kEol;
    for (const TToken& token : command.Tokens) {
      out += token.Text + kEol;
      if (!showDetails) continue;
      out += token.ReservedWord == rwNone
                 ? std::string("ReservedWord = None")
                 : "ReservedWord = " + std::string(ReservedWordText(token.ReservedWord));
      out += kEol;
      out += std::string("Type = ") + TokenTypeName(token.TokenType) + kEol;
      out += "Line = " + std::to_string(token.LineNum) + kEol;
      out += "Column = " + std::to_string(token.ColumnNum) + kEol;
    }
    if (generate) {
      std::string line;
      // Tokens are joined with single spaces, so the script's own spacing and line breaks are not
      // reproduced.
      for (const TToken& token : command.Tokens) line += (line.empty() ? "" : " ") + token.Text;
      out += "SQL: " + line + kEol;
    }
  }
  return out;
}

}  // namespace estampo
