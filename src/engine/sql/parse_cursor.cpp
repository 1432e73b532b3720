/*
 * Reads the tokens of the lexer's current command for the parsers. Each lookup goes through
 * CurrentCommand, which yields null when the lexer's command number is out of range, and through
 * Peek, which bounds-checks CurrentTokenNo plus an offset, so both a missing command and a read
 * past the end come out as a null token. Take advances by writing the lexer's token number back,
 * so the cursor keeps no position of its own and Restore can rewind it. The Raise helpers throw
 * EABSException with the position from Line and Column, and switch to the end-of-command message
 * when no token remains.
 */
#include "engine/sql/parse_cursor.h"

#include "engine/base/abs_exception.h"

namespace estampo {

namespace {

// Yields null both for a negative command number and for one past the last command, so callers
// need not check the lexer's state.
const TSQLCommand* CurrentCommand(const TABSLexer& lexer) {
  int no = lexer.CurrentCommandNo();
  return no >= 0 && no < lexer.NumCommands() ? &lexer.Command(no) : nullptr;
}

}  // namespace

const TToken* TParseCursor::Peek(int offset) const {
  const TSQLCommand* command = CurrentCommand(lexer_);
  if (command == nullptr) return nullptr;
  // The offset may be negative to look back: at token 3, offset -1 gives index 2, while offset -4
  // gives -1 and so null.
  int index = command->CurrentTokenNo + offset;
  return index >= 0 && index < command->NumTokens() ? &command->Tokens[index] : nullptr;
}

const TToken* TParseCursor::Take() {
  const TToken* token = Peek();
  // Advances only when a token exists, so repeated calls at the end keep returning null and never
  // move the position past NumTokens.
  if (token != nullptr) lexer_.SetCurrentTokenNo(Position() + 1);
  return token;
}

bool TParseCursor::IsKeyword(TReservedWord word, int offset) const {
  const TToken* token = Peek(offset);
  return token != nullptr && token->TokenType == tktReservedWord && token->ReservedWord == word;
}

bool TParseCursor::IsType(TTokenType type, int offset) const {
  const TToken* token = Peek(offset);
  return token != nullptr && token->TokenType == type;
}

bool TParseCursor::IsSign(std::string_view sign, int offset) const {
  const TToken* token = Peek(offset);
  // Matches only tokens of type tktString whose text equals the sign exactly, case included.
  return token != nullptr && token->TokenType == tktString && token->Text == sign;
}

bool TParseCursor::TakeKeyword(TReservedWord word) {
  if (!IsKeyword(word)) return false;
  Take();
  return true;
}

unsigned TParseCursor::Line() const {
  if (const TToken* token = Peek()) return token->LineNum;
  const TSQLCommand* command = CurrentCommand(lexer_);
  return command && !command->Tokens.empty() ? command->Tokens.back().LineNum : 1;
}

unsigned TParseCursor::Column() const {
  if (const TToken* token = Peek()) return token->ColumnNum;
  const TSQLCommand* command = CurrentCommand(lexer_);
  return command && !command->Tokens.empty() ? command->Tokens.back().ColumnNum : 1;
}

std::string TParseCursor::Text() const {
  const TToken* token = Peek();
  return token ? token->Text : std::string();
}

void TParseCursor::RaiseEnd(int code) const {
  throw EABSException(code, "Unexpected end of SQL command found at line %d, column %d",
                      {std::int64_t(Line()), std::int64_t(Column())});
}

void TParseCursor::RaiseFound(int code, const char* format, int endCode) const {
  // Checked first because Text() is empty at the end and would otherwise produce a message with an
  // empty found token.
  if (AtEnd()) RaiseEnd(endCode);
  throw EABSException(code, format, {Text(), std::int64_t(Line()), std::int64_t(Column())});
}

void TParseCursor::RaiseTokenExpected(int code, std::string_view expected, int endCode) const {
  if (AtEnd()) RaiseEnd(endCode);
  throw EABSException(
      code, "Token '%s' expected, but '%s' found at line %d, column %d",
      {std::string(expected), Text(), std::int64_t(Line()), std::int64_t(Column())});
}

void TParseCursor::RaiseAt(int code, const char* format) const {
  throw EABSException(code, format, {std::int64_t(Line()), std::int64_t(Column())});
}

std::string NameOf(const TToken& token) {
  // A parameter token that carries a value is named by that value as text; one without a value
  // falls back to its own text.
  if (token.TokenType == tktParameter && token.ParamValue) return token.ParamValue->GetAsString();
  return token.Text;
}

}  // namespace estampo
