// Data-definition statements run on a real database file: what CREATE TABLE stores and applies,
// ALTER TABLE carrying every row through changes of types, indexes made on filled tables, the
// statements' error codes, and a restructure failing at each of its steps, or stopped by its
// progress handler, leaving the table whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "component_fixture.h"
#include "engine/sql/ddl/table_restructure.h"
#include "engine/sql/local_cursor.h"
#include "engine/sql/query_component.h"
#include "engine/sql/statement_executor.h"

namespace estampo::testing {
namespace {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;
// Select writes this text for a NULL field, so expected rows can tell NULL apart from empty text.
const std::string kNull = "NULL";

// Statement-level fixture: SetUp installs the statement executor over the component fixture's
// database, and TearDown clears any restructure hook and the executor before the base teardown, so
// an injected failure or executor set by one test does not reach the next.
class DdlExecutionTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    InstallStatementExecutor();
  }
  void TearDown() override {
    SetRestructureStepHook({});
    SetQueryExecutor(nullptr);
    ComponentTest::TearDown();
  }

  // Executes a statement that returns no rows against the database named Parametres; any error
  // escapes as an exception to the caller.
  void Run(const std::string& sql) {
    TABSQuery query;
    query.DatabaseName = "Parametres";
    query.SetSQL({sql});
    query.ExecSQL();
  }

  // Opens a row-returning query and turns every field of every row into text, NULL as kNull, so
  // whole results can be compared with a single EXPECT_EQ.
  Rows Select(const std::string& sql) {
    TABSQuery query;
    query.DatabaseName = "Parametres";
    query.SetSQL({sql});
    query.Open();
    Rows rows;
    for (query.First(); !query.Eof(); query.Next()) {
      Row row;
      for (int i = 0; i < query.FieldCount(); ++i)
        row.push_back(query.Fields(i).IsNull() ? kNull : query.Fields(i).AsString());
      rows.push_back(row);
    }
    return rows;
  }

  TABSTableMetadata Metadata(const std::string& tableName) {
    TABSTable table;
    table.DatabaseName = "Parametres";
    table.TableName = tableName;
    table.Open();
    // The table data is reached through a cast to the local cursor, and the metadata is returned
    // by value, so the result stays usable after table is destroyed.
    return static_cast<TABSLocalCursor&>(table.Cursor()).TableData().Metadata();
  }

  // What a table is: its columns (name, type, size), indexes and constraints by name, and rows.
  std::string Describe(const std::string& tableName) {
    const TABSTableMetadata metadata = Metadata(tableName);
    std::string text;
    for (const TABSFieldDef& field : metadata.FFieldDefs)
      text += field.FName + ":" + std::to_string(field.FAdvancedFieldType) + ":" +
              std::to_string(field.FFieldSize) + " ";
    for (const TABSIndexDef& index : metadata.FIndexDefs) text += "index " + index.FName + " ";
    for (const TABSConstraintDef& constraint : metadata.FConstraintDefs)
      text += "constraint " + constraint.FName + " ";
    // Rows come in the order SELECT * returns them, each on its own line and with '|' after every
    // value, so a changed, added or lost row changes the text.
    for (const Row& row : Select("SELECT * FROM " + tableName)) {
      text += "\n";
      for (const std::string& value : row) text += value + "|";
    }
    return text;
  }

  std::vector<std::string> Tables() { return database_->GetTablesList(); }

  // Restructures t through the table component after `edit` changed its definition.
  bool Restructure(const std::function<void(TABSAdvFieldDefs&)>& edit,
                   const TRestructureProgressEvent& onProgress, std::string& log) {
    // The definitions are loaded while the table is open; the table is then closed before they are
    // edited and RestructureTable runs, and its result and log are returned to the caller.
    TABSTable table;
    table.DatabaseName = "Parametres";
    table.TableName = "t";
    table.Open();
    table.LoadRestructureDefs();
    table.Close();
    edit(table.RestructureFieldDefs);
    table.OnRestructureProgress = onProgress;
    return table.RestructureTable(log);
  }
};

