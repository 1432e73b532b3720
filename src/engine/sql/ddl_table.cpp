/*
 * Parses CREATE TABLE, DROP TABLE, TRUNCATE TABLE, ALTER TABLE and RENAME TABLE statements from
 * the command's token cursor into fields of the command object. The shared base reads the leading
 * keywords and the table reference, then a parenthesised list. Each element of that list is either
 * a column, appended to SQLFieldDefs with its type and options, or an index definition, appended
 * to Indexes; a column-level PRIMARY KEY or UNIQUE also adds a one-column index. Each column
 * property the statement gives is stored beside a matching new... flag set to true. The first
 * unacceptable token raises an EABSException with a numbered code and its position.
 */
#include "engine/sql/ddl_table.h"

#include <cerrno>
#include <cstdlib>

#include "engine/base/abs_exception.h"
#include "engine/sql/convert_error.h"
#include "engine/sql/sql_type_names.h"

namespace estampo {

namespace {

// Word, quoted, bracketed or keyword token: what names columns, indexes and types.
bool IsNameToken(const TToken* t) {
  return t && (t->TokenType == tktString || t->TokenType == tktQuotedString ||
               t->TokenType == tktBracketedString || t->TokenType == tktReservedWord);
}

std::string Upper(std::string text) {
  // Bytes go through unsigned char because std::toupper is undefined for negative values other
  // than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Succeeds only when the whole text is a base-10 integer that fits: '42' gives 42, while '', '12x'
// and '9223372036854775808' (one past INT64_MAX, so ERANGE) return false and leave value
// untouched. errno is cleared first because strtoll sets it only on overflow.
bool ParseInt64(const std::string& text, std::int64_t& value) {
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || end == text.c_str() || *end != '\0') return false;
  value = v;
  return true;
}

// The width an autoincrement column takes from an integer type name.
TABSAdvancedFieldType AutoincOfIntegerType(TABSAdvancedFieldType type) {
  // For example, INTEGER gives aftAutoInc and WORD gives aftAutoIncWord. An autoincrement type
  // comes back as itself, and any other type as aftUnknown, which the caller rejects with 30295.
  switch (type) {
    case aftShortint:
      return aftAutoIncShortint;
    case aftSmallint:
      return aftAutoIncSmallint;
    case aftInteger:
      return aftAutoInc;
    case aftLargeint:
      return aftAutoIncLargeint;
    case aftByte:
      return aftAutoIncByte;
    case aftWord:
      return aftAutoIncWord;
    case aftCardinal:
      return aftAutoIncCardinal;
    default:
      return IsAutoincType(type) ? type : aftUnknown;
  }
}

// These are compared with the upper-cased text of a DEFAULT value; a match is stored as the word
// itself rather than evaluated.
const char* const kDateDefaults[] = {"NOW", "CURRENT_TIMESTAMP", "CURRENT_TIME", "CURRENT_DATE",
                                     "SYSDATE"};

bool IsDateDefaultWord(const std::string& upper) {
  for (const char* word : kDateDefaults)
    if (upper == word) return true;
  return false;
}

}  // namespace

// The leading tokens, e.g. CREATE TABLE, are taken as they stand without a check; a statement
// ending right after them raises blankCode.
void TABSDDLTableManipulation::TakeKeywords(int keywordCount, int blankCode) {
  for (int i = 0; i < keywordCount; ++i) cursor_.Take();
  if (cursor_.AtEnd()) throw EABSException(blankCode, "Blank SQL command");
}

void TABSDDLTableManipulation::ReadTableRef() {
  // 30230 and 30178 are handed to ParseTableRef as its error codes. IntoMemory starts from the
  // query's in-memory setting.
  TTableRef ref = ParseTableRef(cursor_, {30230, 30178}, QueryInMemory());
  IntoMemory = ref.InMemory;
  DatabaseName = ref.DatabaseName;
  TableName = ref.TableName;
  TableAlias = ref.Pseudonym;
  Password = ref.Password;
}

// One token after the table reference is taken unchecked, so 'DROP TABLE t x' is accepted and
// 'DROP TABLE t x y' raises 30246 at y.
void TABSDDLTableManipulation::CheckEndAllowingOneToken() {
  if (!cursor_.AtEnd()) cursor_.Take();
  if (!cursor_.AtEnd())
    cursor_.RaiseFound(30246, "Unexpected token '%s' found at line %d, column %d");
}

void TABSDDLTableManipulation::ParseElements() {
  // Elements are separated by commas and the list ends at ')'. What follows the ')' is left to the
  // caller: CREATE TABLE checks it and ALTER TABLE does not.
  if (!cursor_.IsType(tktLeftParenthesis)) cursor_.RaiseTokenExpected(30226, "(");
  cursor_.Take();
  for (;;) {
    ParseElement();
    if (cursor_.IsType(tktComma)) {
      cursor_.Take();
      continue;
    }
    if (!cursor_.IsType(tktRightParenthesis))
      cursor_.RaiseFound(30229, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    cursor_.Take();
    return;
  }
}

void TABSDDLTableManipulation::ParseElement() {
  // Keywords pass the name check, so PRIMARY, UNIQUE and INDEX are told apart below. KEY after
  // PRIMARY is optional, UNIQUE must be followed by INDEX, and anything else starts a column.
  if (!IsNameToken(cursor_.Peek()))
    cursor_.RaiseFound(30227, "Field name expected, but '%s' found at line %d, column %d");
  if (cursor_.IsKeyword(rwPRIMARY)) {
    cursor_.Take();
    cursor_.TakeKeyword(rwKEY);
    return ParseIndexElement(true, false);
  }
  if (cursor_.IsKeyword(rwUNIQUE)) {
    cursor_.Take();
    if (!cursor_.IsKeyword(rwINDEX)) {
      int code = cursor_.IsType(tktReservedWord) ? 30268 : 30267;
      cursor_.RaiseFound(code, "'INDEX' keyword expected, but '%s' found at line %d, column %d");
    }
    cursor_.Take();
    return ParseIndexElement(false, true);
  }
  if (cursor_.TakeKeyword(rwINDEX)) return ParseIndexElement(false, false);
  ParseColumn();
}

void TABSDDLTableManipulation::ParseIndexElement(bool primary, bool unique) {
  TSQLIndexDef index;
  index.Primary = primary;
  index.Unique = unique;
  // The index name is optional: 'INDEX (a, b)' leaves IndexName empty.
  if (!cursor_.IsType(tktLeftParenthesis)) {
    if (!IsNameToken(cursor_.Peek()))
      cursor_.RaiseFound(30269, "index name expected, but '%s' found at line %d, column %d");
    index.IndexName = cursor_.Take()->Text;
  }
  if (!cursor_.IsType(tktLeftParenthesis)) cursor_.RaiseTokenExpected(30226, "(");
  cursor_.Take();
  ParseIndexColumns(index);
  Indexes.push_back(std::move(index));
}

// index-column {, index-column} ")" — the cursor stands after the opening parenthesis.
void TABSDDLTableManipulation::ParseIndexColumns(TSQLIndexDef& index) {
  for (;;) {
    if (!IsNameToken(cursor_.Peek()))
      cursor_.RaiseFound(30274, "Field name expected, but '%s' found at line %d, column %d");
    TABSIndexField field;
    field.FieldName = cursor_.Take()->Text;
    // Modifiers come in any order and may repeat, and the last of a pair wins: 'Name DESC NOCASE
    // ASC' gives desc false and nocase true. Unlike in CREATE INDEX, any other token here must be
    // ',' or ')' (30229).
    for (;;) {
      if (cursor_.TakeKeyword(rwASC))
        field.desc = false;
      else if (cursor_.TakeKeyword(rwDESC))
        field.desc = true;
      else if (cursor_.TakeKeyword(rwCASE))
        field.nocase = false;
      else if (cursor_.TakeKeyword(rwNOCASE))
        field.nocase = true;
      else
        break;
    }
    index.IndexFields.push_back(std::move(field));
    if (cursor_.AtEnd()) cursor_.RaiseEnd(30161);
    if (cursor_.IsType(tktComma)) {
      cursor_.Take();
      continue;
    }
    if (!cursor_.IsType(tktRightParenthesis))
      cursor_.RaiseFound(30229, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    cursor_.Take();
    return;
  }
}

void TABSDDLTableManipulation::ParseColumn() {
  // The definition is added before any of its parts are read.
  TSQLFieldDef& def = *SQLFieldDefs.AddCreated();
  // IF NOT EXISTS may come before the column name; after IF, both NOT (30488) and EXISTS (30489)
  // are required.
  if (cursor_.IsKeyword(rwIF)) {
    cursor_.Take();
    if (!cursor_.TakeKeyword(rwNOT)) cursor_.RaiseTokenExpected(30488, "NOT");
    if (!cursor_.TakeKeyword(rwEXISTS)) cursor_.RaiseTokenExpected(30489, "EXISTS");
    def.CreateIfNotExists = true;
    if (!IsNameToken(cursor_.Peek()))
      cursor_.RaiseFound(30227, "Field name expected, but '%s' found at line %d, column %d");
  }
  // Either ParseElement or the check above has already made sure this is a name token.
  def.FieldName = cursor_.Take()->Text;
  ParseType(def);
  // Options run until ',', ')' or the end of tokens. After each option the next token must be a
  // name, a keyword, ',' or ')', else 30229, so 'NOT NULL UNIQUE' passes but a stray '+' after an
  // option stops the parse.
  while (!cursor_.AtEnd() && !cursor_.IsType(tktComma) && !cursor_.IsType(tktRightParenthesis)) {
    ParseColumnOption(def);
    const TToken* next = cursor_.Peek();
    if (next && !IsNameToken(next) && next->TokenType != tktComma &&
        next->TokenType != tktRightParenthesis)
      cursor_.RaiseFound(30229, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
  }
}

void TABSDDLTableManipulation::ParseType(TSQLFieldDef& def) {
  const TToken* token = cursor_.Peek();
  // Unlike column names, a type may not be a quoted string.
  if (!token || !(token->TokenType == tktString || token->TokenType == tktBracketedString ||
                  token->TokenType == tktReservedWord))
    cursor_.RaiseFound(30228, "Field type expected, but '%s' found at line %d, column %d");
  const TSQLTypeName* type = FindSQLTypeName(token->Text);
  if (type == nullptr)
    throw EABSException(
        30232, "Unknown field type '%s' at line %d, column %d",
        {token->Text, std::int64_t(token->LineNum), std::int64_t(token->ColumnNum)});
  cursor_.Take();
  def.newFieldType = true;
  def.FieldType = type->AdvancedType;
  // A type that needs a size must be followed by '(n)' with an integer n, e.g. '(20)' sets Length
  // to 20. An autoincrement type may instead be followed by a parenthesised option list.
  if (AdvancedTypeNeedsSize(def.FieldType)) {
    if (!cursor_.IsType(tktLeftParenthesis))
      cursor_.RaiseFound(30233, "'(' symbol expected, but '%s' found at line %d, column %d");
    cursor_.Take();
    if (!cursor_.IsType(tktInt))
      cursor_.RaiseFound(30235, "Decimal constant expected, but '%s' found at line %d, column %d");
    def.newLength = true;
    def.Length = static_cast<std::int32_t>(std::strtol(cursor_.Take()->Text.c_str(), nullptr, 10));
    if (!cursor_.IsType(tktRightParenthesis))
      cursor_.RaiseFound(30236, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    cursor_.Take();
  } else if (IsAutoincType(def.FieldType) && cursor_.IsType(tktLeftParenthesis)) {
    ParseAutoincOptions(def);
  }
}

// The token must be an integer literal (30292) whose text fits in 64 bits (30291); in both cases
// 30290 is passed along as a further code.
std::int64_t TABSDDLTableManipulation::ReadInteger() {
  if (!cursor_.IsType(tktInt))
    cursor_.RaiseFound(30292, "Integer expected, but '%s' found at line %d, column %d", 30290);
  std::int64_t value = 0;
  if (!ParseInt64(cursor_.Text(), value))
    cursor_.RaiseFound(30291, "Integer expected, but '%s' found at line %d, column %d", 30290);
  cursor_.Take();
  return value;
}

// Starts on the '(' after the type. Commas are simply skipped, so 'AUTOINC(INCREMENT 2 MINVALUE
// 1)' reads the same with or without a comma. INITIALVALUE and STARTVALUE both set
// AutoincLastValue, NOMINVALUE stores 0 and NOMAXVALUE stores INT64_MAX. Reaching the end of
// tokens before ')' raises 30290.
void TABSDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& def) {
  cursor_.Take();
  // Only a column declared with the plain autoinc type may name its width inside the list, and
  // only once.
  bool plain = def.FieldType == aftAutoInc;
  for (;;) {
    if (cursor_.AtEnd()) cursor_.RaiseEnd(30290);
    if (cursor_.IsType(tktRightParenthesis)) {
      cursor_.Take();
      return;
    }
    if (cursor_.IsType(tktComma)) {
      cursor_.Take();
      continue;
    }
    if (cursor_.TakeKeyword(rwINCREMENT)) {
      def.newAutoincIncrement = true;
      def.AutoincIncrement = ReadInteger();
    } else if (cursor_.TakeKeyword(rwINITIALVALUE) || cursor_.TakeKeyword(rwSTARTVALUE)) {
      def.newAutoincLastValue = true;
      def.AutoincLastValue = ReadInteger();
    } else if (cursor_.TakeKeyword(rwMINVALUE)) {
      def.newAutoincMinValue = true;
      def.AutoincMinValue = ReadInteger();
    } else if (cursor_.TakeKeyword(rwNOMINVALUE)) {
      def.newAutoincMinValue = true;
      def.AutoincMinValue = 0;
    } else if (cursor_.TakeKeyword(rwMAXVALUE)) {
      def.newAutoincMaxValue = true;
      def.AutoincMaxValue = ReadInteger();
    } else if (cursor_.TakeKeyword(rwNOMAXVALUE)) {
      def.newAutoincMaxValue = true;
      def.AutoincMaxValue = INT64_MAX;
    } else if (cursor_.TakeKeyword(rwCYCLED) || cursor_.TakeKeyword(rwNOCYCLED)) {
      def.newAutoincCycled = true;
      // The keyword just taken tells which of the two words was written.
      def.AutoincCycled = cursor_.Peek(-1)->ReservedWord == rwCYCLED;
    } else {
      // Any other token here is not an option. For a plain autoinc column an integer type name
      // sets the width, e.g. AUTOINC(SMALLINT, INCREMENT 5) gives aftAutoIncSmallint, while a
      // non-integer type name raises 30295. Other tokens raise 30293, and any type name raises
      // 30294 once the width is fixed.
      const TSQLTypeName* type = plain ? FindSQLTypeName(cursor_.Text()) : nullptr;
      if (type == nullptr)
        cursor_.RaiseFound(plain ? 30293 : 30294,
                           "Unexpected token '%s' found at line %d, column %d", 30290);
      TABSAdvancedFieldType width = AutoincOfIntegerType(type->AdvancedType);
      if (width == aftUnknown)
        cursor_.RaiseFound(30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d",
                           30290);
      cursor_.Take();
      def.FieldType = width;
      // Clearing plain makes a second type name raise 30294.
      plain = false;
    }
  }
}

void TABSDDLTableManipulation::ParseColumnOption(TSQLFieldDef& def) {
  const TToken* token = cursor_.Peek();
  // Takes the next token whatever its type, and its whole text must be an integer, else
  // EConvertError; e.g. 'MINVALUE abc' gives "'abc' is not a valid integer value".
  auto boundAfter = [&](TABSVariant& bound, bool& flag) {
    if (cursor_.AtEnd()) cursor_.RaiseEnd(30161);
    std::int64_t value = 0;
    std::string text = cursor_.Take()->Text;
    if (!ParseInt64(text, value))
      throw EConvertError("'" + text + "' is not a valid integer value");
    bound.SetAsInt64(value);
    flag = true;
  };
  // Non-keyword tokens, and keywords with no reserved-word value, are skipped one per call without
  // error.
  if (!IsReservedWord(*token) || token->ReservedWord == rwNone) {
    cursor_.Take();  // passed over
    return;
  }
  cursor_.Take();
  switch (token->ReservedWord) {
    case rwNOT:
      // NOT must be followed by NULL (2011). Both NOT NULL and NULL mark Required as given.
      if (!cursor_.IsKeyword(rwNULL))
        cursor_.RaiseFound(2011,
                           "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
      cursor_.Take();
      def.newRequired = true;
      def.Required = true;
      break;
    case rwNULL:
      def.newRequired = true;
      def.Required = false;
      break;
    case rwDEFAULT:
      ParseDefault(def);
      break;
    case rwMINVALUE:
      boundAfter(def.MinValue, def.newMinValue);
      break;
    case rwNOMINVALUE:
      def.newMinValue = true;
      def.MinValue.Clear();
      break;
    case rwMAXVALUE:
      boundAfter(def.MaxValue, def.newMaxValue);
      break;
    case rwNOMAXVALUE:
      def.newMaxValue = true;
      def.MaxValue.Clear();
      break;
    case rwPRIMARY:
    case rwUNIQUE: {
      // A column-level key adds an unnamed one-column index on this column with its other two
      // members false; KEY after PRIMARY is optional.
      if (token->ReservedWord == rwPRIMARY) cursor_.TakeKeyword(rwKEY);
      TSQLIndexDef index;
      index.Primary = token->ReservedWord == rwPRIMARY;
      index.Unique = !index.Primary;
      index.IndexFields.push_back({def.FieldName, false, false});
      Indexes.push_back(std::move(index));
      break;
    }
    case rwBLOBBLOCKSIZE:
      def.newBlobBlockSize = true;
      def.BlobBlockSize = static_cast<std::int32_t>(ReadInteger());
      break;
    case rwBLOBCOMPRESSIONMODE:
      def.newBlobCompressionMode = true;
      def.BlobCompressionMode = static_cast<std::uint8_t>(ReadInteger());
      break;
    case rwBLOBCOMPRESSIONALGORITHM: {
      if (cursor_.AtEnd()) cursor_.RaiseEnd(30161);
      std::string name = Upper(cursor_.Take()->Text);
      def.newBlobCompressionAlgorithm = true;
      // Any name other than ZLIB, BZIP or PPM, in any letter case, gives caNone without an error.
      def.BlobCompressionAlgorithm = name == "ZLIB"   ? caZLIB
                                     : name == "BZIP" ? caBZIP
                                     : name == "PPM"  ? caPPM
                                                      : caNone;
      break;
    }
    default:
      break;  // any other keyword is passed over
  }
}

// Handles the value after DEFAULT in four forms. A date word written as a keyword or as quoted
// text is stored upper-cased, e.g. now becomes NOW. A quoted token whose text is such a word in
// single quotes stores the word without them. Other quoted text is stored wrapped in double
// quotes, e.g. abc becomes "abc". Anything else is evaluated now as an expression.
void TABSDDLTableManipulation::ParseDefault(TSQLFieldDef& def) {
  const TToken* token = cursor_.Peek();
  if (token == nullptr) cursor_.RaiseEnd(30161);
  std::string upper = Upper(token->Text);
  bool quoted = token->TokenType == tktQuotedString;
  // NOW, CURRENT_DATE ... as a keyword, a quoted text, or 'WORD' inside a double-quoted text.
  std::string inner = upper.size() > 2 && upper.front() == '\'' && upper.back() == '\''
                          ? upper.substr(1, upper.size() - 2)
                          : std::string();
  if ((token->TokenType == tktReservedWord || quoted) && IsDateDefaultWord(upper)) {
    def.DefaultValue.SetAsString(upper);
  } else if (quoted && IsDateDefaultWord(inner)) {
    def.DefaultValue.SetAsString(inner);
  } else if (quoted) {
    def.DefaultValue.SetAsString("\"" + token->Text + "\"");
  } else {
    // Only the expression form checks for an earlier DEFAULT. An expression after any DEFAULT
    // raises 30299, while the quoted and keyword forms silently overwrite the earlier value.
    if (def.newDefaultValue)
      throw EABSException(30299, "Default value for column '%s' declared twice", {def.FieldName});
    TABSExpression expr;
    expr.ParseForValueExpression(LQuery, *LLex);
    // An empty parse and any std::exception from evaluating the expression both raise 30297 at the
    // value's first token.
    if (expr.IsEmpty())
      throw EABSException(
          30297, "Error parsing parameter '%s' at line %d, column %d",
          {token->Text, std::int64_t(token->LineNum), std::int64_t(token->ColumnNum)});
    // The value is taken at once and kept as text (a NULL value gives a NULL default).
    try {
      const TABSVariant& value = expr.GetValue(true);
      if (value.GetIsNull())
        def.DefaultValue.Clear(bftVarchar);
      else
        def.DefaultValue.SetAsString(value.GetAsString());
    } catch (const std::exception&) {
      throw EABSException(
          30297, "Error parsing parameter '%s' at line %d, column %d",
          {token->Text, std::int64_t(token->LineNum), std::int64_t(token->ColumnNum)});
    }
    def.DefaultIsExpression = true;
    def.newDefaultValue = true;
    // No token is taken here, unlike in the other forms, which take their single value token
    // below.
    return;
  }
  cursor_.Take();
  def.newDefaultValue = true;
}

// ---- the statements ---------------------------------------------------------------------

void TABSDDLCreateTable::Parse() {
  // CREATE and TABLE are taken unchecked, and a statement ending there raises 30249. IF must be
  // followed by NOT (30486) and EXISTS (30487).
  TakeKeywords(2, 30249);
  if (cursor_.TakeKeyword(rwIF)) {
    if (!cursor_.TakeKeyword(rwNOT)) cursor_.RaiseTokenExpected(30486, "NOT");
    if (!cursor_.TakeKeyword(rwEXISTS)) cursor_.RaiseTokenExpected(30487, "EXISTS");
    FCreateIfNotExists = true;
  }
  ReadTableRef();
  ParseElements();
  // Nothing may follow the closing ')' (30246).
  if (!cursor_.AtEnd())
    cursor_.RaiseFound(30246, "Unexpected token '%s' found at line %d, column %d");
}

void TABSDDLDropTable::Parse() {
  // IF must be followed by EXISTS (30485). One stray token after the table is tolerated.
  TakeKeywords(2, 30251);
  if (cursor_.TakeKeyword(rwIF)) {
    if (!cursor_.TakeKeyword(rwEXISTS)) cursor_.RaiseTokenExpected(30485, "EXISTS");
    IfExists = true;
  }
  ReadTableRef();
  CheckEndAllowingOneToken();
}

void TABSDDLTruncateTable::Parse() {
  // TABLE is optional after TRUNCATE; 'TRUNCATE TABLE' alone raises 30490, like a bare TRUNCATE.
  TakeKeywords(1, 30490);
  if (cursor_.TakeKeyword(rwTABLE) && cursor_.AtEnd())
    throw EABSException(30490, "Blank SQL command");
  ReadTableRef();
  CheckEndAllowingOneToken();
}

void TABSDDLAlterTable::Parse() {
  // ADD and MODIFY reuse the CREATE TABLE element list, so one statement can add or change several
  // columns and indexes; tokens after its ')' are not checked. Any other word gives 30252 if it is
  // a keyword and 30253 if not.
  TakeKeywords(2, 30261);
  ReadTableRef();
  if (cursor_.TakeKeyword(rwADD)) {
    AlterType = atAdd;
    ParseElements();
  } else if (cursor_.TakeKeyword(rwMODIFY)) {
    AlterType = atModify;
    ParseElements();
  } else if (cursor_.TakeKeyword(rwDROP)) {
    ParseDrop();
  } else if (cursor_.TakeKeyword(rwRENAME)) {
    ParseRename();
  } else {
    int code = cursor_.IsType(tktReservedWord) ? 30252 : 30253;
    cursor_.RaiseFound(
        code, "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d");
  }
}

// The token after DROP is taken whatever it is. So 'DROP COLUMN a, b' drops a and b, but 'DROP a'
// takes a as that token and then still needs a name.
void TABSDDLAlterTable::ParseDrop() {
  AlterType = atDrop;
  // The token after DROP (COLUMN, or an opening parenthesis) is passed over.
  if (cursor_.AtEnd()) cursor_.RaiseEnd(30161);
  cursor_.Take();
  // Keywords do not count as names here, unlike elsewhere in these statements.
  auto isName = [](const TToken* t) {
    return t && (t->TokenType == tktString || t->TokenType == tktQuotedString ||
                 t->TokenType == tktBracketedString);
  };
  // With no name after the skipped token, the end of tokens raises 30161 and any other token
  // 10407. After a comma the codes are 10408 and 10406.
  if (!isName(cursor_.Peek())) {
    if (cursor_.AtEnd()) cursor_.RaiseEnd(30161);
    cursor_.RaiseFound(10407,
                       "Field name expected, but expression '%s...' found at line %d, column %d");
  }
  DropColumnNamesList.push_back(cursor_.Take()->Text);
  while (cursor_.IsType(tktComma)) {
    cursor_.Take();
    if (!isName(cursor_.Peek())) {
      if (cursor_.AtEnd())
        cursor_.RaiseFound(
            10408, "Field name expected, but expression '%s...' found at line %d, column %d");
      cursor_.RaiseFound(10406, "Unexpected token '%s' found at line %d, column %d");
    }
    DropColumnNamesList.push_back(cursor_.Take()->Text);
  }
}

void TABSDDLAlterTable::ParseRename() {
  // RENAME TO renames the table. Otherwise one column is renamed per statement, as RENAME [COLUMN]
  // old TO new (30352 without TO), and the pair is appended to the two lists.
  if (cursor_.TakeKeyword(rwTO)) {
    AlterType = atRenameTable;
    if (!IsNameToken(cursor_.Peek()) && !cursor_.IsType(tktParameter))
      cursor_.RaiseFound(30231, "Table name expected, but '%s' found at line %d, column %d");
    NewTableName = NameOf(*cursor_.Take());
    return;
  }
  AlterType = atRenameColumn;
  cursor_.TakeKeyword(rwCOLUMN);
  if (!IsNameToken(cursor_.Peek()))
    cursor_.RaiseFound(30274, "Field name expected, but '%s' found at line %d, column %d");
  RenameColumnOldNamesList.push_back(cursor_.Take()->Text);
  if (!cursor_.TakeKeyword(rwTO)) cursor_.RaiseTokenExpected(30352, "TO");
  if (!IsNameToken(cursor_.Peek()))
    cursor_.RaiseFound(30274, "Field name expected, but '%s' found at line %d, column %d");
  RenameColumnNewNamesList.push_back(cursor_.Take()->Text);
}

void TABSDDLRenameTable::Parse() {
  // Takes RENAME unchecked. TABLE is optional, and 'RENAME TABLE' alone raises 30354. TO is
  // required (30355), and the new name may be a name token or a parameter.
  cursor_.Take();
  if (cursor_.TakeKeyword(rwTABLE) && cursor_.AtEnd())
    throw EABSException(30354, "Blank SQL command");
  ReadTableRef();
  AlterType = atRenameTable;
  if (!cursor_.TakeKeyword(rwTO)) cursor_.RaiseTokenExpected(30355, "TO");
  if (!IsNameToken(cursor_.Peek()) && !cursor_.IsType(tktParameter))
    cursor_.RaiseFound(30231, "Table name expected, but '%s' found at line %d, column %d");
  NewTableName = NameOf(*cursor_.Take());
}

}  // namespace estampo
