/*
 * Parses CREATE [UNIQUE] INDEX and DROP INDEX statements from the command's token cursor into the
 * public fields of the two command classes. Each Parse walks the tokens from left to right and
 * takes each one it accepts. At the first token it does not accept, it raises an EABSException
 * carrying a numbered code and that token's text and position. Keywords count as names for
 * indexes, tables and columns.
 */
#include "engine/sql/ddl_index.h"

#include "engine/base/abs_exception.h"

namespace estampo {

namespace {

// Reserved words pass as names too, so a column or index named like a keyword needs no brackets.
bool IsNameToken(const TToken* t) {
  return t && (t->TokenType == tktString || t->TokenType == tktQuotedString ||
               t->TokenType == tktBracketedString || t->TokenType == tktReservedWord);
}

}  // namespace

void TABSDDLCreateIndex::Parse() {
  cursor_.Take();  // CREATE
  if (cursor_.TakeKeyword(rwUNIQUE)) {
    Unique = true;
    if (!cursor_.IsKeyword(rwINDEX)) {
      // A keyword in the wrong place gives 30268, and any other token gives 30267.
      int code = cursor_.IsType(tktReservedWord) ? 30268 : 30267;
      cursor_.RaiseFound(code, "'INDEX' keyword expected, but '%s' found at line %d, column %d");
    }
  }
  cursor_.Take();  // INDEX
  if (!IsNameToken(cursor_.Peek()))
    cursor_.RaiseFound(30269, "index name expected, but '%s' found at line %d, column %d");
  IndexName = cursor_.Take()->Text;
  if (!cursor_.IsKeyword(rwON)) {
    int code = cursor_.IsType(tktReservedWord) ? 30271 : 30270;
    cursor_.RaiseFound(code, "'ON' keyword expected, but '%s' found at line %d, column %d");
  }
  cursor_.Take();
  TTableRef ref = ParseTableRef(cursor_, {30230, 30178}, QueryInMemory());
  // InMemory and IntoMemory both follow the reference, which starts from the query's own in-memory
  // setting.
  InMemory = IntoMemory = ref.InMemory;
  DatabaseFileName = ref.DatabaseName;
  TableName = ref.TableName;
  TableAlias = ref.Pseudonym;
  Password = ref.Password;
  if (!cursor_.IsType(tktLeftParenthesis))
    cursor_.RaiseFound(30273, "'(' symbol expected, but '%s' found at line %d, column %d");
  cursor_.Take();
  // Each list item is either PASSWORD followed by a quoted text or a parameter, which replaces any
  // password from the table reference, or a column. After an item the next token must be ',' to go
  // on or ')' to end, and running out of tokens raises 30161.
  for (;;) {
    if (cursor_.TakeKeyword(rwPASSWORD)) {
      const TToken* t = cursor_.Peek();
      if (!t || (t->TokenType != tktQuotedString && t->TokenType != tktParameter))
        cursor_.RaiseFound(30275,
                           "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' "
                           "found at line %d, column %d");
      Password = NameOf(*cursor_.Take());
      if (!cursor_.IsType(tktComma) && !cursor_.IsType(tktRightParenthesis))
        cursor_.RaiseFound(30276,
                           "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    } else {
      if (!IsNameToken(cursor_.Peek()))
        cursor_.RaiseFound(30274, "Field name expected, but '%s' found at line %d, column %d");
      TABSIndexField field;
      field.FieldName = cursor_.Take()->Text;
      // Anything up to the next "," or ")" may follow; only the order and case words count.
      while (!cursor_.AtEnd() && !cursor_.IsType(tktComma) &&
             !cursor_.IsType(tktRightParenthesis)) {
        const TToken* t = cursor_.Take();
        // Later words win: 'Name DESC ASC' leaves desc false.
        if (IsReservedWord(*t, rwASC)) field.desc = false;
        if (IsReservedWord(*t, rwDESC)) field.desc = true;
        if (IsReservedWord(*t, rwCASE)) field.nocase = false;
        if (IsReservedWord(*t, rwNOCASE)) field.nocase = true;
      }
      ABSIndexFields.push_back(std::move(field));
    }
    if (cursor_.AtEnd()) cursor_.RaiseEnd(30161);
    if (cursor_.Take()->TokenType == tktRightParenthesis) return;
  }
}

void TABSDDLDropIndex::Parse() {
  cursor_.Take();  // DROP
  cursor_.Take();  // INDEX
  if (cursor_.AtEnd()) cursor_.RaiseEnd(30278);
  std::vector<std::string> names;
  InMemory = IntoMemory = QueryInMemory();
  // MEMORY is a prefix only when a name follows it, so in 'DROP INDEX MEMORY.idx' MEMORY is the
  // table name.
  if (cursor_.IsKeyword(rwMEMORY) && IsNameToken(cursor_.Peek(1))) {
    cursor_.Take();
    InMemory = IntoMemory = true;
  }
  for (;;) {
    const TToken* t = cursor_.Peek();
    // Each part may be a name or a parameter; the code passed third is 30281 once two parts are
    // read, else 30278.
    if (!IsNameToken(t) && !(t && t->TokenType == tktParameter))
      cursor_.RaiseFound(30230, "Table name expected, but '%s' found at line %d, column %d",
                         names.size() >= 2 ? 30281 : 30278);
    names.push_back(NameOf(*cursor_.Take()));
    // At most three dotted parts are read: [database .] table . index.
    if (names.size() == 3 || !cursor_.IsType(tktDot)) break;
    cursor_.Take();
  }
  // A single part has no table, so 'DROP INDEX idx' raises 30498 at that name's position.
  if (names.size() == 1)
    throw EABSException(30498, "Table name expected, but '%s' found at line %d, column %d",
                        {names[0], std::int64_t(cursor_.Peek(-1)->LineNum),
                         std::int64_t(cursor_.Peek(-1)->ColumnNum)});
  IndexName = names.back();
  TableName = names[names.size() - 2];
  if (names.size() == 3) DatabaseFileName = names[0];
  if (cursor_.TakeKeyword(rwPASSWORD)) {
    const TToken* t = cursor_.Peek();
    if (!t || (t->TokenType != tktQuotedString && t->TokenType != tktParameter))
      cursor_.RaiseFound(30282,
                         "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found "
                         "at line %d, column %d");
    Password = NameOf(*cursor_.Take());
  }
}

}  // namespace estampo