TEST_F(DdlExecutionTest, CreateTableStoresKeysChecksAndDefaultsAndAppliesThem) {
  // AUTOINC with INCREMENT 5 and INITIALVALUE 100 gives Id 105 to the first row and 110 to the
  // second, as the Select below expects.
  Run("CREATE TABLE t (Id AUTOINC(INCREMENT 5, INITIALVALUE 100), "
      "Name VARCHAR(20) NOT NULL DEFAULT 'x', Qty INTEGER MINVALUE 1 MAXVALUE 10 DEFAULT 2 + 3, "
      "Made DATE DEFAULT CURRENT_DATE, Note MEMO BLOBCOMPRESSIONALGORITHM ZLIB "
      "BLOBCOMPRESSIONMODE 6, Code VARCHAR(8) UNIQUE, PRIMARY KEY (Id))");
  const TABSTableMetadata metadata = Metadata("t");
  ASSERT_EQ(metadata.FIndexDefs.size(), 2u);
  // UNIQUE on Code and PRIMARY KEY on Id each become an index named after the constraint kind and
  // column, with the unique one listed first.
  EXPECT_EQ(metadata.FIndexDefs[0].FName, "C_Unique$Code");
  EXPECT_EQ(metadata.FIndexDefs[1].FName, "C_PK$Id");
  EXPECT_TRUE(metadata.FIndexDefs[1].FPrimary);
  EXPECT_EQ(metadata.FIndexDefs[1].FColumns[0].FMaxIndexedSize, 20);
  std::map<std::string, TABSConstraintType> constraints;
  for (const TABSConstraintDef& c : metadata.FConstraintDefs)
    constraints[c.FName] = c.FConstraintType;
  EXPECT_EQ(constraints["C_PK$Id"], ctPK);
  EXPECT_EQ(constraints["C_Unique$Code"], ctUnique);
  // Column-level NOT NULL and MINVALUE/MAXVALUE rules are stored as constraints whose names carry
  // the table and the column.
  EXPECT_EQ(constraints["$C_NotNull$t$Name"], ctNotNull);
  EXPECT_EQ(constraints["$C_Check$t$Qty"], ctCheck);
  EXPECT_EQ(metadata.FFieldDefs[4].FBLOBCompressionAlgorithm, acaZLIB);
  EXPECT_EQ(metadata.FFieldDefs[4].FBLOBCompressionMode, 6);
  // A date-word default is kept as its word, to be evaluated for each row; a plain value is
  // stored converted to the column's type.
  EXPECT_EQ(metadata.FFieldDefs[3].FDefaultValue.FDataType, bftVarchar);
  EXPECT_EQ(metadata.FFieldDefs[2].FDefaultValue.FDataType, bftSignedInt32);

  // This row gets Name 'x' and Qty 2 + 3 = 5 from the defaults, while Note has no default and
  // stays NULL.
  Run("INSERT INTO t (Code) VALUES ('A')");
  Run("INSERT INTO t (Name, Qty, Code) VALUES ('y', 7, 'B')");
  const Rows rows = Select("SELECT Id, Name, Qty, Note, Code FROM t ORDER BY Id");
  EXPECT_EQ(rows, (Rows{{"105", "x", "5", kNull, "A"}, {"110", "y", "7", kNull, "B"}}));
  // Both rows took the current date from the CURRENT_DATE default.
  EXPECT_EQ(Select("SELECT COUNT(*) FROM t WHERE Made = CURRENT_DATE"), (Rows{{"2"}}));

  // Each refused insert breaks one rule: Qty below MINVALUE 1, Qty above MAXVALUE 10, a NULL Name,
  // a duplicate Code 'A', and Id 105 already taken by the first row.
  const std::vector<std::pair<std::string, int>> refused = {
      {"INSERT INTO t (Qty, Code) VALUES (0, 'C')", 30411},
      {"INSERT INTO t (Qty, Code) VALUES (11, 'C')", 30412},
      {"INSERT INTO t (Name, Code) VALUES (NULL, 'C')", 30410},
      {"INSERT INTO t (Code) VALUES ('A')", 30414},
      {"INSERT INTO t (Id, Code) VALUES (105, 'C')", 30413},
  };
  for (const auto& [sql, code] : refused) EXPECT_EQ(NativeErrorOf([&] { Run(sql); }), code) << sql;
}

