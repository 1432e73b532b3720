// TParseCursor: the statement and expression parsers' view of the current command of a lexer.
// The cursor stands on the next token to read; reading past the last token yields nothing, and
// errors then name the position of the command's last token. The Raise helpers build the
// parser messages, which all end with the 1-based "at line %d, column %d".
#pragma once

#include <string>
#include <string_view>

#include "engine/sql/lexer.h"

namespace estampo {

class TParseCursor {
 public:
  explicit TParseCursor(TABSLexer& lexer) : lexer_(lexer) {}

  TABSLexer& Lexer() const { return lexer_; }
  // The token `offset` places after the cursor, or null past the end.
  const TToken* Peek(int offset = 0) const;
  bool AtEnd() const { return Peek() == nullptr; }
  // The token at the cursor, moving past it; null at the end.
  const TToken* Take();
  int Position() const { return lexer_.GetCurrentTokenNo(); }
  void Restore(int position) { lexer_.SetCurrentTokenNo(position); }

  // The token at the cursor is the keyword `word` (a bare keyword, not a quoted name).
  bool IsKeyword(TReservedWord word, int offset = 0) const;
  bool IsType(TTokenType type, int offset = 0) const;
  // The token is the sign `sign` ("=", "*", "||"...), written as a bare word.
  bool IsSign(std::string_view sign, int offset = 0) const;
  // Takes the token when it is the keyword; returns whether it did.
  bool TakeKeyword(TReservedWord word);

  // Line and column of the token at the cursor, or of the command's last token at the end.
  unsigned Line() const;
  unsigned Column() const;
  // The text of the token at the cursor, or the empty text at the end.
  std::string Text() const;

  // "Unexpected end of SQL command found at line %d, column %d".
  [[noreturn]] void RaiseEnd(int code) const;
  // A message whose only text argument is the token at the cursor, followed by the position;
  // at the end of the command, RaiseEnd(endCode) instead.
  [[noreturn]] void RaiseFound(int code, const char* format, int endCode = 30161) const;
  // "Token '%s' expected, but '%s' found at line %d, column %d".
  [[noreturn]] void RaiseTokenExpected(int code, std::string_view expected,
                                       int endCode = 30161) const;
  // A message with only the position.
  [[noreturn]] void RaiseAt(int code, const char* format) const;

 private:
  TABSLexer& lexer_;
};

// The name a name token stands for: its text, or a parameter's value as text.
std::string NameOf(const TToken& token);

}  // namespace estampo
