/*
 * Tests of table indexes: building one over existing records, key searches, stepping in index
 * order, deleting, record numbers and positions, distinct counts, and failing changes.
 * TableIndexTest supplies the helpers: Insert reports an error code, Names reads every name in
 * cursor order through a Locate that never matches, Key builds a search buffer, WalkIndex steps
 * through the cursor's records, and WithIndex reaches the B-tree behind an index ID.
 * FilledTableTest fills "People" with 200 records whose 100 names each appear twice, once
 * lower-case and once upper-case. Most tests set cursor.IndexID after AddIndex, so the helpers
 * then follow that index's order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/record_condition.h"
#include "engine/storage/table_test_fixture.h"

namespace estampo::testing {
namespace {

// `columns` is moved into the definition; the index is non-unique unless asked.
TABSIndexDef IndexOn(const std::string& name, std::vector<TABSIndexColumn> columns,
                     bool unique = false) {
  TABSIndexDef index;
  index.FName = name;
  index.FUnique = unique;
  index.FColumns = std::move(columns);
  return index;
}

// Collects a text field of every record it is shown and accepts the one holding `wanted`.
class TextCondition : public TABSRecordCondition {
 public:
  // With `wanted` left empty Matches never accepts, so a Locate is shown every record and `seen`
  // ends up holding them all in the order they were offered.
  TextCondition(const TABSRecordFormat& format, int fieldNo, std::string wanted = {})
      : format_(format), fieldNo_(fieldNo), wanted_(std::move(wanted)) {}
  // Takes the field's text up to its first zero byte, records it, and accepts only an exact,
  // case-sensitive match.
  bool Matches(std::span<const std::uint8_t> record) override {
    const auto data = format_.ReadFieldData(record, fieldNo_);
    seen.emplace_back(reinterpret_cast<const char*>(data.data()));
    return !wanted_.empty() && seen.back() == wanted_;
  }
  std::vector<std::string> seen;

 private:
  // Held by reference, so the condition must not outlive the table format it reads with.
  const TABSRecordFormat& format_;
  int fieldNo_;
  std::string wanted_;
};

class TableIndexTest : public TableTest {
 protected:
  // Answers the code from ErrorOf; the tests expect 0 when the insert goes through, e.g. 30414 for
  // a duplicate in a unique index.
  int Insert(TABSTableCursor& cursor, std::int32_t id, const std::string& name) {
    Clear(cursor);
    Set(cursor, "Id", Bytes(id));
    Set(cursor, "Name", Bytes(name));
    return ErrorOf([&] { Table().InsertRecord(cursor); }).first;
  }

  // The names in the order of the cursor (its index, else record IDs).
  std::vector<std::string> Names(TABSTableCursor& cursor) {
    // Locate must answer false here: the condition never matches, which is what drives it through
    // every record.
    TextCondition all(Table().Format(), Table().FieldNo("Name"));
    EXPECT_FALSE(Table().Locate(cursor, &all));
    return all.seen;
  }

  // A memory buffer laid out like a record, with Name and Id set; `id` defaults to 0 for searches
  // that look only at the name.
  TABSByteBuffer Key(const std::string& name, std::int32_t id = 0) {
    TABSByteBuffer key = Table().Format().NewMemoryBuffer();
    Table().Format().SetFieldValue(key, Table().FieldNo("Name"), Bytes(name));
    Table().Format().SetFieldValue(key, Table().FieldNo("Id"), Bytes(id));
    return key;
  }

  // Reads RecordBuffer, which holds the record the cursor last fetched or landed on.
  std::string CurrentName(const TABSTableCursor& cursor) {
    const auto data = Table().Format().ReadFieldData(cursor.RecordBuffer, Table().FieldNo("Name"));
    return reinterpret_cast<const char*>(data.data());
  }

  // The cast to unsigned char keeps std::toupper defined for bytes above 127; tests use this to
  // compare names as the case-insensitive indexes do.
  static std::string Upper(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  }

  // The records in the order of the cursor's index, read by stepping through it.
  struct Walked {
    // The record's ID, its Name, its Id, and a copy of its stored bytes, which WithIndex callbacks
    // later pass to GetIndexPosition.
    TABSPageItemID id;
    std::string name;
    std::int32_t key;
    TABSByteBuffer record;
  };
  // Starts at First and moves with grmNext until the result stops being grrOK, so an empty table
  // gives an empty list.
  std::vector<Walked> WalkIndex(TABSTableCursor& cursor) {
    std::vector<Walked> rows;
    for (auto r = Table().First(cursor); r == grrOK; r = Table().GetRecordBuffer(cursor, grmNext))
      rows.push_back({cursor.CurrentRecordID, CurrentName(cursor), Get<std::int32_t>(cursor, "Id"),
                      cursor.RecordBuffer});
    return rows;
  }

  // Visits the table's index of this ID.
  void WithIndex(std::int32_t indexID, const std::function<void(TABSBTreeRecordIndex&)>& visit) {
    // The index's place in FIndexDefs is taken as its place in the order ForEachIndex visits the
    // indexes.
    std::size_t position = 0;
    const TABSIndexDefs& defs = Table().Metadata().FIndexDefs;
    while (position < defs.size() && defs[position].FObjectID != indexID) ++position;
    // On an unknown ID the assertion fails and returns from WithIndex alone, so `visit` never
    // runs.
    ASSERT_LT(position, defs.size());
    std::size_t i = 0;
    Table().ForEachIndex(1, [&](TABSBTreeRecordIndex& index) {
      if (i++ == position) visit(index);
    });
  }
};

// A column indexed on its first 5 characters: values that share those characters are told
// apart by their whole values, for uniqueness, for order and for the integrity check.
TEST_F(TableIndexTest, TruncatedColumnsCompareWholeValues) {
  // One table per case: each insert's expected error code, and the names the index then holds, in
  // its order.
  struct Case {
    const char* what;
    bool caseInsensitive;
    std::vector<std::string> inserts;
    std::vector<int> errors;
    std::vector<std::string> order;
  };
  // Case-sensitive: the second "abcdeA" is a duplicate (30414), and "abcde" sorts before "abcdeA"
  // as its prefix. Case-insensitive: "ABCDEa" equals "abcdeA", so it is refused, while "ABCDEb"
  // falls between A and Z.
  const std::vector<Case> cases = {
      {"case-sensitive",
       false,
       {"abcdeZ", "abcdeA", "abcdeM", "abcde", "abcdf", "abcdeA"},
       {0, 0, 0, 0, 0, 30414},
       {"abcde", "abcdeA", "abcdeM", "abcdeZ", "abcdf"}},
      {"case-insensitive",
       true,
       {"abcdeZ", "abcdeA", "ABCDEa", "ABCDEb"},
       {0, 0, 30414, 0},
       {"abcdeA", "ABCDEb", "abcdeZ"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh table name per case (T0, T1), so the cases share no records.
    const std::string table = "T" + std::to_string(n++);
    // The fields are the column, descending, case-insensitive and the kept length (5 here, 0
    // elsewhere for whole values), matching how the other tests build their columns.
    TABSIndexColumn column{"Name", false, c.caseInsensitive, 5};
    // The unique constraint is tied to IxName, so its duplicate errors come from that index's
    // comparison of whole values.
    TABSConstraintDef unique;
    unique.FName = "UqName";
    unique.FConstraintType = ctUnique;
    unique.FIndexName = "IxName";
    unique.FColumns = {{-1, "Name"}};
    Create(table, {MakeFieldDef("Id", aftInteger), MakeFieldDef("Name", aftString, 12)},
           {IndexOn("IxName", {column}, true)}, {unique});
    TABSTableCursor& cursor = Open(table);
    for (std::size_t i = 0; i < c.inserts.size(); ++i) {
      EXPECT_EQ(Insert(cursor, static_cast<std::int32_t>(i), c.inserts[i]), c.errors[i])
          << c.inserts[i];
    }
    // Set only after the inserts, so Names follows the index and not record IDs.
    cursor.IndexID = Table().IndexID("IxName");
    EXPECT_EQ(Names(cursor), c.order);
    // The key holds the whole second value; finding that record, and not another sharing its first
    // 5 characters, shows the search compares past the cut.
    ASSERT_TRUE(Table().FindKey(cursor, Key(c.inserts[1]), 0, scEqual));
    EXPECT_EQ(CurrentName(cursor), c.inserts[1]);
  }
}

class FilledTableTest : public TableIndexTest {
 protected:
  void SetUp() override {
    TableIndexTest::SetUp();
    Create("People", {MakeFieldDef("Id", aftInteger), MakeFieldDef("Name", aftString, 20)});
    TABSTableCursor& cursor = Open("People");
    for (int i = 0; i < 200; ++i) {
      // Every name twice, in two letter cases, out of order.
      const int k = (i * 7919) % 100;
      const std::string name = (i < 100 ? "name" : "NAME") + std::to_string(1000 + k);
      ASSERT_EQ(Insert(cursor, i, name), 0);
    }
  }
  // The cursor opened last, which is SetUp's own on "People" until a test opens another.
  TABSTableCursor& Cursor() { return *cursors_.back(); }
};

TEST_F(FilledTableTest, AddedIndexHoldsEveryRecordInOrder) {
  TABSTableCursor& cursor = Cursor();
  // Taken before the index exists, to check at the end that dropping it frees every page it took.
  const std::int64_t pagesBefore = UsedPages();
  const std::int32_t id = Table().AddIndex(IndexOn("IxName", {{"Name", false, true, 0}}), cursor);
  // Index names are looked up without regard to letter case, here and with "IXNAME" below.
  EXPECT_TRUE(Table().IndexExists("ixname"));
  EXPECT_GT(UsedPages(), pagesBefore);
  cursor.IndexID = id;
  std::vector<std::string> names = Names(cursor);
  ASSERT_EQ(names.size(), 200u);
  auto upper = [](std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  };
  // Compared upper-cased, so the two letter cases of one name may come in either order.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
                             [&](const auto& a, const auto& b) { return upper(a) < upper(b); }));

  // The index survives a reopen and serves key searches, in any letter case.
  ReopenDatabase();
  TABSTableCursor& again = Open("People");
  again.IndexID = Table().IndexID("IXNAME");
  ASSERT_EQ(again.IndexID, id);
  ASSERT_TRUE(Table().FindKey(again, Key("NaMe1042"), 0, scEqual));
  EXPECT_EQ(upper(CurrentName(again)), "NAME1042");
  // scGreater from "name1042" passes both letter cases of it and lands on the 1043 pair.
  ASSERT_TRUE(Table().FindKey(again, Key("name1042"), 0, scGreater));
  EXPECT_EQ(upper(CurrentName(again)), "NAME1043");
  ASSERT_TRUE(Table().FindKey(again, Key("name1099"), 0, scGreaterEqual));
  EXPECT_EQ(upper(CurrentName(again)), "NAME1099");
  const TABSPageItemID before = again.CurrentRecordID;
  // 1099 is the highest name, so nothing is greater; "name0" is below every name, so nothing is
  // lower.
  EXPECT_FALSE(Table().FindKey(again, Key("name1099"), 0, scGreater));
  EXPECT_FALSE(Table().FindKey(again, Key("name0"), 0, scLower));
  // The two failed searches leave the cursor on the record found by scGreaterEqual.
  EXPECT_TRUE(again.CurrentRecordID == before) << "a failed search leaves the cursor";
  ASSERT_TRUE(Table().FindKey(again, Key("name1000"), 0, scLowerEqual));
  EXPECT_EQ(upper(CurrentName(again)), "NAME1000");

  // Emptying rebuilds it from the records; dropping it gives its pages back.
  Table().EmptyIndex(id, again);
  EXPECT_EQ(Names(again).size(), 200u);
  Table().DeleteIndex(id, again);
  EXPECT_FALSE(Table().IndexExists("IxName"));
  // Dropping the cursor's own index resets its IndexID to -1.
  EXPECT_EQ(again.IndexID, -1);
  EXPECT_EQ(UsedPages(), pagesBefore);
}

// A cursor with an index steps through the records in the index's order, both ways, and
// continues from a record found by key.
TEST_F(FilledTableTest, NavigationFollowsTheCursorIndex) {
  TABSTableCursor& cursor = Cursor();
  // Name descending and case-sensitive, then Id, so each record has its own place.
  cursor.IndexID =
      Table().AddIndex(IndexOn("IxNameId", {{"Name", true, false, 0}, {"Id"}}), cursor);
  const std::vector<std::string> ordered = Names(cursor);
  std::vector<std::string> forward, backward;
  for (auto r = Table().First(cursor); r == grrOK; r = Table().GetRecordBuffer(cursor, grmNext)) {
    forward.push_back(CurrentName(cursor));
  }
  for (auto r = Table().Last(cursor); r == grrOK; r = Table().GetRecordBuffer(cursor, grmPrior)) {
    backward.push_back(CurrentName(cursor));
  }
  EXPECT_EQ(forward, ordered);
  EXPECT_EQ(backward, std::vector<std::string>(ordered.rbegin(), ordered.rend()));
  EXPECT_TRUE(std::is_sorted(forward.rbegin(), forward.rend())) << "the column is descending";
  // Case-sensitive, "name1050" matches only the lower-case record; stepping on from it must give
  // the next name down in this descending order.
  ASSERT_TRUE(Table().FindKey(cursor, Key("name1050"), 1, scEqual));
  ASSERT_EQ(Table().GetRecordBuffer(cursor, grmNext), grrOK);
  EXPECT_EQ(CurrentName(cursor), "name1049");
  // grmCurrent reads the record again without moving.
  EXPECT_EQ(Table().GetRecordBuffer(cursor, grmCurrent), grrOK);
  EXPECT_EQ(CurrentName(cursor), "name1049");
}

// Deleting through a cursor with an index leaves it on the record that took the deleted one's
// place in that index, and on the new last one when the last went; record IDs follow another
// order, so a neighbour in storage order would be a different record.
TEST_F(FilledTableTest, DeletingKeepsTheCursorInItsIndexOrder) {
  TABSTableCursor& cursor = Cursor();
  cursor.IndexID =
      Table().AddIndex(IndexOn("IxNameId", {{"Name", false, true, 0}, {"Id"}}), cursor);
  std::vector<std::string> ordered = Names(cursor);
  ASSERT_TRUE(Table().FindKey(cursor, Key("name1050"), 1, scEqual));
  auto at = std::find(ordered.begin(), ordered.end(), CurrentName(cursor));
  ASSERT_NE(at, ordered.end());
  // erase answers the element that followed, which is where the cursor must sit after the delete.
  at = ordered.erase(at);
  ASSERT_TRUE(Table().DeleteRecord(cursor));
  EXPECT_EQ(CurrentName(cursor), *at);

  // Deleting the last record must leave the cursor on the one before it, now the last.
  ASSERT_EQ(Table().Last(cursor), grrOK);
  ordered.pop_back();
  ASSERT_TRUE(Table().DeleteRecord(cursor));
  EXPECT_EQ(CurrentName(cursor), ordered.back());
  EXPECT_EQ(Names(cursor), ordered);
}

TEST_F(FilledTableTest, KeySearchOnLeadingColumnsOfATwoColumnIndex) {
  TABSTableCursor& cursor = Cursor();
  // Case-insensitive name, so "name1005" and "NAME1005" share the first column; Id is descending.
  cursor.IndexID = Table().AddIndex(
      IndexOn("IxNameId", {{"Name", false, true, 0}, {"Id", true, false, 0}}), cursor);
  // "name1005" and "NAME1005" are one key here; with Id descending the higher Id comes first.
  ASSERT_TRUE(Table().FindKey(cursor, Key("name1005"), 1, scEqual));
  const std::int32_t first = Get<std::int32_t>(cursor, "Id");
  // Two columns, key (name1005, first): scGreater gives the next entry in index order, the lower
  // Id; SetUp gave lower-case names the Ids below 100.
  ASSERT_TRUE(Table().FindKey(cursor, Key("name1005", first), 2, scGreater));
  EXPECT_EQ(CurrentName(cursor), "name1005") << "the lower Id holds the lower-case name";
  EXPECT_LT(Get<std::int32_t>(cursor, "Id"), first);
  // No record has Id -1, so the two-column equality search fails.
  EXPECT_FALSE(Table().FindKey(cursor, Key("name1005", -1), 2, scEqual));
}

TEST_F(FilledTableTest, IndexChangesThatFailLeaveTheTableAsItWas) {
  TABSTableCursor& cursor = Cursor();
  const std::int64_t pages = UsedPages();
  // Ids 0..199 are distinct, so this unique index builds; its page count becomes the baseline
  // below.
  Table().AddIndex(IndexOn("IxId", {{"Id"}}, true), cursor);
  const std::int64_t withIndex = UsedPages();
  struct Case {
    const char* what;
    TABSIndexDef index;
    int code;
  };
  // Each name occurs in two letter cases, so a case-insensitive unique index meets duplicates;
  // "IXID" clashes with "IxId" ignoring case; "Nope" is no field.
  const std::vector<Case> cases = {
      {"duplicate keys in a unique index", IndexOn("IxUnique", {{"Name", false, true, 0}}, true),
       30414},
      {"a name in use", IndexOn("IXID", {{"Name"}}), 30420},
      {"an unknown field", IndexOn("IxNone", {{"Nope"}}), 20043},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf([&] { Table().AddIndex(c.index, cursor); }).first, c.code);
    EXPECT_EQ(Table().Metadata().FIndexDefs.size(), 1u);
    // Each failed AddIndex leaves only IxId defined and no pages held beyond it.
    EXPECT_EQ(UsedPages(), withIndex);
  }
  // No index has this ID.
  EXPECT_EQ(ErrorOf([&] { Table().DeleteIndex(123456, cursor); }).first, 10617);
  // The index follows records added after it.
  EXPECT_EQ(Insert(cursor, 200, "x"), 0);
  EXPECT_EQ(Table().GetRecordCount(), 201);
  // Dropping every index returns the page count to what the records alone used.
  Table().DeleteAllIndexes(cursor);
  EXPECT_EQ(UsedPages(), pages);
}

TEST_F(FilledTableTest, FindOrCreateIndexReusesAnIndexOnTheSameLeadingColumns) {
  TABSTableCursor& cursor = Cursor();
  const std::int32_t both = Table().AddIndex(IndexOn("IxNameId", {{"Name"}, {"Id"}}), cursor);
  // "name" matches the leading column Name of IxNameId despite the case of the field name, so that
  // index is answered and none is created.
  EXPECT_EQ(Table().FindOrCreateIndex(IndexOn("Other", {{"name"}}), cursor), both);
  const std::int32_t byId = Table().FindOrCreateIndex(IndexOn("ById", {{"Id"}}), cursor);
  EXPECT_NE(byId, both);
  EXPECT_TRUE(Table().IndexExists("ById"));
  EXPECT_EQ(Table().FindOrCreateIndex(IndexOn("Again", {{"Id"}}), cursor), byId);
  // Same column but descending, so a new index is made instead of reusing ById.
  EXPECT_NE(Table().FindOrCreateIndex(IndexOn("Desc", {{"Id", true}}), cursor), byId);
}

// The cursor has no index, so Locate goes in record-ID order.
TEST_F(FilledTableTest, LocateFindsTheFirstMatchInTheCursorOrder) {
  TABSTableCursor& cursor = Cursor();
  TextCondition wanted(Table().Format(), Table().FieldNo("Name"), "NAME1010");
  ASSERT_TRUE(Table().Locate(cursor, &wanted));
  EXPECT_EQ(CurrentName(cursor), "NAME1010");
  // In natural order it comes after all the lower-case names.
  EXPECT_GT(wanted.seen.size(), 100u);
  const TABSPageItemID found = cursor.CurrentRecordID;
  TextCondition missing(Table().Format(), Table().FieldNo("Name"), "nobody");
  EXPECT_FALSE(Table().Locate(cursor, &missing));
  EXPECT_TRUE(cursor.CurrentRecordID == found);
  EXPECT_EQ(CurrentName(cursor), "NAME1010");
  // A null condition raises 10272; FindKey on a cursor without an index raises 20258.
  EXPECT_EQ(ErrorOf([&] { Table().Locate(cursor, nullptr); }).first, 10272);
  EXPECT_EQ(ErrorOf([&] { Table().FindKey(cursor, Key("x"), 0, scEqual); }).first, 20258);
}

// A column kept on its first 5 characters ("name1" for every record), case-insensitive: the
// cursor's order, its record numbers and the index's positions agree with one ordered walk.
TEST_F(FilledTableTest, PositionsAndRecordNumbersFollowAnOrderedWalk) {
  TABSTableCursor& cursor = Cursor();
  // Every name begins with "name1" in some letter case, so all 200 records share their cut key;
  // order among them comes from the whole names.
  cursor.IndexID = Table().AddIndex(IndexOn("IxName5", {{"Name", false, true, 5}}), cursor);
  const std::vector<Walked> walk = WalkIndex(cursor);
  ASSERT_EQ(walk.size(), 200u);
  for (std::size_t i = 1; i < walk.size(); ++i)
    ASSERT_LE(Upper(walk[i - 1].name), Upper(walk[i].name));
  for (std::size_t i = 0; i < walk.size(); i += 7) {
    // Record numbers run from 1, so walk[i] is record number i + 1.
    const auto recNo = static_cast<std::int64_t>(i + 1);
    ASSERT_TRUE(Table().SetRecNo(cursor, recNo));
    EXPECT_TRUE(cursor.CurrentRecordID == walk[i].id) << recNo;
    EXPECT_EQ(Table().GetRecNo(cursor), recNo);
  }
  const TABSPageItemID before = cursor.CurrentRecordID;
  // Numbers outside 1..200 are refused and the cursor stays where it was.
  EXPECT_FALSE(Table().SetRecNo(cursor, 0));
  EXPECT_FALSE(Table().SetRecNo(cursor, 201));
  EXPECT_TRUE(cursor.CurrentRecordID == before);

  TABSKeyPath taken;
  WithIndex(cursor.IndexID, [&](TABSBTreeRecordIndex& index) {
    TABSKeyPath previous;
    std::int64_t lastApprox = 0;
    for (std::size_t i = 0; i < walk.size(); ++i) {
      const TABSRecordID id = MakeRecordID(walk[i].id.PageNo, walk[i].id.ItemNo);
      // The position is found from the stored bytes and the record ID, and must lead back to both
      // the same ID and the same record number.
      const TABSKeyPath position = index.GetIndexPosition(walk[i].record.data(), id);
      ASSERT_EQ(index.GetRecordIDByIndexPosition(position), id);
      ASSERT_EQ(index.GetRecNoByIndexPosition(position), static_cast<std::int64_t>(i + 1));
      if (i > 0) {
        // Each position compares below the next one in the walk.
        EXPECT_EQ(index.CompareRecordPositionsInIndex(previous, position), -1);
      }
      // Estimated against a total of 200; the estimates must never go down along the walk.
      const std::int64_t approx = index.GetApproxRecNoByIndexPosition(position, 200);
      EXPECT_GE(approx, lastApprox);
      lastApprox = approx;
      previous = position;
    }
    // The last position, kept to be tried again after the table changes.
    taken = previous;
  });
  // A record change moves the table's state on: the position taken before it is refused.
  EXPECT_EQ(Insert(cursor, 500, "name0500"), 0);
  WithIndex(cursor.IndexID, [&](TABSBTreeRecordIndex& index) {
    // The insert moved the table's state on, so the old position is refused with 10614.
    EXPECT_EQ(ErrorOf([&] { index.GetRecordIDByIndexPosition(taken); }).first, 10614);
  });
  ASSERT_TRUE(Table().SetRecNo(cursor, 1));
  // Upper-cased, "NAME0500" sorts before every "NAME1...", so the new record is number 1.
  EXPECT_EQ(CurrentName(cursor), "name0500");
}

// Distinct keys over the visible records, on whole values: the names are 100 values in two
// letter cases, all sharing their first 5 characters.
TEST_F(FilledTableTest, DistinctCountsAgreeWithTheValuesOfTheRecords) {
  TABSTableCursor& cursor = Cursor();
  struct Case {
    const char* what;
    std::vector<TABSIndexColumn> columns;
    int fieldCount;
    bool caseInsensitive;
    // fieldCount is how many leading index columns ApplyDistinctToRecordBitmap compares.
    bool valuesRepeat;  // whether some visible records share their distinct key
  };
  // Case-insensitive views fold the two letter cases of a name together, so they repeat;
  // case-sensitive names, or a name joined with its Id, are all distinct.
  const std::vector<Case> cases = {
      {"case-insensitive, cut to 5", {{"Name", false, true, 5}, {"Id"}}, 1, true, true},
      {"case-sensitive, cut to 5", {{"Name", false, false, 5}}, 0, false, false},
      {"whole names, descending", {{"Name", true, true, 0}}, 1, true, true},
      {"name and id", {{"Name", false, true, 5}, {"Id"}}, 2, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int32_t id =
        Table().AddIndex(IndexOn("Ix" + std::to_string(n++), c.columns), cursor);
    cursor.IndexID = id;
    const std::vector<Walked> walk = WalkIndex(cursor);
    // Every third record is hidden before the distinct view is applied.
    std::set<std::pair<std::int32_t, int>> hidden;
    std::set<std::string> values;
    for (std::size_t i = 0; i < walk.size(); ++i) {
      // Ids divisible by 3 (0, 3, ..., 198) are hidden: 67 records, leaving 133 visible.
      if (walk[i].key % 3 == 0) {
        hidden.insert({walk[i].id.PageNo, walk[i].id.ItemNo});
        continue;
      }
      const std::string name = c.caseInsensitive ? Upper(walk[i].name) : walk[i].name;
      // The distinct key as the expected result sees it: the whole name, upper-cased when the
      // column ignores case, and with the Id when two fields count.
      values.insert(c.fieldCount == 2 ? name + "#" + std::to_string(walk[i].key) : name);
    }
    const std::size_t visible = walk.size() - hidden.size();
    WithIndex(id, [&](TABSBTreeRecordIndex& index) {
      auto key = [](const TABSRecordID& r) {
        const TABSPageItemID pid = DecodePageItemID(r.data());
        return std::make_pair(pid.PageNo, int{pid.ItemNo});
      };
      // The first callback tells whether a record is still visible, the second hides it; records
      // whose key repeats a visible one get hidden, and the count kept is answered.
      const std::int64_t kept = index.ApplyDistinctToRecordBitmap(
          c.fieldCount, [&](const TABSRecordID& r) { return hidden.count(key(r)) == 0; },
          [&](const TABSRecordID& r) { hidden.insert(key(r)); });
      EXPECT_EQ(kept, static_cast<std::int64_t>(values.size()));
      // E.g. "name1019" (Id 1) and "NAME1019" (Id 101) both stay visible, so a case-insensitive
      // view hides one of them.
      EXPECT_EQ(walk.size() - hidden.size(), values.size());
    });
    EXPECT_EQ(values.size() < visible, c.valuesRepeat);
  }
}

// FindKey on a column cut to its first 5 characters, then Id: the first record in the index's
// order whose values meet the condition, as a scan of the records finds it.
TEST_F(FilledTableTest, FindKeyMeetsEveryConditionPastACutColumn) {
  TABSTableCursor& cursor = Cursor();
  cursor.IndexID =
      Table().AddIndex(IndexOn("IxName5Id", {{"Name", false, true, 5}, {"Id"}}), cursor);
  const std::vector<Walked> walk = WalkIndex(cursor);
  struct Search {
    std::string name;
    std::int32_t id;
  };
  // Cases include a name past the cut with no exact match ("name1042z"), a shorter key ("name10"),
  // and keys above ("name2") and below ("a") every name.
  const Search searches[] = {{"name1042", 0}, {"NAME1042", 150}, {"name1042z", 0},
                             {"name10", 7},   {"name2", 0},      {"a", 3}};
  const TABSSearchCondition conditions[] = {scEqual, scLower, scGreater, scLowerEqual,
                                            scGreaterEqual};
  for (const Search& search : searches) {
    for (int columns : {1, 2}) {
      for (TABSSearchCondition condition : conditions) {
        SCOPED_TRACE(search.name + " " + std::to_string(columns) + " " + std::to_string(condition));
        const Walked* expected = nullptr;
        // The expected record is the first in walk order that meets the condition, so for scLower
        // and scLowerEqual it is the lowest qualifying one, not the nearest below the key: "name2"
        // with scLower expects a record named name1000 in some letter case.
        for (const Walked& row : walk) {
          int c = Upper(row.name).compare(Upper(search.name));
          // With two columns, equal names are settled by Id.
          if (c == 0 && columns == 2) c = row.key < search.id ? -1 : row.key > search.id ? 1 : 0;
          const bool meets = condition == scEqual        ? c == 0
                             : condition == scLower      ? c < 0
                             : condition == scGreater    ? c > 0
                             : condition == scLowerEqual ? c <= 0
                                                         : c >= 0;
          if (meets) {
            expected = &row;
            break;
          }
        }
        ASSERT_EQ(Table().FindKey(cursor, Key(search.name, search.id), columns, condition),
                  expected != nullptr);
        if (expected != nullptr) {
          EXPECT_TRUE(cursor.CurrentRecordID == expected->id);
        }
      }
    }
  }
}

// Index errors of the table level: stepping needs a direction, a record must be in the index by
// its stored values, and an index is looked up by name.
TEST_F(FilledTableTest, IndexStepsAndLookupsRaiseTheirErrors) {
  TABSTableCursor& cursor = Cursor();
  const std::int32_t id = Table().AddIndex(IndexOn("IxName", {{"Name"}}), cursor);
  ASSERT_EQ(Table().First(cursor), grrOK);
  const TABSPageItemID current = cursor.CurrentRecordID;
  TABSByteBuffer shown = cursor.RecordBuffer;
  TABSIndexDefs defs = Table().Metadata().FIndexDefs;
  // ForEach visits nothing and Read hands back `shown` for any record, so the manager sees only
  // the values in that buffer.
  TABSBaseIndexManager::TRecords records;
  records.ForEach = [](int, const TABSBaseIndexManager::RecordVisitor&) {};
  records.Read = [&](int, const TABSPageItemID&, TABSByteBuffer& buffer) { buffer = shown; };
  TABSBaseIndexManager manager(database_->PageManager(), Table().TableID(),
                               Table().Metadata().FFieldDefs, Table().Format(), defs, records);
  // Stepping needs a direction: grmCurrent is refused with 10618, while grmNext gives an ID.
  EXPECT_EQ(ErrorOf([&] { manager.GetRecordID(1, id, grmCurrent, false, current); }).first, 10618);
  EXPECT_TRUE(manager.GetRecordID(1, id, grmNext, false, current).has_value());
  // The record as read no longer holds the values its entry was made from.
  Table().Format().SetFieldValue(shown, Table().FieldNo("Name"), Bytes("changed"));
  // With Name changed the record's entry is no longer found from its values, giving 10619; an
  // unknown index ID gives 10617.
  EXPECT_EQ(ErrorOf([&] { manager.GetRecordID(1, id, grmNext, false, current); }).first, 10619);
  EXPECT_EQ(ErrorOf([&] { manager.GetRecordID(1, id + 1000, grmNext, true, current); }).first,
            10617);

  // RequireIndexID ignores letter case and raises 10620, "Index not found", for a name no index
  // has.
  EXPECT_EQ(Table().RequireIndexID("ixname"), id);
  const auto [code, message] = ErrorOf([&] { Table().RequireIndexID("IxNone"); });
  EXPECT_EQ(code, 10620);
  EXPECT_NE(message.find("Index not found"), std::string::npos);
}

}  // namespace
}  // namespace estampo::testing