// A row added through the table component, not by INSERT, gets the stored defaults too: an
// expression default is evaluated for the row, a plain one taken as it is.
TEST_F(DdlExecutionTest, DefaultsApplyToRowsAddedThroughATableComponent) {
  Run("CREATE TABLE d (a INTEGER, made DATE DEFAULT CURRENT_DATE, "
      "label VARCHAR(10) DEFAULT 'fresh', n INTEGER DEFAULT 2 + 3)");
  TABSTable table;
  table.DatabaseName = "Parametres";
  table.TableName = "d";
  table.Open();
  // Row 1 sets only a, so label and n take their defaults; row 2 sets label itself and keeps
  // 'own', while n still becomes 5.
  table.Append();
  table.FieldByName("a").SetAsInteger(1);
  table.Post();
  table.Append();
  table.FieldByName("a").SetAsInteger(2);
  table.FieldByName("label").SetAsString("own");
  table.Post();
  table.Close();
  EXPECT_EQ(Select("SELECT a, label, n FROM d ORDER BY a"),
            (Rows{{"1", "fresh", "5"}, {"2", "own", "5"}}));
  EXPECT_EQ(Select("SELECT COUNT(*) FROM d WHERE made = CURRENT_DATE"), (Rows{{"2"}}));
}

TEST_F(DdlExecutionTest, StatementsRaiseTheirCodesAndLeaveTheTableAsItWas) {
  Run("CREATE TABLE t (a VARCHAR(10) NOT NULL, b INTEGER, INDEX ix (b))");
  Run("INSERT INTO t VALUES ('one', 1)");
  // Snapshot of t's columns, index, constraint and single row, compared again after every failing
  // case.
  const std::string before = Describe("t");
  struct Case {
    std::string sql;
    int code;
    std::string inner;  // a part of the wrapped message
  };
  const std::vector<Case> cases = {
      {"CREATE TABLE t (c INTEGER)", 30247, ""},
      {"CREATE TABLE u (a VARCHAR(0))", 30248, "30453"},
      {"CREATE TABLE u (m MEMO BLOBCOMPRESSIONALGORITHM ZLIB)", 30248, "20257"},
      {"CREATE TABLE u (a INTEGER, INDEX (nothing))", 30248, "20050"},
      {"CREATE TABLE u (d DATE DEFAULT 'someday')", 30248, "not a valid date"},
      {"ALTER TABLE t ADD (c INTEGER DEFAULT 'x')", 30265, "not a valid integer"},
      {"ALTER TABLE t ADD (b INTEGER)", 30265, "30351"},
      {"ALTER TABLE t MODIFY (nothing INTEGER)", 30265, "30259"},
      {"ALTER TABLE t DROP COLUMN nothing", 30265, "30349"},
      {"ALTER TABLE t ADD (c INTEGER NOT NULL)", 30265, "30410"},
      {"ALTER TABLE t MODIFY (a INTEGER)", 30265, "Record #1, field 'a'"},
      {"ALTER TABLE t DROP COLUMN b", 30265, "20050"},
      {"ALTER TABLE missing ADD (c INTEGER)", 30265, ""},
      {"TRUNCATE TABLE missing", 30491, ""},
      {"CREATE INDEX ix ON t (a)", 30420, ""},
      {"CREATE INDEX iy ON t (nothing)", 20050, ""},
      {"DROP INDEX t.nothing", 10620, ""},
  };
  for (const Case& c : cases) {
    std::string message;
    int code = 0;
    // Only EABSException is caught; if a statement unexpectedly succeeds, code stays 0 and the
    // first check fails.
    try {
      Run(c.sql);
    } catch (const EABSException& e) {
      code = e.NativeError();
      message = e.what();
    }
    EXPECT_EQ(code, c.code) << c.sql << ": " << message;
    // An empty inner part always matches, since find of an empty string returns 0.
    EXPECT_NE(message.find(c.inner), std::string::npos) << c.sql << ": " << message;
    EXPECT_EQ(Describe("t"), before) << c.sql;
  }
  // None of the failed CREATE TABLE u statements left a table behind.
  EXPECT_EQ(Tables(), (std::vector<std::string>{"Parametres", "t"}));

  // These statements succeed without changing t: IF NOT EXISTS skips the existing table and
  // column, and dropping a missing table raises nothing here, with or without IF EXISTS.
  Run("CREATE TABLE IF NOT EXISTS t (c INTEGER)");
  Run("ALTER TABLE t ADD (IF NOT EXISTS b INTEGER)");
  Run("DROP TABLE missing");
  Run("DROP TABLE IF EXISTS missing");
  EXPECT_EQ(Describe("t"), before);
}

