/*
 * Tests table definitions on the database of the TableTest fixture: autoincrement limits, cycling
 * and persistence, column and key constraints on insert and update, errors on create, pages
 * returned by drop and empty, renames, definitions read again after another table data changed
 * them, a unique index on truncated values, parsing of default values, exclusive opens, and
 * autoincrement across the statements of a transaction. Helpers build field, constraint and index
 * definitions. Insert clears the cursor's buffer, lets a callback fill it, and answers the error
 * code and message that ErrorOf collects from the insert.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/table_test_fixture.h"

namespace estampo::testing {
namespace {

class TableDefinitionTest : public TableTest {
 protected:
  // Inserts a record whose fields are set by `fill`; answers the error (0 when it was stored).
  std::pair<int, std::string> Insert(
      TABSTableCursor& cursor, const std::function<void()>& fill = [] {}) {
    // The buffer is cleared first, so fields the callback leaves alone are null and no values
    // carry over from the previous insert.
    Clear(cursor);
    fill();
    // ErrorOf answers a code and message pair, where code 0 means the call threw nothing.
    return ErrorOf([&] { Table().InsertRecord(cursor); });
  }
};

// The field is always named Id. The increment defaults to 1 and the minimum to 0.
TABSFieldDef Autoinc(TABSAdvancedFieldType type, std::int64_t max, bool cycled,
                     std::int64_t increment = 1, std::int64_t min = 0) {
  TABSFieldDef field = MakeFieldDef("Id", type);
  field.FAutoincMaxValue = max;
  field.FAutoincCycled = cycled;
  field.FAutoincIncrement = increment;
  field.FAutoincMinValue = min;
  return field;
}

TEST_F(TableDefinitionTest, AutoincrementLimitsAndCycling) {
  // The largest int64 stands for "no maximum given", so the field type's own range applies.
  const std::int64_t kNoMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* what;
    TABSFieldDef field;
    std::vector<std::int64_t> values;  // of successive inserts; then the next one fails
    bool failsAfter;
  };
  // Traces: with max 3 and cycling, the value after 3 wraps to the minimum 0. With increment 3,
  // minimum 2 and maximum 7, the values are 3 and 6, then 9 passes 7 and wraps to 2, then 5. With
  // increment 0 the step is 1. The shortint field gives 60 and 120, and the next value, 180, is
  // beyond int8's 127, so that insert fails.
  const std::vector<Case> cases = {
      {"max 3, not cycled", Autoinc(aftAutoInc, 3, false), {1, 2, 3}, true},
      {"max 3, cycled", Autoinc(aftAutoInc, 3, true), {1, 2, 3, 0, 1}, false},
      {"cycled to a minimum", Autoinc(aftAutoIncLargeint, 7, true, 3, 2), {3, 6, 2, 5}, false},
      {"increment 0 counts as 1", Autoinc(aftAutoIncInteger, kNoMax, false, 0), {1, 2}, false},
      {"the byte type bounds the default maximum",
       Autoinc(aftAutoIncShortint, kNoMax, false, 60),
       {60, 120},
       true},
  };
  // The counter gives each case its own table, A0, A1 and so on, so every sequence starts fresh.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "A" + std::to_string(n++);
    Create(name, {c.field, MakeFieldDef("X", aftInteger)});
    TABSTableCursor& cursor = Open(name);
    for (std::int64_t expected : c.values) {
      ASSERT_EQ(Insert(cursor).first, 0);
      // Id is read at the width of its type: 8 bytes for Largeint, 1 for Shortint, and 4
      // otherwise.
      const std::int64_t got =
          c.field.FAdvancedFieldType == aftAutoIncLargeint   ? Get<std::int64_t>(cursor, "Id")
          : c.field.FAdvancedFieldType == aftAutoIncShortint ? Get<std::int8_t>(cursor, "Id")
                                                             : Get<std::int32_t>(cursor, "Id");
      EXPECT_EQ(got, expected);
      // The table reports the last value handed out for field 0 in this session, which must match
      // the value just stored.
      EXPECT_EQ(Table().LastAutoincValue(0, cursor.SessionID), expected);
    }
    if (c.failsAfter) {
      // The count is taken before the failing insert, to show that the failure stores no record.
      const std::int64_t count = Table().GetRecordCount();
      EXPECT_EQ(Insert(cursor).second,
                "Autoinc max value exceeded for field 'Id' - Native error: 20160");
      EXPECT_EQ(Table().GetRecordCount(), count);
    }
  }
}

TEST_F(TableDefinitionTest, GivenAutoincrementValueRaisesTheSequenceAndSurvivesReopen) {
  // The maximum is 1000 with no cycling, so no limit is reached in this test.
  Create("T", {Autoinc(aftAutoInc, 1000, false), MakeFieldDef("X", aftInteger)});
  TABSTableCursor& cursor = Open("T");
  // Without a given Id, the first insert gets 1.
  Insert(cursor);
  // A given value of 40, above the sequence, raises the sequence to 40.
  Insert(cursor, [&] { Set(cursor, "Id", Bytes<std::int32_t>(40)); });
  Insert(cursor, [&] { Set(cursor, "Id", Bytes<std::int32_t>(7)); });  // lower: no change
  // The next generated value follows the raised sequence: 41.
  Insert(cursor);
  EXPECT_EQ(Get<std::int32_t>(cursor, "Id"), 41);

  ReopenDatabase();
  TABSTableCursor& again = Open("T");
  Insert(again);
  // Getting 42 after the reopen shows that the raised counter was stored, not only kept in memory.
  EXPECT_EQ(Get<std::int32_t>(again, "Id"), 42);
  // The five records are 1, 40, 7, 41 and 42.
  EXPECT_EQ(Table().GetRecordCount(), 5);
}

// Builds a signed 32-bit value record for the check constraint's limits.
TABSValueRecord IntValue(std::int32_t value) { return {bftSignedInt32, false, Bytes(value)}; }

// A single-column constraint with no name; the not-null violation message shows the generated name
// '$C_NotNull$Items$Name'.
TABSConstraintDef ColumnConstraint(TABSConstraintType type, const std::string& column) {
  TABSConstraintDef constraint;
  constraint.FConstraintType = type;
  constraint.FColumnName = column;
  return constraint;
}

// A named key constraint bound to the index that enforces it.
TABSConstraintDef KeyConstraint(TABSConstraintType type, const std::string& name,
                                const std::string& index, const std::string& column) {
  TABSConstraintDef constraint;
  constraint.FName = name;
  constraint.FConstraintType = type;
  constraint.FIndexName = index;
  constraint.FColumns = {{-1, column}};
  return constraint;
}

// The index is unique even when it is not primary, so IxCode enforces unique codes.
TABSIndexDef Index(const std::string& name, const std::string& column, bool primary) {
  TABSIndexDef index;
  index.FName = name;
  index.FUnique = true;
  index.FPrimary = primary;
  index.FColumns = {{column}};
  return index;
}

class ConstraintTest : public TableDefinitionTest {
 protected:
  // The Items table has Id, an 8-character Code, N and a 20-character Name. It has a primary key
  // on Id through PkItems, a unique Code through IxCode, a not-null Name, and N limited to 1
  // through 10.
  void SetUp() override {
    TableDefinitionTest::SetUp();
    TABSConstraintDef check = ColumnConstraint(ctCheck, "N");
    check.FName = "NRange";
    check.FMinValue = IntValue(1);
    check.FMaxValue = IntValue(10);
    Create("Items",
           {MakeFieldDef("Id", aftInteger), MakeFieldDef("Code", aftString, 8),
            MakeFieldDef("N", aftInteger), MakeFieldDef("Name", aftString, 20)},
           {Index("PkItems", "Id", true), Index("IxCode", "Code", false)},
           {ColumnConstraint(ctNotNull, "Name"), check,
            KeyConstraint(ctPK, "PK_Items", "PkItems", "Id"),
            KeyConstraint(ctUnique, "UqCode", "IxCode", "Code")});
  }

  // A valid record, then the changes of a case.
  void Fill(TABSTableCursor& cursor, std::int32_t id, const std::string& code) {
    // Fill sets all four fields to a record that passes every constraint, with N = 5 inside the
    // range.
    Set(cursor, "Id", Bytes(id));
    Set(cursor, "Code", Bytes(code));
    Set(cursor, "N", Bytes<std::int32_t>(5));
    Set(cursor, "Name", Bytes("name"));
  }
};

TEST_F(ConstraintTest, ViolationsGiveTheirMessagesAndStoreNothing) {
  TABSTableCursor& cursor = Open("Items");
  // The stored record has Id 1 and Code A, and the cases below collide with these keys.
  ASSERT_EQ(Insert(cursor, [&] { Fill(cursor, 1, "A"); }).first, 0);
  // The page count after one record, to show that failed inserts allocate nothing.
  const std::int64_t used = UsedPages();

  struct Case {
    const char* what;
    std::function<void()> change;
    std::string message;
  };
  // Every case starts from Fill(1, "A") and changes one thing. Null name clears field 3, which is
  // Name. Duplicate key changes Code to B, so only Id 1 collides. Duplicate unique value changes
  // Id to 2, so only Code A collides.
  const std::vector<Case> cases = {
      {"null name", [&] { Table().Format().ClearField(cursor.RecordBuffer, 3); },
       "Constraint '$C_NotNull$Items$Name' violated. Value in field 'Name' cannot be null"},
      {"below minimum", [&] { Set(cursor, "N", Bytes<std::int32_t>(0)); },
       "Constraint 'NRange' violated. Value in field 'N' cannot be lower than '1'"},
      {"above maximum", [&] { Set(cursor, "N", Bytes<std::int32_t>(11)); },
       "Constraint 'NRange' violated. Value in field 'N' cannot be greater than '10'"},
      {"duplicate key", [&] { Set(cursor, "Code", Bytes("B")); },
       "Primary Key constraint 'PK_Items' violated. Duplicate found."},
      {"duplicate unique value", [&] { Set(cursor, "Id", Bytes<std::int32_t>(2)); },
       "Constraint unique 'UqCode' violated. Duplicate found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [code, message] = Insert(cursor, [&] {
      Fill(cursor, 1, "A");
      c.change();
    });
    EXPECT_NE(code, 0);
    // The message is compared up to its " - Native error" suffix.
    EXPECT_EQ(message.substr(0, message.find(" - Native error")), c.message);
    // After every failure the table still holds only the first record.
    EXPECT_EQ(Table().GetRecordCount(), 1);
  }
  EXPECT_EQ(UsedPages(), used);
  // The limits themselves pass; a null checked value passes the check.
  EXPECT_EQ(Insert(cursor, [&] { Fill(cursor, 2, "B"), Set(cursor, "N", Bytes<std::int32_t>(10)); })
                .first,
            0);
  // Field 2 is N; a null N is not checked against the range, so the insert succeeds.
  EXPECT_EQ(Insert(cursor,
                   [&] {
                     Fill(cursor, 3, "C");
                     Table().Format().ClearField(cursor.RecordBuffer, 2);
                   })
                .first,
            0);
}

TEST_F(ConstraintTest, UpdateKeepsItsOwnKeyButNotAnotherRecords) {
  TABSTableCursor& cursor = Open("Items");
  Insert(cursor, [&] { Fill(cursor, 1, "A"); });
  // The Set and UpdateRecord calls that follow work on the buffer left by this insert, record 2.
  Insert(cursor, [&] { Fill(cursor, 2, "B"); });
  // Unchanged keys of the record itself are no duplicates.
  Set(cursor, "N", Bytes<std::int32_t>(9));
  // Record 2's own unchanged Id and Code do not count as duplicates of themselves.
  EXPECT_EQ(ErrorOf([&] { Table().UpdateRecord(cursor); }).first, 0);
  // Code A belongs to record 1, so the update fails with 30414.
  Set(cursor, "Code", Bytes("A"));
  EXPECT_EQ(ErrorOf([&] { Table().UpdateRecord(cursor); }).second,
            "Constraint unique 'UqCode' violated. Duplicate found. - Native error: 30414");
  // Moving the key frees the old one for a new record.
  Set(cursor, "Code", Bytes("Z"));
  // Moving record 2's code to Z frees B for the insert below.
  Table().UpdateRecord(cursor);
  EXPECT_EQ(Insert(cursor, [&] { Fill(cursor, 3, "B"); }).first, 0);
  // A deleted record's keys are free again.
  ASSERT_EQ(Table().First(cursor), grrOK);
  Table().DeleteRecord(cursor);
  // First landed on record 1, and once it is deleted, Id 1 and Code A can be used again.
  EXPECT_EQ(Insert(cursor, [&] { Fill(cursor, 1, "A"); }).first, 0);
  // The table holds records 2, 3 and the new 1.
  EXPECT_EQ(Table().GetRecordCount(), 3);
}

TEST_F(TableDefinitionTest, CreateErrors) {
  // Orders exists so that the first case can clash with it under another case.
  Create("Orders", {MakeFieldDef("Id", aftInteger)});
  // Id and ID differ only in case and count as the same name, giving error 30404.
  TABSFieldDefs twice = {MakeFieldDef("Id", aftInteger), MakeFieldDef("ID", aftString, 4)};
  struct Case {
    const char* what;
    std::function<void()> action;
    int code;
  };
  const std::vector<Case> cases = {
      {"name in another case", [&] { Create("ORDERS", {MakeFieldDef("X", aftInteger)}); }, 30395},
      {"no fields", [&] { Create("Empty", {}); }, 20128},
      {"duplicate field name", [&] { Create("Twice", twice); }, 30404},
      {"unknown type",
       [&] {
         // A default-constructed field definition has no valid type, giving error 30050.
         Create("G", {MakeFieldDef("G", aftInteger), {}});
       },
       30050},
      // Found only while writing the definitions, after the table's files were made.
      {"field name too long for the definitions",
       [&] { Create("Long", {MakeFieldDef(std::string(300, 'n'), aftInteger)}); }, -1},
  };
  const std::int64_t used = UsedPages();
  for (const Case& c : cases) {
    const int code = ErrorOf(c.action).first;
    // A negative code means any nonzero error is accepted.
    if (c.code < 0) {
      EXPECT_NE(code, 0) << c.what;
    } else {
      EXPECT_EQ(code, c.code) << c.what;
    }
  }
  // No failed create may leave pages behind, not even the case that fails after the table's files
  // were made.
  EXPECT_EQ(UsedPages(), used);
  // Only the table created before the cases exists.
  EXPECT_EQ(database_->GetTablesList(), std::vector<std::string>{"Orders"});
}

TEST_F(TableDefinitionTest, DropAndEmptyGiveEveryPageBack) {
  const std::int64_t empty = UsedPages();
  // A 990-character Pad makes each record large, so 40 records spread over many pages.
  Create("T", {MakeFieldDef("Id", aftInteger), MakeFieldDef("Pad", aftString, 990)},
         {Index("IxId", "Id", false)});
  const std::int64_t created = UsedPages();
  TABSTableCursor& cursor = Open("T");
  for (int i = 0; i < 40; ++i) Insert(cursor, [&] { Set(cursor, "Id", Bytes(i)); });
  // Forty records of about a kilobyte each must need more than 9 pages beyond the empty table.
  EXPECT_GT(UsedPages(), created + 9);

  Table().EmptyTable(cursor);
  EXPECT_EQ(Table().GetRecordCount(), 0);
  EXPECT_EQ(Table().First(cursor), grrEOF);
  // Emptying returns to the page count right after the create, keeping the pages of the empty
  // table and its index.
  EXPECT_EQ(UsedPages(), created);
  Insert(cursor, [&] { Set(cursor, "Id", Bytes(7)); });
  EXPECT_EQ(Table().GetRecordCount(), 1);

  // The cursor still has the table open, so the drop is refused with 20017.
  EXPECT_EQ(ErrorOf([&] { Table().DeleteTable(false); }).second,
            "Cannot delete table 'T'. Table is open by another dataset - Native error: 20017");
  Table().CloseTable(cursor);
  Table().DeleteTable(false);
  // After the close, the drop returns every page, back to the count before the table was created.
  EXPECT_EQ(UsedPages(), empty);
  EXPECT_FALSE(database_->TableExists("T"));
}

TEST_F(TableDefinitionTest, RenameTableAndField) {
  Create("Old", {MakeFieldDef("A", aftInteger), MakeFieldDef("B", aftString, 4)},
         {Index("IxA", "A", false)});
  Create("Other", {MakeFieldDef("X", aftInteger)});
  TABSTableCursor& first = Open("Old");
  // Both cursors open the same table data, so the rename below sees a second open cursor.
  TABSTableCursor& second = Open("Old");
  TABSDiskTableData& table = Table();
  Insert(first, [&] { Set(first, "A", Bytes(5)); });

  // The rename is refused with 10150 while another cursor has the table open.
  EXPECT_EQ(ErrorOf([&] { table.RenameTable("New", &first); }).first, 10150);
  table.CloseTable(second);
  // OTHER clashes with Other regardless of case, giving 30395.
  EXPECT_EQ(ErrorOf([&] { table.RenameTable("OTHER", &first); }).first, 30395);
  table.RenameTable("New", &first);
  // The cursor passed to RenameTable takes the new name.
  EXPECT_EQ(first.TableName, "New");

  EXPECT_EQ(ErrorOf([&] { table.RenameField("Missing", "C"); }).second,
            "Field 'Missing' not found - Native error: 30402");
  // b clashes with the existing field B regardless of case.
  EXPECT_EQ(ErrorOf([&] { table.RenameField("A", "b"); }).second,
            "Cannot rename field 'A'. Field 'b' already exists - Native error: 30403");
  table.RenameField("A", "Key");

  ReopenDatabase();
  EXPECT_EQ(database_->GetTablesList(), (std::vector<std::string>{"New", "Other"}));
  // The table is opened as "new" in lowercase, so the name is matched without regard to case.
  TABSTableCursor& reader = Open("new");
  EXPECT_EQ(Table().FieldNo("Key"), 0);
  // The index definition follows the field rename.
  EXPECT_EQ(Table().Metadata().FIndexDefs[0].FColumns[0].FFieldName, "Key");
  ASSERT_EQ(Table().First(reader), grrOK);
  EXPECT_EQ(Get<std::int32_t>(reader, "Key"), 5);
  Insert(reader, [&] { Set(reader, "Key", Bytes(6)); });  // the index still finds its column
  EXPECT_EQ(Table().GetRecordCount(), 2);
}

// A table data reopening its table keeps the definitions it decoded while the stored ones are
// unchanged; definitions changed meanwhile through another table data (as another process
// would) are decoded again.
TEST_F(TableDefinitionTest, ReopeningFindsTheDefinitionsAsStoredNow) {
  Create("T", {MakeFieldDef("A", aftInteger), MakeFieldDef("B", aftString, 4)});
  TABSDiskTableData table(*database_, "T");
  TABSTableCursor cursor;
  cursor.TableName = "T";
  // The fixed session 1 is used for this table data's own opens.
  cursor.SessionID = 1;
  auto reopen = [&] {
    table.CloseTable(cursor);
    table.OpenTable(cursor);
  };
  table.OpenTable(cursor);
  // A close and reopen with unchanged stored definitions must still give the same fields.
  reopen();
  EXPECT_EQ(table.FieldNo("A"), 0);
  table.CloseTable(cursor);
  {
    TABSDiskTableData other(*database_, "T");
    // The rename goes through a separate table data whose scope ends before the reopen below.
    other.RenameField("A", "Key");
  }
  table.OpenTable(cursor);
  // The reopened table no longer knows the old field name, so the stored definitions were decoded
  // again.
  EXPECT_EQ(table.FieldNo("A"), -1);
  EXPECT_EQ(table.FieldNo("Key"), 0);

  table.CloseTable(cursor);
  {
    TABSDiskTableData other(*database_, "T");
    TABSTableCursor adder;
    adder.TableName = "T";
    adder.SessionID = 2;
    other.OpenTable(adder);
    // The index is added through a separate open cursor in session 2.
    other.AddIndex(Index("IxB", "B", false), adder);
    other.CloseTable(adder);
  }
  table.OpenTable(cursor);
  EXPECT_TRUE(table.IndexExists("IxB"));
  // The insert succeeds and has to add an entry to IxB as well.
  EXPECT_TRUE(table.InsertRecord(cursor));  // the new index gets the record's entry
  table.CloseTable(cursor);
}

// A unique column indexed on its first 5 characters: values sharing them differ by their whole
// values (the check on tear-down walks the index order too).
TEST_F(TableDefinitionTest, UniqueTruncatedColumnComparesWholeValues) {
  TABSIndexDef index = Index("IxCode", "Code", false);
  // Only the first 5 characters of Code go into the index, while the unique constraint uses the
  // whole value.
  index.FColumns[0].FMaxIndexedSize = 5;
  Create("Codes", {MakeFieldDef("Id", aftInteger), MakeFieldDef("Code", aftString, 12)}, {index},
         {KeyConstraint(ctUnique, "UqCode", "IxCode", "Code")});
  TABSTableCursor& cursor = Open("Codes");
  // Four of the five accepted codes share the indexed prefix abcde, abcdeZ, abcdeA, abcdeM and
  // abcde, and differ only past it; abcdf differs inside the prefix. The second abcdeA equals a
  // whole stored value, so it fails with 30414.
  const std::pair<const char*, int> inserts[] = {{"abcdeZ", 0}, {"abcdeA", 0}, {"abcdeM", 0},
                                                 {"abcde", 0},  {"abcdf", 0},  {"abcdeA", 30414}};
  for (const auto& [code, error] : inserts) {
    EXPECT_EQ(Insert(cursor, [&] { Set(cursor, "Code", Bytes(code)); }).first, error) << code;
  }
  EXPECT_EQ(Table().GetRecordCount(), 5);
}

// Defaults are parsed, once per table opening, by the parser the SQL layer installs.
TEST_F(TableDefinitionTest, DefaultValuesAreParsedWhenTheTableOpens) {
  // The parser returns a Marker, which lets the test read back the text the parser saw.
  struct Marker : TABSParsedDefaultValue {
    std::string text;
  };
  std::vector<std::string> parsed;
  // The parser records each field name it is called for, together with that field's default text.
  SetDefaultValueParser([&](const TABSFieldDef& field) {
    auto marker = std::make_shared<Marker>();
    marker->text.assign(field.FDefaultValue.FData.begin(), field.FDefaultValue.FData.end());
    parsed.push_back(field.FName);
    return marker;
  });
  TABSFieldDef a = MakeFieldDef("A", aftString, 10);
  // The default is stored as varchar bytes of the expression text.
  a.FDefaultValue = {bftVarchar, false, Bytes("'x'")};
  TABSFieldDef c = MakeFieldDef("C", aftInteger);
  c.FDefaultValue = {bftVarchar, false, Bytes("1 + 1")};
  Create("D", {a, MakeFieldDef("B", aftInteger), c});
  Open("D");
  // Only A and C have defaults, so the parser is called for those two fields in field order.
  EXPECT_EQ(parsed, (std::vector<std::string>{"A", "C"}));
  ASSERT_NE(Table().DefaultValue(0), nullptr);
  EXPECT_EQ(static_cast<const Marker*>(Table().DefaultValue(0))->text, "'x'");
  EXPECT_EQ(Table().DefaultValue(1), nullptr);
  EXPECT_EQ(static_cast<const Marker*>(Table().DefaultValue(2))->text, "1 + 1");
  EXPECT_EQ(Table().DefaultValue(3), nullptr);
  // Installing an empty function removes the parser.
  SetDefaultValueParser({});
  ReopenDatabase();
  Open("D");
  EXPECT_EQ(Table().DefaultValue(0), nullptr) << "no parser installed";
  // With no parser installed, the reopen parses nothing and the earlier callback is not called
  // again.
  EXPECT_EQ(parsed.size(), 2u);
}

TEST_F(TableDefinitionTest, ExclusiveOpenNeedsTheTableToItself) {
  Create("T", {MakeFieldDef("A", aftInteger)});
  TABSDiskTableData table(*database_, "T");
  TABSTableCursor shared;
  shared.TableName = "T";
  table.OpenTable(shared);
  // The exclusive cursor copies the shared one and differs only in the Exclusive flag.
  TABSTableCursor exclusive = shared;
  exclusive.Exclusive = true;
  // An exclusive open is refused with 20242 while a shared cursor is open.
  EXPECT_EQ(ErrorOf([&] { table.OpenTable(exclusive); }).first, 20242);
  table.CloseTable(shared);
  table.OpenTable(exclusive);
  // While the exclusive cursor is open, a shared open is refused with 20209.
  EXPECT_EQ(ErrorOf([&] { table.OpenTable(shared); }).first, 20209);
  table.CloseTable(exclusive);
  // Opening a table that does not exist throws 30396.
  EXPECT_EQ(ErrorOf([&] { TABSDiskTableData(*database_, "Nope").OpenTable(shared); }).second,
            "Table 'Nope' does not exist. - Native error: 30396");
}

// Every statement of a transaction opens and closes the table again: the counters the earlier
// statements changed must come back with it, and a rollback must not let a committed value
// be handed out twice.
TEST_F(TableDefinitionTest, AutoincrementContinuesAcrossStatementsOfOneTransaction) {
  Create("T", {Autoinc(aftAutoInc, 1000, false), MakeFieldDef("X", aftInteger)});
  constexpr int kSession = 2;
  // One statement: a fresh open of the table inserting a record; answers its Id.
  const auto statement = [&] {
    TABSDiskTableData table(*database_, "T");
    TABSTableCursor cursor;
    cursor.TableName = "T";
    cursor.SessionID = kSession;
    cursor.InTransaction = true;
    table.OpenTable(cursor);
    table.InsertRecord(cursor);
    // The Id is copied from the raw 4 bytes of the field data.
    std::int32_t id = 0;
    const auto data = table.Format().ReadFieldData(cursor.RecordBuffer, table.FieldNo("Id"));
    std::memcpy(&id, data.data(), sizeof id);
    const std::int64_t count = table.GetRecordCount();
    table.CloseTable(cursor);
    return std::pair{id, count};
  };

  // The first two statements get Ids 1 and 2, and each record count includes the session's own
  // earlier inserts.
  EXPECT_EQ(statement(), std::pair(1, std::int64_t{1}));
  EXPECT_EQ(statement(), std::pair(2, std::int64_t{2}));
  database_->Commit(kSession, true);

  EXPECT_EQ(statement(), std::pair(3, std::int64_t{3}));
  EXPECT_EQ(statement(), std::pair(4, std::int64_t{4}));
  // The rollback discards the records with Ids 3 and 4, while 1 and 2 stay committed.
  database_->Rollback(kSession);
  // The rolled-back values may come again, the committed ones never.
  EXPECT_EQ(statement(), std::pair(3, std::int64_t{3}));
  database_->Commit(kSession, true);

  ReopenDatabase();
  TABSTableCursor& reader = Open("T");
  std::vector<std::int32_t> ids;
  // Every stored Id is collected after the reopen.
  for (auto r = Table().First(reader); r == grrOK; r = Table().GetRecordBuffer(reader, grmNext)) {
    ids.push_back(Get<std::int32_t>(reader, "Id"));
  }
  // The Ids are sorted so the check does not depend on scan order.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3}));
  // The stored last value is 3, the committed one, not 4 from the rolled-back statements.
  EXPECT_EQ(Table().LastAutoincValue(0, reader.SessionID), 3);
}

}  // namespace
}  // namespace estampo::testing
