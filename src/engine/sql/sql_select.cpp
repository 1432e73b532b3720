/*
 * Parses one SELECT block from the shared token cursor into the public fields of TABSSQLSelect.
 * Parse reads the clauses in a fixed order, and each helper leaves the cursor on the token after
 * its clause. Any tokens left after ORDER BY are left for the caller. FROM items become
 * TABSTableReference trees: ParseFromItem reads one table, parenthesised group or subquery, and
 * ParseJoins folds the joins that follow into it. WHERE and HAVING go through ParseCondition,
 * which reads the already filled SelectList, so the select list must be parsed before them.
 */
#include "engine/sql/sql_select.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "engine/base/abs_exception.h"
#include "engine/sql/sql_union.h"

namespace estampo {

namespace {

// Table, column and alias names compare without regard to case.
bool SameName(const std::string& a, const std::string& b) { return SameTextIgnoringCase(a, b); }

// A null token (end of input) is neither, so callers can test Peek() directly.
bool IsIntOrParameter(const TToken* token) {
  return token && (token->TokenType == tktInt || token->TokenType == tktParameter);
}

// The value of a TOP count: an integer literal or an integer parameter; raises `code` for a
// number out of range.
int IntegerOf(TParseCursor& cursor, int code) {
  // Peek() is dereferenced unchecked, so callers must first confirm a token exists, as ParseTop
  // does with IsIntOrParameter.
  const TToken& token = *cursor.Peek();
  long long value = 0;
  if (token.TokenType == tktParameter) {
    // A missing or NULL parameter value becomes -1, so it fails the range check below with the
    // same error as a bad literal.
    value =
        token.ParamValue && !token.ParamValue->GetIsNull() ? token.ParamValue->GetAsInt64() : -1;
  } else {
    errno = 0;
    // The literal is read in base 10. A value too large even for long long sets ERANGE and is
    // mapped to -1 so that it is rejected.
    value = std::strtoll(token.Text.c_str(), nullptr, 10);
    if (errno == ERANGE) value = -1;
  }
  // Only 0 to INT32_MAX fits the int fields; for example "3000000000" parses but is rejected here.
  if (value < 0 || value > INT32_MAX)
    cursor.RaiseFound(code, "Integer expected, but '%s' found at line %d, column %d");
  // The token is consumed only after it is accepted, so the raised error names the offending
  // token.
  cursor.Take();
  return static_cast<int>(value);
}

}  // namespace

// Example: the list holds T.ID and T.ID aliased "ID_1" and fieldName is "ID". The candidate "ID_1"
// clashes with that alias, "ID_2" is free and is returned. Only items whose TableName matches
// count. The loop ends because the finite list can block only finitely many candidates.
std::string UniqueColumnAlias(const std::vector<TABSSelectListItem>& list,
                              const std::string& tableName, const std::string& fieldName) {
  for (int n = 1;; ++n) {
    std::string candidate = fieldName + "_" + std::to_string(n);
    bool clash = false;
    for (const TABSSelectListItem& item : list)
      if (SameName(item.TableName, tableName) &&
          (SameName(item.FieldName, candidate) || SameName(item.Pseudonym, candidate)))
        clash = true;
    if (!clash) return candidate;
  }
}

void TABSSQLSelect::Parse() {
  // SELECT is mandatory; any other first token raises 30156.
  if (!cursor_.TakeKeyword(rwSELECT))
    cursor_.RaiseFound(30156, "SQL token expected, but '%s' found at line %d, column %d");
  // A bare SELECT with nothing after it is reported as a blank command.
  if (cursor_.AtEnd()) throw EABSException(30155, "Blank SQL command");
  // ALL leaves Distinct false, and DISTINCT is looked for only when ALL is absent.
  if (!cursor_.TakeKeyword(rwALL)) Distinct = cursor_.TakeKeyword(rwDISTINCT);
  if (cursor_.IsKeyword(rwTOP)) ParseTop();
  ParseSelectList();
  if (cursor_.IsKeyword(rwINTO)) ParseInto();
  ParseFrom();
  // The condition is parsed after the select list because ParseCondition resolves aliases against
  // SelectList.
  if (cursor_.TakeKeyword(rwWHERE)) SearchCondition = ParseCondition();
  if (cursor_.IsKeyword(rwGROUP)) ParseGroupBy();
  if (cursor_.TakeKeyword(rwHAVING)) HavingCondition = ParseCondition();
  if (cursor_.IsKeyword(rwORDER)) ParseOrderBy();
}

// Reads TOP n[, m] and consumes the TOP keyword. For example, "TOP 10, 5" sets TopRowCount 10 and
// FirstRowNo 5. Both stay -1 when not written.
void TABSSQLSelect::ParseTop() {
  cursor_.Take();
  // The type is checked here so that a non-number raises before IntegerOf; IntegerOf itself raises
  // the same code for an out-of-range value.
  if (!IsIntOrParameter(cursor_.Peek()))
    cursor_.RaiseFound(30158, "Integer expected, but '%s' found at line %d, column %d");
  TopRowCount = IntegerOf(cursor_, 30158);
  if (cursor_.IsType(tktComma)) {
    cursor_.Take();
    if (!IsIntOrParameter(cursor_.Peek()))
      cursor_.RaiseFound(30159, "Integer expected, but '%s' found at line %d, column %d");
    FirstRowNo = IntegerOf(cursor_, 30159);
  }
}

void TABSSQLSelect::ParseSelectList() {
  // A bare * ends the list at once, and a comma after it is not consumed here.
  if (cursor_.IsSign("*")) {
    cursor_.Take();
    AllFields = true;
    return;
  }
  // The first item reports 30164 and later ones 30163; ParseSelectItem uses these to choose its
  // message.
  ParseSelectItem(30164);
  while (cursor_.IsType(tktComma)) {
    cursor_.Take();
    ParseSelectItem(30163);
  }
}

void TABSSQLSelect::ParseSelectItem(int errorCode) {
  TABSSelectListItem item;
  // table.* selects every column of that table.
  if (cursor_.IsType(tktDot, 1) && cursor_.IsSign("*", 2) && IsTableNameToken(cursor_.Peek())) {
    item.TableName = NameOf(*cursor_.Take());
    // Consumes the dot and then the star.
    cursor_.Take();
    cursor_.Take();
    item.AllFields = true;
    SelectList.push_back(std::move(item));
    return;
  }
  if (cursor_.AtEnd()) cursor_.RaiseEnd(30161);
  auto expr = std::make_unique<TABSExpression>();
  expr->ParseForValueExpression(LQuery, *LLex);
  // When nothing parses as an expression, a reserved word at the cursor gets a list or field
  // message. Any other token gets the generic expression error.
  if (expr->IsEmpty()) {
    if (cursor_.IsType(tktReservedWord))
      cursor_.RaiseFound(errorCode,
                         errorCode == 30164
                             ? "Field list expected, but '%s' found at line %d, column %d"
                             : "Field name expected, but '%s' found at line %d, column %d");
    cursor_.RaiseFound(30160, "Expression expected, but '%s' found at line %d, column %d");
  }
  // After AS an alias is required: a plain word that is not a sign word, a quoted or bracketed
  // string, or a reserved-word token whose ReservedWord is rwNone.
  if (cursor_.TakeKeyword(rwAS)) {
    const TToken* t = cursor_.Peek();
    if (!t || !((t->TokenType == tktString && !IsSignWord(*t)) || t->TokenType == tktQuotedString ||
                t->TokenType == tktBracketedString ||
                (t->TokenType == tktReservedWord && t->ReservedWord == rwNone)))
      cursor_.RaiseFound(30162, "Field pseudonym expected, but '%s' found at line %d, column %d");
    item.Pseudonym = cursor_.Take()->Text;
  } else if (const TToken* t = cursor_.Peek();
             t && (t->TokenType == tktQuotedString || t->TokenType == tktBracketedString ||
                   (t->TokenType == tktReservedWord && t->ReservedWord == rwNone) ||
                   (t->TokenType == tktString && !IsSignWord(*t)))) {
    item.Pseudonym = cursor_.Take()->Text;
  }
  // A plain column stays a field item unless an earlier field item (not an expression or table.*)
  // names the same table and column.
  if (expr->IsField()) {
    expr->GetFieldInfo(item.TableName, item.FieldName);
    bool repeated = false;
    for (const TABSSelectListItem& earlier : SelectList)
      if (!earlier.IsExpression && !earlier.AllFields &&
          SameName(earlier.TableName, item.TableName) &&
          SameName(earlier.FieldName, item.FieldName))
        repeated = true;
    if (!repeated) {
      SelectList.push_back(std::move(item));
      return;
    }
    // A repeated column is kept as an expression item so it can appear twice. For "SELECT id, id
    // FROM t" the second gets the alias "id_1" unless it already has one.
    item.IsDuplicatedField = true;
    if (item.Pseudonym.empty())
      item.Pseudonym = UniqueColumnAlias(SelectList, item.TableName, item.FieldName);
  }
  item.IsExpression = true;
  item.ValueExpr = std::move(expr);
  SelectList.push_back(std::move(item));
}

// Reads INTO [MEMORY [IMMEDIATE]] [database.]table, consuming the INTO keyword first.
void TABSSQLSelect::ParseInto() {
  cursor_.Take();
  HasInto = true;
  if (cursor_.IsKeyword(rwMEMORY)) {
    cursor_.Take();
    IntoMemory = true;
    IntoImmediate = cursor_.TakeKeyword(rwIMMEDIATE);
  }
  if (!IsTableNameToken(cursor_.Peek()))
    cursor_.RaiseFound(30165, "Table name expected, but '%s' found at line %d, column %d");
  IntoTable = NameOf(*cursor_.Take());
  if (cursor_.IsType(tktDot)) {
    cursor_.Take();
    if (!IsTableNameToken(cursor_.Peek()))
      cursor_.RaiseFound(30166, "Table name expected, but '%s' found at line %d, column %d");
    // With a dot, the name already read was the database. For example, "INTO d.t" gives
    // IntoDatabase "d" and IntoTable "t".
    IntoDatabase = IntoTable;
    IntoTable = NameOf(*cursor_.Take());
  }
}

void TABSSQLSelect::ParseFrom() {
  if (!cursor_.TakeKeyword(rwFROM)) cursor_.RaiseTokenExpected(30184, "FROM");
  // Each comma-separated FROM item, with its joins, becomes one tree in FromTables. The first
  // reports 30180 and later ones 30182.
  FromTables.push_back(ParseJoins(ParseFromItem(30180)));
  while (cursor_.IsType(tktComma)) {
    cursor_.Take();
    FromTables.push_back(ParseJoins(ParseFromItem(30182)));
  }
}

std::unique_ptr<TABSTableReference> TABSSQLSelect::ParseFromItem(int errorCode) {
  auto node = std::make_unique<TABSTableReference>();
  // A subquery starting with SELECT is parsed as a full query expression, so UNION may follow
  // inside it; no alias is read here.
  if (cursor_.IsKeyword(rwSELECT)) {
    node->TableType = attSubQuery;
    node->SubQuery = ParseQueryExpression(*LLex, LQuery);
    return node;
  }
  if (cursor_.IsType(tktLeftParenthesis)) {
    cursor_.Take();
    // A parenthesised group may itself contain joins, and it may take an alias after it.
    node = ParseJoins(ParseFromItem(errorCode));
    if (cursor_.IsType(tktRightParenthesis)) cursor_.Take();  // the closing one is optional
    std::string alias;
    if (CheckPseudonym(alias)) node->Pseudonym = alias;
    return node;
  }
  if (cursor_.AtEnd()) cursor_.RaiseEnd(30161);
  // A plain table reference is read by ParseTableRef, and its parts are copied onto the node.
  TTableRef ref = ParseTableRef(cursor_, {errorCode, 30178, true, 30181}, QueryInMemory());
  node->InMemory = ref.InMemory;
  node->DatabaseName = ref.DatabaseName;
  node->TableName = ref.TableName;
  node->Pseudonym = ref.Pseudonym;
  node->Password = ref.Password;
  return node;
}

// Join words may come in any number and order before JOIN. The last of LEFT, RIGHT or FULL sets
// the type, while INNER and OUTER leave it as is. For example, "LEFT OUTER JOIN t2 ON c" gives
// ajtLeftOuter with condition c. Each completed join is folded into `left` through MakeJoin, and
// the loop looks for another.
std::unique_ptr<TABSTableReference> TABSSQLSelect::ParseJoins(
    std::unique_ptr<TABSTableReference> left) {
  struct JoinWord {
    TReservedWord Word;
    int Code;
  };
  static const JoinWord kWords[] = {{rwCROSS, 30168}, {rwNATURAL, 30169}, {rwINNER, 30170},
                                    {rwLEFT, 30171},  {rwRIGHT, 30172},   {rwFULL, 30173},
                                    {rwOUTER, 30174}};
  for (;;) {
    bool cross = false, natural = false, joinWordSeen = false;
    TABSJoinType type = ajtInner;
    bool any = false;
    for (;;) {
      const JoinWord* found = nullptr;
      for (const JoinWord& w : kWords)
        if (cursor_.IsKeyword(w.Word)) found = &w;
      if (found == nullptr) break;
      any = true;
      cursor_.Take();
      // Each join word is followed by another keyword.
      if (!cursor_.IsType(tktReservedWord) || cursor_.Peek()->ReservedWord == rwNone)
        cursor_.RaiseFound(found->Code, "Unexpected token '%s' found at line %d, column %d");
      switch (found->Word) {
        case rwCROSS:
          cross = true;
          break;
        case rwNATURAL:
          natural = true;
          break;
        case rwLEFT:
          type = ajtLeftOuter;
          break;
        case rwRIGHT:
          type = ajtRightOuter;
          break;
        case rwFULL:
          type = ajtFullOuter;
          break;
        default:
          break;
      }
    }
    if (cursor_.IsKeyword(rwJOIN)) {
      cursor_.Take();
      joinWordSeen = true;
    } else if (any) {
      cursor_.RaiseTokenExpected(30175, "JOIN");
    }
    // With no join words and no JOIN, `left` is returned unchanged and the cursor is not moved.
    if (!joinWordSeen) return left;
    std::unique_ptr<TABSTableReference> right = ParseFromItem(30183);
    std::vector<std::string> usingFields;
    std::unique_ptr<TABSExpression> on;
    // CROSS reads no ON or USING. Any other join with neither has no condition and keeps the type
    // from its words, for example NATURAL.
    if (cross) {
      type = ajtCross;
    } else if (cursor_.TakeKeyword(rwON)) {
      on = ParseCondition();
    } else if (cursor_.TakeKeyword(rwUSING)) {
      if (!cursor_.IsType(tktLeftParenthesis)) cursor_.RaiseTokenExpected(30167, "(");
      cursor_.Take();
      do {
        if (!IsTableNameToken(cursor_.Peek()))
          cursor_.RaiseFound(30179, "Field name expected, but '%s' found at line %d, column %d");
        usingFields.push_back(NameOf(*cursor_.Take()));
      } while (cursor_.IsType(tktComma) && cursor_.Take());
      if (!cursor_.IsType(tktRightParenthesis)) cursor_.RaiseTokenExpected(30167, ")");
      cursor_.Take();
    }
    left->MakeJoin(std::move(right), type, natural, std::move(usingFields), std::move(on));
  }
}

// Each GROUP BY item must be a plain column reference. The first reports 10411 and later ones
// 10412.
void TABSSQLSelect::ParseGroupBy() {
  cursor_.Take();
  if (!cursor_.TakeKeyword(rwBY)) cursor_.RaiseTokenExpected(30185, "BY");
  int code = 10411;
  do {
    const TToken* first = cursor_.Peek();
    if (first == nullptr) cursor_.RaiseEnd(30161);
    std::string text = first->Text;
    // The first token's text and position are saved before parsing consumes it, so the error
    // points at where the item began.
    unsigned line = first->LineNum, column = first->ColumnNum;
    TABSExpression expr;
    expr.ParseForValueExpression(LQuery, *LLex);
    if (!expr.IsField())
      throw EABSException(code,
                          "Field name expected, but expression '%s...' found at line %d, column %d",
                          {text, std::int64_t(line), std::int64_t(column)});
    TABSGroupByField field;
    expr.GetFieldInfo(field.TableName, field.FieldName);
    GroupByFields.push_back(std::move(field));
    code = 10412;
  } while (cursor_.IsType(tktComma) && cursor_.Take());
}

std::unique_ptr<TABSExpression> TABSSQLSelect::ParseCondition() {
  auto condition = std::make_unique<TABSExpression>();
  condition->ParseForBooleanExpression(LQuery, *LLex);
  // Under SELECT * there are no aliases, so the select list is not applied to the condition.
  if (!AllFields) condition->ReplacePseudonyms(SelectList);
  return condition;
}

}  // namespace estampo