TEST_F(DdlExecutionTest, AlterTableCarriesEveryRowThroughChangesOfTypes) {
  Run("CREATE TABLE t (Id AUTOINC, n INTEGER, s VARCHAR(12), memo MEMO, d DATE, f FLOAT, "
      "flag BOOLEAN NOT NULL, gone INTEGER, PRIMARY KEY (Id))");
  Rows expected;
  // Row i gets n = 7i - 1000, a memo of 'note ' plus i 'm' characters unless i is a multiple of 3
  // (then NULL), day i % 28 + 1 of the month, and f = i.5; for example i = 3 gives n = -979, a
  // NULL memo and day 4.
  for (int i = 1; i <= 150; ++i) {
    const std::string n = std::to_string(i * 7 - 1000);
    const std::string s = "s" + std::to_string(i);
    const std::string memo = i % 3 ? "note " + std::string(static_cast<std::size_t>(i), 'm') : "";
    const std::string d =
        "2026-01-" + std::string(i % 28 + 1 < 10 ? "0" : "") + std::to_string(i % 28 + 1);
    const std::string f = std::to_string(i) + ".5";
    Run("INSERT INTO t (n, s, memo, d, f, flag, gone) VALUES (" + n + ", '" + s + "', " +
        (memo.empty() ? "NULL" : "'" + memo + "'") + ", '" + d + "', " + f + ", " +
        (i % 2 ? "TRUE" : "FALSE") + ", " + std::to_string(i) + ")");
    // expected holds each row as it must read after all the ALTERs: f as text, flag as True or
    // False, and the new extra column filled with its default 'fresh'.
    expected.push_back({std::to_string(i), n, s, memo.empty() ? kNull : memo, f,
                        i % 2 ? "True" : "False", "fresh"});
  }
  // The deleted row is the last one, Id 150, so the insert further down shows that numbering
  // continues past it.
  Run("DELETE FROM t WHERE Id = 150");
  expected.pop_back();
  // The d values are kept to show that ADD IF NOT EXISTS d leaves the existing DATE column
  // untouched.
  const Rows dates = Select("SELECT Id, d FROM t ORDER BY Id");
  Run("ALTER TABLE t DROP COLUMN gone");
  // n goes to text and later back to LARGEINT and must keep its numbers; VARCHAR(400) holds the
  // longest memo left, 'note ' plus 149 'm' characters, and VARCHAR(10) holds '149.5'.
  Run("ALTER TABLE t MODIFY (n VARCHAR(20), s MEMO, memo VARCHAR(400), f VARCHAR(10))");
  Run("ALTER TABLE t ADD (extra VARCHAR(10) DEFAULT 'fresh' NOT NULL, IF NOT EXISTS d INTEGER)");
  Run("ALTER TABLE t MODIFY (n LARGEINT)");
  const Rows rows = Select("SELECT Id, n, s, memo, f, flag, extra FROM t ORDER BY Id");
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(Select("SELECT Id, d FROM t ORDER BY Id"), dates);
  const TABSTableMetadata metadata = Metadata("t");
  std::vector<std::string> names;
  for (const TABSFieldDef& field : metadata.FFieldDefs) names.push_back(field.FName);
  // gone is absent, and the new extra column comes after all the existing ones.
  EXPECT_EQ(names, (std::vector<std::string>{"Id", "n", "s", "memo", "d", "f", "flag", "extra"}));
  EXPECT_EQ(metadata.FFieldDefs[1].FAdvancedFieldType, aftLargeint);
  EXPECT_EQ(metadata.FFieldDefs[2].FAdvancedFieldType, aftMemo);
  // The key and the not-null rule come along; numbering goes on past the deleted last row.
  EXPECT_EQ(NativeErrorOf([&] { Run("INSERT INTO t (Id, flag) VALUES (1, TRUE)"); }), 30413);
  EXPECT_EQ(NativeErrorOf([&] { Run("INSERT INTO t (n) VALUES (1)"); }), 30410);
  Run("INSERT INTO t (flag) VALUES (TRUE)");
  // 149 old rows plus the new one make 150, and the new Id is 151 rather than a reused 150.
  EXPECT_EQ(Select("SELECT MAX(Id), COUNT(*) FROM t"), (Rows{{"151", "150"}}));

  // A parenthesized DROP removes two columns in one statement; the rename of a column and then of
  // the table carry every row over to u.
  Run("ALTER TABLE t DROP (s, memo)");
  Run("ALTER TABLE t RENAME COLUMN extra TO label");
  Run("RENAME TABLE t TO u");
  EXPECT_EQ(Select("SELECT COUNT(*), MIN(label) FROM u"), (Rows{{"150", "fresh"}}));
  // s was dropped, so selecting it raises.
  EXPECT_EQ(NativeErrorOf([&] { Select("SELECT s FROM u"); }), 10323);
  EXPECT_EQ(Tables(), (std::vector<std::string>{"Parametres", "u"}));
}

