/*
 * Shared parsing helpers for statements: recognizing sign words and table-name tokens, reading
 * aliases, table references and ORDER BY lists. Each helper looks ahead through TParseCursor,
 * takes a token only when it fits, and otherwise raises a positioned error with the caller's code.
 */
#include "engine/sql/sql_command.h"

#include "engine/base/abs_exception.h"

namespace estampo {

bool IsSignWord(const TToken& token) {
  return token.TokenType == tktString && !token.Text.empty() &&
         std::string_view("+-*/=<>|!:?").find(token.Text[0]) != std::string_view::npos;
}

bool IsTableNameToken(const TToken* token) {
  if (token == nullptr) return false;
  switch (token->TokenType) {
    case tktString:
      return !IsSignWord(*token);
    case tktQuotedString:
    case tktBracketedString:
    case tktReservedWord:
    case tktParameter:
      return true;
    default:
      return false;
  }
}

bool ReadPseudonym(TParseCursor& cursor, std::string& pseudonym) {
  // After AS a quoted string may also serve as the alias, and any other token raises 30177.
  // Without AS a quoted string is not read as an alias, and reserved words count only when they
  // are no keyword (rwNone).
  if (cursor.TakeKeyword(rwAS)) {
    const TToken* token = cursor.Peek();
    bool ok =
        token && ((token->TokenType == tktString && !IsSignWord(*token)) ||
                  token->TokenType == tktQuotedString || token->TokenType == tktBracketedString ||
                  token->TokenType == tktParameter ||
                  (token->TokenType == tktReservedWord && token->ReservedWord == rwNone));
    if (!ok)
      cursor.RaiseFound(30177, "Field pseudonym expected, but '%s' found at line %d, column %d");
    pseudonym = NameOf(*cursor.Take());
    return true;
  }
  const TToken* token = cursor.Peek();
  if (token && ((token->TokenType == tktString && !IsSignWord(*token)) ||
                token->TokenType == tktBracketedString || token->TokenType == tktParameter ||
                (token->TokenType == tktReservedWord && token->ReservedWord == rwNone))) {
    pseudonym = NameOf(*cursor.Take());
    return true;
  }
  // Nothing was taken, so the cursor stays where it was.
  return false;
}

bool TABSSQLCommand::CheckPseudonym(std::string& pseudonym) {
  return ReadPseudonym(cursor_, pseudonym);
}

TTableRef ParseTableRef(TParseCursor& cursor, const TTableRefCodes& codes, bool inMemoryDefault) {
  TTableRef ref;
  ref.InMemory = inMemoryDefault;
  // MEMORY is the in-memory mark only when a name follows it.
  if (cursor.IsKeyword(rwMEMORY) && IsTableNameToken(cursor.Peek(1))) {
    cursor.Take();
    ref.InMemory = true;
  }
  auto readName = [&](int code) -> std::string {
    if (!IsTableNameToken(cursor.Peek()))
      cursor.RaiseFound(code, "Table name expected, but '%s' found at line %d, column %d");
    // The raw token is kept before the name is taken, so statements can rebuild the reference as
    // written.
    ref.NameTokens.push_back(*cursor.Peek());
    return NameOf(*cursor.Take());
  };
  ref.TableName = readName(codes.Name);
  if (cursor.IsType(tktDot)) {
    cursor.Take();
    // In "db.t" the first name becomes the database name and the second the table name.
    ref.DatabaseName = ref.TableName;
    ref.TableName = readName(codes.NameAfterDot ? codes.NameAfterDot : codes.Name);
  }
  // The alias is skipped when PASSWORD follows at once, so the keyword is not taken as an alias.
  if (codes.ReadAlias && !cursor.IsKeyword(rwPASSWORD)) ReadPseudonym(cursor, ref.Pseudonym);
  if (cursor.TakeKeyword(rwPASSWORD)) {
    const TToken* token = cursor.Peek();
    // Only a quoted string or a parameter is accepted as the password; anything else raises the
    // caller's Password code.
    if (!token || (token->TokenType != tktQuotedString && token->TokenType != tktParameter))
      cursor.RaiseFound(codes.Password,
                        "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found "
                        "at line %d, column %d");
    ref.PasswordToken = *token;
    ref.Password = NameOf(*cursor.Take());
    ref.HasPassword = true;
  }
  return ref;
}

// Expects the cursor on ORDER. A missing first spec raises 30190; a missing spec after a comma
// raises 30191. A spec may be a column number, but not after a dot (30187). For example, "ORDER BY
// t.a DESC, 2" yields {t, a, descending} and {"", "2", ascending}.
void TABSSQLCursorCommand::ParseOrderBy() {
  cursor_.Take();  // ORDER
  if (!cursor_.TakeKeyword(rwBY)) cursor_.RaiseTokenExpected(30188, "BY");
  int code = 30190;
  for (;;) {
    auto isSpecToken = [](const TToken* t) {
      return t &&
             ((t->TokenType == tktString && !IsSignWord(*t)) || t->TokenType == tktQuotedString ||
              t->TokenType == tktBracketedString || t->TokenType == tktInt ||
              t->TokenType == tktReservedWord || t->TokenType == tktParameter);
    };
    if (!isSpecToken(cursor_.Peek()))
      cursor_.RaiseFound(code, "Sort specification expected, but '%s' found at line %d, column %d");
    TABSSortSpecification spec;
    spec.ColumnName = NameOf(*cursor_.Take());
    if (cursor_.IsType(tktDot)) {
      cursor_.Take();
      if (!isSpecToken(cursor_.Peek()) || cursor_.IsType(tktInt))
        cursor_.RaiseFound(30187, "Field name expected, but '%s' found at line %d, column %d");
      spec.TableName = spec.ColumnName;
      spec.ColumnName = NameOf(*cursor_.Take());
    }
    if (cursor_.TakeKeyword(rwDESC))
      spec.Descending = true;
    else
      cursor_.TakeKeyword(rwASC);
    OrderBySpecs.push_back(std::move(spec));
    // The loop stops at the first token that is not a comma and leaves it for the caller.
    if (!cursor_.IsType(tktComma)) break;
    cursor_.Take();
    code = 30191;
  }
}

}  // namespace estampo
