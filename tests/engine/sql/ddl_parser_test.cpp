/*
 * Checks that the DDL parser turns CREATE, DROP, TRUNCATE, ALTER and RENAME TABLE statements and
 * CREATE and DROP INDEX statements into command objects that carry the right definitions. It also
 * checks that malformed statements raise EABSException with a native code and a line and column
 * position. ParseDdl lexes one command and hands it to ParseSQLCommand. DdlText then flattens the
 * resulting command into compact text, choosing the layout by dynamic_cast on its concrete type,
 * and FieldText and IndexText render each field and index definition inside it. The two
 * parameterized suites compare that text, or the exception's code and message, with the expected
 * values.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/base/abs_exception.h"
#include "engine/sql/ddl_index.h"
#include "engine/sql/ddl_table.h"
#include "engine/sql/sql_processor.h"

namespace estampo {
namespace {

// Each attribute appears only when its "new" flag is set, and attributes come in a fixed order, so
// a clause missing from the statement leaves no trace in the text. A leading "?" marks a field
// declared IF NOT EXISTS. For example, Name VARCHAR(20) NOT NULL DEFAULT 'x' becomes Name:2(20)
// notnull default="x", with the default text keeping its quotes.
std::string FieldText(const TSQLFieldDef& f) {
  std::string out = (f.CreateIfNotExists ? "?" : "") + f.FieldName;
  if (f.newFieldType) out += ":" + std::to_string(f.FieldType);
  if (f.newLength) out += "(" + std::to_string(f.Length) + ")";
  // Required is printed both ways because newRequired separates an explicit NULL or NOT NULL
  // clause from no clause at all.
  if (f.newRequired) out += f.Required ? " notnull" : " null";
  if (f.newAutoincIncrement) out += " inc=" + std::to_string(f.AutoincIncrement);
  if (f.newAutoincLastValue) out += " init=" + std::to_string(f.AutoincLastValue);
  if (f.newAutoincMinValue) out += " amin=" + std::to_string(f.AutoincMinValue);
  if (f.newAutoincMaxValue) out += " amax=" + std::to_string(f.AutoincMaxValue);
  if (f.newAutoincCycled) out += f.AutoincCycled ? " cycled" : " nocycled";
  if (f.newBlobBlockSize) out += " block=" + std::to_string(f.BlobBlockSize);
  if (f.newBlobCompressionAlgorithm) out += " algo=" + std::to_string(f.BlobCompressionAlgorithm);
  if (f.newBlobCompressionMode) out += " mode=" + std::to_string(f.BlobCompressionMode);
  // A NULL variant prints as the word NULL, so DEFAULT NULL shows as default=NULL while an unset
  // default prints nothing.
  auto value = [](const TABSVariant& v) {
    return v.GetIsNull() ? std::string("NULL") : v.GetAsString();
  };
  if (f.newDefaultValue) out += " default=" + value(f.DefaultValue);
  if (f.newMinValue) out += " min=" + value(f.MinValue);
  if (f.newMaxValue) out += " max=" + value(f.MaxValue);
  return out;
}

// The kind prefix gives Primary precedence over Unique: PK, otherwise UQ, otherwise IX. An unnamed
// index gets no name part, as in PK(Id). ASC and CASE leave no mark, so only desc and nocase are
// printed.
std::string IndexText(const TSQLIndexDef& i) {
  std::string out = i.Primary ? "PK" : i.Unique ? "UQ" : "IX";
  if (!i.IndexName.empty()) out += " " + i.IndexName;
  out += "(";
  // The (k ? "," : "") term puts commas only between fields, never before the first one.
  for (std::size_t k = 0; k < i.IndexFields.size(); ++k)
    out += (k ? "," : "") + i.IndexFields[k].FieldName + (i.IndexFields[k].desc ? " desc" : "") +
           (i.IndexFields[k].nocase ? " nocase" : "");
  return out + ")";
}

// Every table-manipulation command shares the same tail: database, table, alias, password, fields
// and indexes. The first cast chain only picks the verb. ALTER prints its AlterType number; the
// cases below show 0 for ADD, 1 for DROP, 2 for MODIFY, 3 for RENAME COLUMN and 4 for RENAME TO.
// Any command type not handled here yields "?", so a wrong command type surfaces as a failed
// comparison.
std::string DdlText(const TABSSQLCommand& command) {
  std::string out;
  // The base-class cast comes first so that the tail below is written once for all four table
  // commands.
  if (auto* t = dynamic_cast<const TABSDDLTableManipulation*>(&command)) {
    if (auto* c = dynamic_cast<const TABSDDLCreateTable*>(t))
      out = c->FCreateIfNotExists ? "CREATE? " : "CREATE ";
    else if (auto* d = dynamic_cast<const TABSDDLDropTable*>(t))
      out = d->IfExists ? "DROP? " : "DROP ";
    else if (dynamic_cast<const TABSDDLTruncateTable*>(t))
      out = "TRUNCATE ";
    else if (auto* a = dynamic_cast<const TABSDDLAlterTable*>(t))
      out = "ALTER" + std::to_string(a->AlterType) + " ";
    // IntoMemory belongs to the command base, and its "MEMORY " goes before the optional "db."
    // prefix and the table name.
    out += (command.IntoMemory ? "MEMORY " : "") +
           (t->DatabaseName.empty() ? "" : t->DatabaseName + ".") + t->TableName;
    if (!t->TableAlias.empty()) out += " " + t->TableAlias;
    if (!t->Password.empty()) out += " PASSWORD " + t->Password;
    // Fields are printed in List order, each in brackets; indexes follow after all the fields.
    for (const auto& f : t->SQLFieldDefs.List) out += " [" + FieldText(*f) + "]";
    for (const auto& i : t->Indexes) out += " " + IndexText(i);
    // Only ALTER fills the drop and rename lists. Rename pairs are read by the same index from
    // both lists, so the new-name list must be at least as long as the old-name list.
    if (auto* a = dynamic_cast<const TABSDDLAlterTable*>(t)) {
      for (const auto& n : a->DropColumnNamesList) out += " -" + n;
      for (std::size_t k = 0; k < a->RenameColumnOldNamesList.size(); ++k)
        out += " " + a->RenameColumnOldNamesList[k] + ">" + a->RenameColumnNewNamesList[k];
      // NewTableName is non-empty only for the rename-to forms, which all produce ALTER4 in the
      // cases below.
      if (!a->NewTableName.empty()) out += " >" + a->NewTableName;
    }
    return out;
  }
  // The unique flag, name and fields are copied into a temporary TSQLIndexDef so that a standalone
  // index prints in the same form as an index declared inside a table.
  if (auto* c = dynamic_cast<const TABSDDLCreateIndex*>(&command)) {
    TSQLIndexDef i;
    i.Unique = c->Unique;
    i.IndexName = c->IndexName;
    i.IndexFields = c->ABSIndexFields;
    return "CREATE INDEX " + c->TableName + " " + IndexText(i) +
           (c->Password.empty() ? "" : " PASSWORD " + c->Password);
  }
  // The database prefix is optional, so both "t.i" and "db.t.i" produce the same text as their
  // input.
  if (auto* d = dynamic_cast<const TABSDDLDropIndex*>(&command))
    return "DROP INDEX " + (d->DatabaseFileName.empty() ? "" : d->DatabaseFileName + ".") +
           d->TableName + "." + d->IndexName;
  return "?";
}

// GetNextCommand has to run before ParseSQLCommand to position the lexer on the first command.
// Parse exceptions are not caught here, and the error suite relies on them reaching its try block.
std::string ParseDdl(const std::string& sql) {
  TABSLexer lexer(sql, nullptr, false);
  lexer.GetNextCommand();
  return DdlText(*ParseSQLCommand(lexer, nullptr));
}

struct Case {
  const char* sql;
  const char* expected;
};
// gtest uses this overload to label each parameter by its SQL text rather than by its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.sql; }

class DdlParse : public ::testing::TestWithParam<Case> {};

// The second case packs nearly every option into one statement. The unnamed UNIQUE on column a
// appears as its own UQ(a) index ahead of the named ones. NOMAXVALUE on a LARGEINT autoinc shows
// as the largest 64-bit value. DEFAULT CURRENT_DATE is kept as text.
TEST_P(DdlParse, FillsTheDefinitions) { EXPECT_EQ(ParseDdl(GetParam().sql), GetParam().expected); }

// Type numbers: 12 aftAutoInc, 2 aftString, 7 aftInteger, 16 aftAutoIncLargeint, 31 aftBlob,
// 25 aftDate, 33 aftMemo.
INSTANTIATE_TEST_SUITE_P(
    Cases, DdlParse,
    ::testing::Values(
        Case{"CREATE TABLE t (Id AUTOINC, Name VARCHAR(20) NOT NULL DEFAULT 'x', PRIMARY KEY (Id))",
             "CREATE t [Id:12] [Name:2(20) notnull default=\"x\"] PK(Id)"},
        Case{"CREATE TABLE IF NOT EXISTS MEMORY db.t x PASSWORD 'p' "
             "(IF NOT EXISTS a INTEGER NULL MINVALUE 1 MAXVALUE 9 UNIQUE, "
             "b AUTOINC(LARGEINT INCREMENT 2, STARTVALUE 5 MINVALUE 1 NOMAXVALUE CYCLED), "
             "c BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONMODE 5 BLOBCOMPRESSIONALGORITHM zlib, "
             "d DATE DEFAULT CURRENT_DATE, e MEMO DEFAULT \"'now'\" ignored, "
             "UNIQUE INDEX ix (a DESC NOCASE, b ASC), INDEX (c CASE))",
             "CREATE? MEMORY db.t x PASSWORD p [?a:7 null min=1 max=9] "
             "[b:16 inc=2 init=5 amin=1 amax=9223372036854775807 cycled] "
             "[c:31 block=4096 algo=1 mode=5] [d:25 default=CURRENT_DATE] [e:33 default=NOW] "
             "UQ(a) UQ ix(a desc nocase,b) IX(c)"},
        Case{"CREATE TABLE t (a INTEGER DEFAULT 5, b VARCHAR(3) DEFAULT NULL)",
             "CREATE t [a:7 default=5] [b:2(3) default=NULL]"},
        // An expression default is evaluated at once and kept as text.
        Case{"CREATE TABLE t (a INTEGER DEFAULT 2 * 3 + 1, b INTEGER DEFAULT -1)",
             "CREATE t [a:7 default=7] [b:7 default=-1]"},
        Case{"DROP TABLE IF EXISTS t", "DROP? t"},
        // One token left after the reference is ignored.
        Case{"DROP TABLE t x y", "DROP t x"}, Case{"TRUNCATE TABLE t", "TRUNCATE t"},
        Case{"TRUNCATE t", "TRUNCATE t"},
        Case{"ALTER TABLE t ADD (b INTEGER, PRIMARY KEY pk (b))", "ALTER0 t [b:7] PK pk(b)"},
        Case{"ALTER TABLE t MODIFY (a VARCHAR(40))", "ALTER2 t [a:2(40)]"},
        Case{"ALTER TABLE t DROP COLUMN a, b", "ALTER1 t -a -b"},
        Case{"ALTER TABLE t DROP (a, b)", "ALTER1 t -a -b"},
        Case{"ALTER TABLE t RENAME COLUMN a TO b", "ALTER3 t a>b"},
        Case{"ALTER TABLE t RENAME TO u", "ALTER4 t >u"},
        Case{"RENAME TABLE t TO u", "ALTER4 t >u"}, Case{"RENAME t TO u", "ALTER4 t >u"},
        Case{"CREATE UNIQUE INDEX i ON t (a DESC junk, b NOCASE, PASSWORD 'p')",
             "CREATE INDEX t UQ i(a desc,b nocase) PASSWORD p"},
        Case{"DROP INDEX t.i", "DROP INDEX t.i"}, Case{"DROP INDEX db.t.i", "DROP INDEX db.t.i"}));

struct ErrorCase {
  const char* sql;
  int code;
  const char* message;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.sql; }

class DdlError : public ::testing::TestWithParam<ErrorCase> {};

// A parse that succeeds falls through to FAIL. Any exception other than EABSException escapes the
// test and is reported as an error.
TEST_P(DdlError, RaisesWithCodeAndPosition) {
  try {
    ParseDdl(GetParam().sql);
    FAIL() << "no error";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), GetParam().code);
    std::string m = std::string(e.what());
    // The message is compared only up to the " - Native error: " suffix. If that marker is absent,
    // find returns npos and substr keeps the whole text.
    EXPECT_EQ(m.substr(0, m.find(" - Native error: ")), GetParam().message);
  }
}

// Each parse site has its own code, so the five "Blank SQL command" cases still differ by code.
// Columns count from 1 and point at the offending token: in "CREATE TABLE t (a 5)" the 5 is the
// 19th character. The duplicate-default error carries no position.
INSTANTIATE_TEST_SUITE_P(
    Cases, DdlError,
    ::testing::Values(
        ErrorCase{"CREATE TABLE", 30249, "Blank SQL command"},
        ErrorCase{"DROP TABLE", 30251, "Blank SQL command"},
        ErrorCase{"TRUNCATE", 30490, "Blank SQL command"},
        ErrorCase{"ALTER TABLE", 30261, "Blank SQL command"},
        ErrorCase{"RENAME TABLE", 30354, "Blank SQL command"},
        ErrorCase{"CREATE TABLE t (a VARCHAR)", 30233,
                  "'(' symbol expected, but ')' found at line 1, column 26"},
        ErrorCase{"CREATE TABLE t (a VARCHAR(10,2))", 30236,
                  "')' or ',' symbol expected, but ',' found at line 1, column 29"},
        ErrorCase{"CREATE TABLE t (a VARCHAR(x))", 30235,
                  "Decimal constant expected, but 'x' found at line 1, column 27"},
        ErrorCase{"CREATE TABLE t (a DECIMAL(10,2))", 30232,
                  "Unknown field type 'DECIMAL' at line 1, column 19"},
        ErrorCase{"CREATE TABLE t (a 5)", 30228,
                  "Field type expected, but '5' found at line 1, column 19"},
        ErrorCase{"CREATE TABLE t ( )", 30227,
                  "Field name expected, but ')' found at line 1, column 18"},
        // A word after the table name is its alias.
        ErrorCase{"CREATE TABLE t a INTEGER", 30226,
                  "Token '(' expected, but 'INTEGER' found at line 1, column 18"},
        ErrorCase{"CREATE TABLE t (a INTEGER) x", 30246,
                  "Unexpected token 'x' found at line 1, column 28"},
        ErrorCase{"CREATE TABLE IF EXISTS t (a INTEGER)", 30486,
                  "Token 'NOT' expected, but 'EXISTS' found at line 1, column 17"},
        ErrorCase{"CREATE TABLE IF NOT t (a INTEGER)", 30487,
                  "Token 'EXISTS' expected, but 't' found at line 1, column 21"},
        ErrorCase{"CREATE TABLE t (IF EXISTS a INTEGER)", 30488,
                  "Token 'NOT' expected, but 'EXISTS' found at line 1, column 20"},
        ErrorCase{"CREATE TABLE t (a INTEGER NOT 5)", 2011,
                  "'NULL' expected (for NOT NULL), but '5' found at line 1, column 31"},
        ErrorCase{"CREATE TABLE t (a INTEGER 5 6)", 30229,
                  "')' or ',' symbol expected, but '6' found at line 1, column 29"},
        ErrorCase{"CREATE TABLE t (UNIQUE KEY (a))", 30268,
                  "'INDEX' keyword expected, but 'KEY' found at line 1, column 24"},
        ErrorCase{"CREATE TABLE t (UNIQUE x (a))", 30267,
                  "'INDEX' keyword expected, but 'x' found at line 1, column 24"},
        ErrorCase{"CREATE TABLE t (INDEX 5 (a))", 30269,
                  "index name expected, but '5' found at line 1, column 23"},
        ErrorCase{"CREATE TABLE t (PRIMARY KEY (5))", 30274,
                  "Field name expected, but '5' found at line 1, column 30"},
        ErrorCase{"CREATE TABLE t (a AUTOINC(INCREMENT x))", 30292,
                  "Integer expected, but 'x' found at line 1, column 37"},
        ErrorCase{"CREATE TABLE t (a AUTOINC(INCREMENT 99999999999999999999))", 30291,
                  "Integer expected, but '99999999999999999999' found at line 1, column 37"},
        ErrorCase{"CREATE TABLE t (a AUTOINC(MEMO))", 30295,
                  "Unsupported Autoinc DataType (MEMO) found at line 1, column 27"},
        ErrorCase{"CREATE TABLE t (a AUTOINC(junk))", 30293,
                  "Unexpected token 'junk' found at line 1, column 27"},
        ErrorCase{"CREATE TABLE t (a AUTOINCWORD(INTEGER))", 30294,
                  "Unexpected token 'INTEGER' found at line 1, column 31"},
        ErrorCase{"CREATE TABLE t (a INTEGER DEFAULT FROM)", 30297,
                  "Error parsing parameter 'FROM' at line 1, column 35"},
        ErrorCase{"CREATE TABLE t (a INTEGER DEFAULT 1 DEFAULT 2)", 30299,
                  "Default value for column 'a' declared twice"},
        ErrorCase{"CREATE TABLE t (a INTEGER DEFAULT 1 / 0)", 30297,
                  "Error parsing parameter '1' at line 1, column 35"},
        ErrorCase{"DROP TABLE IF t", 30485,
                  "Token 'EXISTS' expected, but 't' found at line 1, column 15"},
        ErrorCase{"DROP TABLE t x y z", 30246, "Unexpected token 'z' found at line 1, column 18"},
        ErrorCase{"ALTER TABLE t SET x", 30252,
                  "ADD, DROP or MODIFY keyword expected, but 'SET' found at line 1, column 15"},
        ErrorCase{"ALTER TABLE t x y", 30253,
                  "ADD, DROP or MODIFY keyword expected, but 'y' found at line 1, column 17"},
        // The token after DROP is passed over, so the name is missing.
        ErrorCase{"ALTER TABLE t DROP a", 30161,
                  "Unexpected end of SQL command found at line 1, column 20"},
        ErrorCase{"ALTER TABLE t DROP COLUMN 5", 10407,
                  "Field name expected, but expression '5...' found at line 1, column 27"},
        ErrorCase{"ALTER TABLE t DROP COLUMN a, 5", 10406,
                  "Unexpected token '5' found at line 1, column 30"},
        ErrorCase{"ALTER TABLE t RENAME a b", 30352,
                  "Token 'TO' expected, but 'b' found at line 1, column 24"},
        ErrorCase{"RENAME TABLE t u v", 30355,
                  "Token 'TO' expected, but 'v' found at line 1, column 18"},
        ErrorCase{"CREATE INDEX i t (a)", 30270,
                  "'ON' keyword expected, but 't' found at line 1, column 16"},
        ErrorCase{"CREATE INDEX i FROM t (a)", 30271,
                  "'ON' keyword expected, but 'FROM' found at line 1, column 16"},
        ErrorCase{"CREATE UNIQUE KEY i ON t (a)", 30268,
                  "'INDEX' keyword expected, but 'KEY' found at line 1, column 15"},
        ErrorCase{"CREATE INDEX i ON t x a", 30273,
                  "'(' symbol expected, but 'a' found at line 1, column 23"},
        ErrorCase{"CREATE INDEX i ON t (a, PASSWORD x)", 30275,
                  "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line "
                  "1, column 34"},
        ErrorCase{"CREATE INDEX i ON t (PASSWORD 'p' a)", 30276,
                  "')' or ',' symbol expected, but 'a' found at line 1, column 35"},
        ErrorCase{"DROP INDEX i", 30498, "Table name expected, but 'i' found at line 1, column 12"},
        ErrorCase{"DROP INDEX", 30278, "Unexpected end of SQL command found at line 1, column 6"},
        ErrorCase{"DROP INDEX db.t.", 30281,
                  "Unexpected end of SQL command found at line 1, column 16"},
        ErrorCase{"DROP INDEX t.i PASSWORD 5", 30282,
                  "Quoted password expected (for PASSWORD \"passwordData\"), but '5' found at line "
                  "1, column 25"}));

}  // namespace
}  // namespace estampo