TEST_F(DdlExecutionTest, IndexCreatedOnAFilledTableAnswersAsAFullScan) {
  Run("CREATE TABLE t (k INTEGER, name VARCHAR(40))");
  std::multimap<int, std::string> all;
  // Inside one committed transaction, 300 rows get k = 37i mod 101, which repeats every 101 values
  // of i, so i = 0 and i = 101 both give k = 0 and every key is shared by several rows.
  Run("START TRANSACTION");
  for (int i = 0; i < 300; ++i) {
    const int k = (i * 37) % 101;
    const std::string name = "name-" + std::to_string(i);
    Run("INSERT INTO t VALUES (" + std::to_string(k) + ", '" + name + "')");
    all.emplace(k, name);
  }
  Run("COMMIT");
  EXPECT_EQ(Select("SELECT COUNT(*) FROM t"), (Rows{{"300"}}));
  Run("DELETE FROM t WHERE k = 50");
  // erase by key removes every name for 50 from the multimap, keeping it in step with the table.
  all.erase(50);
  EXPECT_EQ(Select("SELECT COUNT(*) FROM t"), (Rows{{std::to_string(all.size())}}));
  // The index is built over the already filled table, descending on k and case-insensitive on
  // name.
  Run("CREATE INDEX byKey ON t (k DESC, name NOCASE)");
  const TABSTableMetadata metadata = Metadata("t");
  ASSERT_EQ(metadata.FIndexDefs.size(), 1u);
  EXPECT_TRUE(metadata.FIndexDefs[0].FColumns[0].FDescending);
  EXPECT_TRUE(metadata.FIndexDefs[0].FColumns[1].FCaseInsensitive);

  TABSTable table;
  table.DatabaseName = "Parametres";
  table.TableName = "t";
  table.IndexName = "byKey";
  table.Open();
  // For each key the range on byKey must yield exactly the names a full scan holds; key 50 must
  // yield none, and both lists are sorted so that only membership is compared, not order.
  for (int k : {0, 13, 50, 100}) {
    TABSVariant key;
    key.SetAsInteger(k);
    table.SetRange({key}, {key});
    std::vector<std::string> found;
    for (table.First(); !table.Eof(); table.Next()) found.push_back(table.Fields(1).AsString());
    std::vector<std::string> scanned;
    for (auto [it, end] = all.equal_range(k); it != end; ++it) scanned.push_back(it->second);
    std::sort(found.begin(), found.end());
    std::sort(scanned.begin(), scanned.end());
    EXPECT_EQ(found, scanned) << k;
  }
  table.Close();

  // A unique index over duplicate keys is refused and leaves nothing behind.
  EXPECT_EQ(NativeErrorOf([&] { Run("CREATE UNIQUE INDEX uk ON t (k)"); }), 30414);
  EXPECT_EQ(Metadata("t").FIndexDefs.size(), 1u);
  Run("CREATE UNIQUE INDEX uk ON t (name)");
  EXPECT_EQ(NativeErrorOf([&] { Run("INSERT INTO t VALUES (1, 'name-3')"); }), 30414);
  Run("DROP INDEX t.byKey");
  Run("DROP INDEX t.uk");
  EXPECT_TRUE(Metadata("t").FIndexDefs.empty());
}

