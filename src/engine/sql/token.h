// TToken and TSQLCommand: the lexer's output. A token keeps its type, keyword number, text (the
// content without quotes; a parameter's name without the colon), its 1-based line and column,
// and for a parameter the copy of the value taken when the script was scanned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/abs_variant.h"
#include "engine/sql/reserved_words.h"

namespace estampo {

enum TTokenType : std::uint8_t {
  tktNone,
  tktString,
  tktQuotedString,
  tktBracketedString,
  tktInt,
  tktFloat,
  tktReservedWord,
  tktParameter,
  tktLeftParenthesis,
  tktRightParenthesis,
  tktComma,
  tktDot
};

// The enumeration name ("tktString").
const char* TokenTypeName(TTokenType type);

// A set of token types, for the "expect one of" checks of the parsers.
using TTokenTypes = std::uint16_t;
constexpr TTokenTypes TokenSet(std::initializer_list<TTokenType> types) {
  TTokenTypes set = 0;
  for (TTokenType t : types) set |= static_cast<TTokenTypes>(1u << t);
  return set;
}
constexpr bool InSet(TTokenTypes set, TTokenType type) { return (set >> type) & 1u; }

struct TToken {
  TTokenType TokenType = tktNone;
  TReservedWord ReservedWord = rwNone;
  std::string Text;
  // Shared by the copies of a parameter token; the lexer's commands keep it alive.
  std::shared_ptr<const TABSVariant> ParamValue;
  unsigned LineNum = 0;
  unsigned ColumnNum = 0;
};

// True when the token is the keyword `word`; with rwNone, when it is any keyword token.
inline bool IsReservedWord(const TToken& token, TReservedWord word = rwNone) {
  return token.TokenType == tktReservedWord && (word == rwNone || token.ReservedWord == word);
}

struct TSQLCommand {
  std::vector<TToken> Tokens;
  int CurrentTokenNo = 0;
  int NumTokens() const { return static_cast<int>(Tokens.size()); }
};

}  // namespace estampo