TEST_F(DdlExecutionTest, DefinitionChangesAreRefusedInsideATransaction) {
  Run("CREATE TABLE t (a INTEGER, INDEX ix (a))");
  Run("INSERT INTO t VALUES (1)");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CREATE TABLE u (a INTEGER)", "20182"},
      {"DROP TABLE t", "20183"},
      {"ALTER TABLE t ADD (b INTEGER)", "20180"},
      {"RENAME TABLE t TO u", "20181"},
      {"ALTER TABLE t RENAME COLUMN a TO b", "20179"},
      {"CREATE INDEX iy ON t (a)", "20175"},
      {"DROP INDEX t.ix", "20177"},
  };
  // Inside the transaction each definition change is refused with a message holding its listed
  // code, while TRUNCATE is allowed and is undone by the ROLLBACK.
  Run("START TRANSACTION");
  for (const auto& [sql, inner] : cases)
    EXPECT_NE(MessageOf([&] { Run(sql); }).find(inner), std::string::npos) << sql;
  Run("TRUNCATE t");
  EXPECT_EQ(Select("SELECT COUNT(*) FROM t"), (Rows{{"0"}}));
  Run("ROLLBACK");
  EXPECT_EQ(Select("SELECT COUNT(*) FROM t"), (Rows{{"1"}}));
  EXPECT_EQ(Tables(), (std::vector<std::string>{"Parametres", "t"}));
}

TEST_F(DdlExecutionTest, ARestructureFailingAtAnyStepLeavesTheTableWhole) {
  Run("CREATE TABLE t (Id AUTOINC, a VARCHAR(10), m MEMO, PRIMARY KEY (Id))");
  // Forty rows whose memo grows by 50 characters a row, from 100 to 2050, with Id running 1 to 40.
  for (int i = 0; i < 40; ++i)
    Run("INSERT INTO t (a, m) VALUES ('v" + std::to_string(i) + "', '" +
        std::string(static_cast<std::size_t>(100 + i * 50), 'x') + "')");
  Rows expected;
  for (int i = 0; i < 40; ++i)
    expected.push_back({std::to_string(i + 1), "v" + std::to_string(i),
                        std::string(static_cast<std::size_t>(100 + i * 50), 'x')});
  const std::string before = Describe("t");
  struct Injection {
    TRestructureStep step;
    int occurrence;
  };
  // Failures are injected at the steps OldTableRenamed, NewTableCreated, RecordsCopied, and
  // RecordCopied for the 1st and the 25th record.
  const std::vector<Injection> injections = {{TRestructureStep::OldTableRenamed, 1},
                                             {TRestructureStep::NewTableCreated, 1},
                                             {TRestructureStep::RecordCopied, 1},
                                             {TRestructureStep::RecordCopied, 25},
                                             {TRestructureStep::RecordsCopied, 1}};
  for (const Injection& injection : injections) {
    int seen = 0;
    // The hook counts calls for the chosen step only and throws on the chosen occurrence; seen
    // equal to occurrence afterwards shows the failure came from that call.
    SetRestructureStepHook([&](TRestructureStep step) {
      if (step == injection.step && ++seen == injection.occurrence)
        throw EABSException(1, "injected failure");
    });
    const std::string message = MessageOf([&] { Run("ALTER TABLE t MODIFY (a VARCHAR(30)) "); });
    EXPECT_NE(message.find("injected failure"), std::string::npos) << message;
    EXPECT_EQ(seen, injection.occurrence);
    EXPECT_EQ(Describe("t"), before);
    EXPECT_EQ(Tables(), (std::vector<std::string>{"Parametres", "t"}));
  }
  // With the hook cleared, the same change goes through and keeps all forty rows and their memos.
  SetRestructureStepHook({});
  Run("ALTER TABLE t MODIFY (a VARCHAR(30))");
  EXPECT_EQ(Metadata("t").FFieldDefs[1].FFieldSize, 30);
  EXPECT_EQ(Select("SELECT Id, a, m FROM t ORDER BY Id"), expected);
  EXPECT_EQ(Tables(), (std::vector<std::string>{"Parametres", "t"}));
}

TEST_F(DdlExecutionTest, ATableReferenceNamingADatabaseFileWorksOnThatFile) {
  const std::string other = dir_.File("Autre.abs");
  TABSDatabase creator;
  creator.SetDatabaseFileName(other);
  creator.SetPassword("autre");
  creator.CreateDatabase();
  // The table reference is a quoted database file path followed by the table name, so the
  // statements work on that file under its own password.
  const std::string ref = "\"" + other + "\".x";
  Run("CREATE TABLE " + ref + " PASSWORD 'autre' (a INTEGER, b VARCHAR(10))");
  Run("CREATE INDEX ia ON " + ref + " (a, PASSWORD 'autre')");
  // The new table and index went into the other file, not into Parametres.
  EXPECT_EQ(Tables(), (std::vector<std::string>{"Parametres"}));
  // A wrong password must make the statement fail with a non-empty message.
  EXPECT_NE(MessageOf([&] { Run("CREATE TABLE " + ref + " PASSWORD 'wrong' (c INTEGER)"); }), "");

  TABSDatabase reader;
  reader.SetDatabaseName("Autre");
  reader.SetDatabaseFileName(other);
  reader.SetPassword("autre");
  reader.Open();
  EXPECT_EQ(reader.GetTablesList(), (std::vector<std::string>{"x"}));
  TABSTable table;
  table.DatabaseName = "Autre";
  table.TableName = "x";
  table.Open();
  const TABSTableMetadata metadata =
      static_cast<TABSLocalCursor&>(table.Cursor()).TableData().Metadata();
  ASSERT_EQ(metadata.FIndexDefs.size(), 1u);
  EXPECT_EQ(metadata.FIndexDefs[0].FName, "ia");
  table.Close();
  // reader is closed before the DROP and reopened after it to read the file's new, empty table
  // list.
  reader.Close();
  Run("DROP TABLE " + ref + " PASSWORD 'autre'");
  reader.Open();
  EXPECT_TRUE(reader.GetTablesList().empty());
}

}  // namespace
}  // namespace estampo::testing

namespace estampo::testing {
namespace {

TEST_F(DdlExecutionTest, RestructureProgressRisesToTheEndAndAStopLeavesTheTableWhole) {
  Run("CREATE TABLE t (Id AUTOINC, a VARCHAR(10), PRIMARY KEY (Id))");
  for (int i = 0; i < 150; ++i) Run("INSERT INTO t (a) VALUES ('v" + std::to_string(i) + "')");
  const std::string before = Describe("t");
  // widen only edits the loaded definitions; Restructure then applies them.
  const auto widen = [](TABSAdvFieldDefs& fields) { fields.Find("a")->FSize = 30; };

  std::vector<int> stopped;
  std::string log;
  // The handler lets the work go on while progress is below 50 and stops it at the first report of
  // 50 or more, which must be exactly 50; the run then returns false, logs the stop, and leaves t
  // as it was.
  EXPECT_FALSE(Restructure(
      widen,
      [&](int progress, bool& proceed) {
        stopped.push_back(progress);
        proceed = progress < 50;
      },
      log));
  EXPECT_EQ(log, "Terminated by User.\r\n");
  EXPECT_EQ(stopped.back(), 50);
  EXPECT_EQ(Describe("t"), before);
  EXPECT_EQ(Tables(), (std::vector<std::string>{"Parametres", "t"}));

  std::vector<int> seen;
  log.clear();
  EXPECT_TRUE(Restructure(
      widen, [&](int progress, bool&) { seen.push_back(progress); }, log));
  EXPECT_EQ(log, "");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 99);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end(), std::less_equal<>()));
  EXPECT_EQ(Metadata("t").FFieldDefs[1].FFieldSize, 30);
  EXPECT_EQ(Select("SELECT COUNT(*), MIN(a), MAX(Id) FROM t"), (Rows{{"150", "v0", "150"}}));
}

TEST_F(DdlExecutionTest, AValueThatCannotBeConvertedEndsTheRestructureWithItsLogLine) {
  Run("CREATE TABLE t (Id AUTOINC, a VARCHAR(10), PRIMARY KEY (Id))");
  Run("INSERT INTO t (a) VALUES ('12')");
  Run("INSERT INTO t (a) VALUES ('twelve')");
  const std::string before = Describe("t");
  std::string log;
  // '12' converts to INTEGER but 'twelve' in record 2 does not, so the restructure ends with this
  // native code, one log line naming record 2, and t unchanged.
  const int code = NativeErrorOf([&] {
    Restructure([](TABSAdvFieldDefs& fields) { fields.Find("a")->FDataType = aftInteger; }, {},
                log);
  });
  EXPECT_EQ(code, 30347);
  const std::string line =
      "Error copying table \"t\". Record #2, field 'a' was copied with Null value due to error: ";
  EXPECT_EQ(log.substr(0, line.size()), line) << log;
  // The only CR LF is the one at the very end, so the log holds exactly one line.
  EXPECT_EQ(log.find("\r\n"), log.size() - 2) << log;
  EXPECT_EQ(Describe("t"), before);
}

}  // namespace
}  // namespace estampo::testing
