// The in-memory table: ordering, master-detail, cursor, editing and typed fields.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "document/mem_table.h"
#include "document/report_data_set.h"
#include "platform/regional_settings.h"

namespace estampo {
namespace {

// Fixture for the table tests. Every expectation that reads or writes text with a comma decimal,
// such as "2,5" or "1234,5", relies on the French settings held by the member below for the whole
// life of each test's fixture object.
class MemTableTest : public ::testing::Test {
 protected:
  ScopedRegionalSettings french_{FrenchFormatSettings()};

  // Id (integer), Nom (text of 10), Prix (float): rows appended in the given order.
  static void Define(TMemTable& table) {
    // The Id, Nom, Prix order of these definitions is the order in which AppendRecord takes its
    // values later. The size 10 on Nom is what cuts the name in that test. CreateDataSet must come
    // after the definitions, because AddFieldDef throws once the table is open.
    table.AddFieldDef({"Id", TFieldType::ftInteger});
    table.AddFieldDef({"Nom", TFieldType::ftString, 10});
    table.AddFieldDef({"Prix", TFieldType::ftFloat});
    table.CreateDataSet();
  }
  // Leaves Prix null. After Post the cursor sits on the posted row, which under an index is its
  // sorted place rather than the end.
  static void AddRow(TMemTable& table, int id, const std::string& name) {
    table.Append();
    table.FieldByName("Id").SetAsInteger(id);
    table.FieldByName("Nom").SetAsString(name);
    table.Post();
  }
  // The Nom values of the visible rows from the first.
  static std::string Names(TMemTable& table) {
    // Relies on RecNo() being 1 only on the first visible row to leave out the leading comma. A
    // null Nom reads as an empty string, so a null first row yields a string starting with a
    // comma.
    std::string names;
    // Moves the table's cursor. The loop ends with Eof true and the cursor still on the last row,
    // so callers that check a position afterwards reposition first.
    for (table.First(); !table.Eof(); table.Next()) {
      names += (table.RecNo() == 1 ? "" : ",") + table.FieldByName("Nom").AsString();
    }
    return names;
  }
};

TEST_F(MemTableTest, IndexOrdersByItsFieldsAndKeepsInsertionOrderAmongEqualKeys) {
  TMemTable table("t");
  Define(table);
  AddRow(table, 2, "b1");
  AddRow(table, 1, "a1");
  AddRow(table, 2, "b2");
  AddRow(table, 1, "a2");
  // With no index, rows come back in the order they were posted.
  EXPECT_EQ(Names(table), "b1,a1,b2,a2");

  table.SetIndexFieldNames("Id");
  // Equal keys keep their posting order: a1 was posted before a2, so it stays ahead of it.
  EXPECT_EQ(Names(table), "a1,a2,b1,b2");
  AddRow(table, 1, "a3");  // appended after the equal keys already there
  AddRow(table, 0, "z");
  EXPECT_EQ(Names(table), "z,a1,a2,a3,b1,b2");

  // Both parts are descending. Id 2 rows come first, Nom descending puts b2 before b1, and z with
  // Id 0 ends last.
  table.SetIndexFieldNames("Id:D;Nom:D");
  EXPECT_EQ(Names(table), "b2,b1,a3,a2,a1,z");

  // Insert places the record before the current one: among equal keys it comes first.
  table.SetIndexFieldNames("Id");
  // The first row is z (Id 0), so one Next lands on a1. Insert then puts a0 ahead of a1 even
  // though the keys are equal, where an Append would have put it after a3.
  table.First();
  table.Next();  // a1
  table.Insert();
  table.FieldByName("Id").SetAsInteger(1);
  table.FieldByName("Nom").SetAsString("a0");
  table.Post();
  EXPECT_EQ(Names(table), "z,a0,a1,a2,a3,b1,b2");

  // Editing a key moves the record to its new place.
  table.First();
  // The first row is z. Giving it Id 5, the largest key, moves it to the end. The cursor follows
  // the record, so RecNo becomes 7 of 7 rows.
  table.Edit();
  table.FieldByName("Id").SetAsInteger(5);
  table.Post();
  EXPECT_EQ(table.FieldByName("Nom").AsString(), "z");
  EXPECT_EQ(table.RecNo(), 7);
  EXPECT_EQ(Names(table), "a0,a1,a2,a3,b1,b2,z");

  // An empty list goes back to insertion order.
  table.SetIndexFieldNames("");
  // a0 sits between b1 and a1 here, not at the end: the Insert also placed it before a1 in posting
  // order. z was already posted last, so its edit changes nothing in this order.
  EXPECT_EQ(Names(table), "b1,a0,a1,b2,a2,a3,z");
}

TEST_F(MemTableTest, IndexOnUnknownFieldFailsAndKeepsThePreviousOrder) {
  TMemTable table("t");
  Define(table);
  AddRow(table, 2, "b");
  AddRow(table, 1, "a");
  table.SetIndexFieldNames("Id");
  // The whole list is checked before anything changes, so the failed call leaves the name list and
  // the row order as they were.
  EXPECT_THROW(table.SetIndexFieldNames("Id;Quantite"), EMemTableError);
  EXPECT_EQ(table.IndexFieldNames(), "Id");
  EXPECT_EQ(Names(table), "a,b");
  // A direction suffix other than the D and N used elsewhere is refused too.
  EXPECT_THROW(table.SetIndexFieldNames("Id:X"), EMemTableError);
}

TEST_F(MemTableTest, NullKeysAndCaseInsensitiveText) {
  TMemTable table("t");
  Define(table);
  AddRow(table, 1, "beta");
  AddRow(table, 2, "Alpha");
  AddRow(table, 3, "alpha");
  table.Append();
  table.FieldByName("Id").SetAsInteger(4);
  // Nom was never set, so it stays null in the posted row.
  table.Post();  // Nom null
  table.SetIndexFieldNames("Nom");
  // The null Nom sorts before any text. Alpha and alpha compare equal regardless of case, so
  // posting order puts Id 2 before Id 3.
  EXPECT_EQ(Names(table), ",Alpha,alpha,beta");
  table.SetIndexFieldNames("Nom:N;Id:D");
  // With N on Nom, alpha and Alpha still tie. The Id:D tie-breaker then puts Id 3 before Id 2.
  EXPECT_EQ(Names(table), ",alpha,Alpha,beta");
}

// Fixture with lines_ indexed by Id, giving porte (10), fenetre (20), volet (30). Descriptions are
// indexed by Id then Ordre. Id 99 matches no line, and volet has no description.
class MasterDetailTest : public MemTableTest {
 protected:
  void SetUp() override {
    Define(lines_);
    lines_.SetIndexFieldNames("Id");
    descriptions_.AddFieldDef({"Id", TFieldType::ftInteger});
    descriptions_.AddFieldDef({"Ordre", TFieldType::ftInteger});
    descriptions_.AddFieldDef({"Texte", TFieldType::ftString, 100});
    descriptions_.CreateDataSet();
    descriptions_.SetIndexFieldNames("Id;Ordre");
    AddRow(lines_, 20, "fenetre");
    AddRow(lines_, 10, "porte");
    AddRow(lines_, 30, "volet");
    AddDescription(20, 2, "double vitrage");
    AddDescription(10, 1, "chene");
    AddDescription(20, 1, "PVC blanc");
    AddDescription(99, 1, "orpheline");
  }
  void AddDescription(int id, int order, const std::string& text) {
    descriptions_.Append();
    descriptions_.FieldByName("Id").SetAsInteger(id);
    descriptions_.FieldByName("Ordre").SetAsInteger(order);
    descriptions_.FieldByName("Texte").SetAsString(text);
    descriptions_.Post();
  }
  std::string Texts() {
    std::string texts;
    for (descriptions_.First(); !descriptions_.Eof(); descriptions_.Next()) {
      texts +=
          (descriptions_.RecNo() == 1 ? "" : ",") + descriptions_.FieldByName("Texte").AsString();
    }
    return texts;
  }
  // The master table is set first, then the linking field. SetMasterFields checks that the detail
  // has a field of that name and throws otherwise.
  void Link() {
    descriptions_.SetMasterSource(&lines_);
    descriptions_.SetMasterFields("Id");
  }

  // Declared before descriptions_, so it is destroyed after the detail that names it as master.
  TMemTable lines_{"lignes"};
  TMemTable descriptions_{"descriptions"};
};

TEST_F(MasterDetailTest, DetailShowsTheRowsOfTheMastersCurrentRow) {
  // Before Link, all four description rows are visible, the orphan with Id 99 included.
  EXPECT_EQ(descriptions_.RecordCount(), 4);  // unlinked: every row
  Link();
  std::vector<std::string> seen;
  // Texts moves only the detail cursor, so the master loop still walks porte, fenetre, volet. Each
  // detail list follows the detail's own Id;Ordre index, which puts PVC blanc (Ordre 1) before
  // double vitrage.
  for (lines_.First(); !lines_.Eof(); lines_.Next()) {
    seen.push_back(lines_.FieldByName("Nom").AsString() + ":" + Texts() + ":" +
                   std::to_string(descriptions_.RecordCount()));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"porte:chene:1", "fenetre:PVC blanc,double vitrage:2",
                                            "volet::0"}));
}

TEST_F(MasterDetailTest, DetailFollowsEveryMasterMoveToItsFirstRow) {
  Link();
  lines_.First();
  lines_.Next();  // fenetre
  descriptions_.First();
  descriptions_.Next();
  EXPECT_EQ(descriptions_.FieldByName("Texte").AsString(), "double vitrage");
  // The master's move repositions the detail on its first matching row, so Bof holds even though
  // the detail cursor had been on its second row.
  lines_.Prior();  // porte
  EXPECT_EQ(descriptions_.FieldByName("Texte").AsString(), "chene");
  EXPECT_TRUE(descriptions_.Bof());
  // volet has no descriptions, so the detail is empty: Eof is true and its fields read as null.
  lines_.Last();  // volet: nothing
  EXPECT_TRUE(descriptions_.Eof());
  EXPECT_TRUE(descriptions_.FieldByName("Texte").IsNull());

  // A master key edited to another value takes the detail with it.
  lines_.First();
  // porte's key changes from 10 to 99 and the cursor stays on that record. The detail now matches
  // the description that no line had before.
  lines_.Edit();
  lines_.FieldByName("Id").SetAsInteger(99);
  lines_.Post();
  EXPECT_EQ(Texts(), "orpheline");

  // An empty master leaves the detail empty; unlinking shows everything again.
  lines_.EmptyDataSet();
  EXPECT_EQ(descriptions_.RecordCount(), 0);
  descriptions_.SetMasterSource(nullptr);
  EXPECT_EQ(descriptions_.RecordCount(), 4);
}

TEST_F(MasterDetailTest, NewDetailRowsShowUnderTheMasterTheirValuesMatch) {
  Link();
  lines_.First();  // porte, 10
  // Posted while linked, the new row becomes the detail's current row because its Id matches
  // porte's 10. Its Ordre 0 sorts it before chene's 1.
  AddDescription(10, 0, "avant chene");
  EXPECT_EQ(descriptions_.FieldByName("Texte").AsString(), "avant chene");
  EXPECT_EQ(Texts(), "avant chene,chene");
  AddDescription(30, 1, "persienne");  // not porte's: stays out of view
  EXPECT_EQ(Texts(), "avant chene,chene");
  lines_.Last();
  // Id 30 matches volet, the last line, so the row added while porte was current appears once the
  // master moves there.
  EXPECT_EQ(Texts(), "persienne");
}

TEST_F(MasterDetailTest, DetailWithoutIndexMatchesFieldsOfTheMasterFieldNames) {
  // With no index on the detail, the rows of a master row come in posting order and the match uses
  // the detail field named like the master field.
  descriptions_.SetIndexFieldNames("");
  Link();
  lines_.First();
  lines_.Next();
  EXPECT_EQ(Texts(), "double vitrage,PVC blanc");  // insertion order

  TMemTable other("autre");
  other.AddFieldDef({"Code", TFieldType::ftString, 5});
  other.CreateDataSet();
  other.SetMasterSource(&lines_);
  // other has no Id field, so the link cannot be made.
  EXPECT_THROW(other.SetMasterFields("Id"), EMemTableError);

  // A master chain may not loop back: following it would never end.
  EXPECT_THROW(lines_.SetMasterSource(&descriptions_), EMemTableError);
  EXPECT_THROW(lines_.SetMasterSource(&lines_), EMemTableError);
  // Both refused calls leave lines_ without a master.
  EXPECT_EQ(lines_.MasterSource(), nullptr);
}

TEST_F(MasterDetailTest, MasterValuesConvertToTheDetailFieldType) {
  TMemTable byText("texte");
  byText.AddFieldDef({"Id", TFieldType::ftString, 10});
  byText.AddFieldDef({"Texte", TFieldType::ftString, 100});
  byText.CreateDataSet();
  byText.SetIndexFieldNames("Id");
  for (const char* id : {"10", "20", "x"}) {
    byText.Append();
    byText.FieldByName("Id").SetAsString(id);
    byText.FieldByName("Texte").SetAsString(std::string("ligne ") + id);
    byText.Post();
  }
  // The detail's Id is text while the master's is an integer. The master value 10 is converted to
  // text before comparing, so only the row "10" matches, and the row "x" simply matches nothing.
  byText.SetMasterSource(&lines_);
  byText.SetMasterFields("Id");
  lines_.First();
  EXPECT_EQ(byText.RecordCount(), 1);
  EXPECT_EQ(byText.FieldByName("Texte").AsString(), "ligne 10");
}

TEST_F(MemTableTest, CursorMovesAndDelete) {
  TMemTable table("t");
  Define(table);
  // An empty open table is at both ends at once, has RecNo 0, and refuses Edit and Delete.
  EXPECT_TRUE(table.Eof());
  EXPECT_TRUE(table.Bof());
  EXPECT_EQ(table.RecNo(), 0);
  EXPECT_THROW(table.Edit(), EMemTableError);
  EXPECT_THROW(table.Delete(), EMemTableError);
  AddRow(table, 1, "a");
  AddRow(table, 2, "b");
  AddRow(table, 3, "c");
  EXPECT_EQ(table.RecNo(), 3);  // on the posted row
  table.First();
  EXPECT_TRUE(table.Bof());
  EXPECT_FALSE(table.Eof());
  table.Next();
  table.Next();
  EXPECT_FALSE(table.Eof());
  // Next past the last row sets Eof but keeps the cursor on that row. Last then clears Eof.
  table.Next();
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.FieldByName("Nom").AsString(), "c");  // stays on the last row
  table.Last();
  EXPECT_FALSE(table.Eof());

  table.First();
  table.Next();
  // Deleting moves the cursor to the following row, or to the previous one when the deleted row
  // was last. Deleting the only remaining row leaves the table empty and at Eof.
  table.Delete();  // b: moves to c
  EXPECT_EQ(table.FieldByName("Nom").AsString(), "c");
  table.Delete();  // c was last: back to a
  EXPECT_EQ(table.FieldByName("Nom").AsString(), "a");
  table.Delete();
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_TRUE(table.Eof());
}

TEST_F(MemTableTest, EditBufferPostCancelAndMovesThatPost) {
  TMemTable table("t");
  Define(table);
  AddRow(table, 1, "a");
  table.Edit();
  table.FieldByName("Nom").SetAsString("changed");
  // Until Post or Cancel, values are read from the edit buffer. Cancel drops the buffer and the
  // stored value shows again.
  EXPECT_EQ(table.FieldByName("Nom").AsString(), "changed");  // read from the buffer
  table.Cancel();
  EXPECT_EQ(table.FieldByName("Nom").AsString(), "a");

  table.Append();
  table.FieldByName("Id").SetAsInteger(2);
  // A cursor move while appending posts the pending row and returns to browse, so the count
  // reaches 2.
  table.First();  // posts the pending row
  EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(table.RecordCount(), 2);

  table.Append();
  // In insert state, Delete discards the buffer instead of deleting a stored row.
  table.Delete();  // drops the unposted row only
  EXPECT_EQ(table.RecordCount(), 2);

  // Setting a value in browse state throws.
  EXPECT_THROW(table.FieldByName("Nom").SetAsString("x"), EMemTableError);  // not editing
}

// A whole record appended at once lands as Append, SetValue and Post would put it.
TEST_F(MemTableTest, AppendRecordPostsLikeAnEditedRecord) {
  TMemTable table("t");
  Define(table);
  table.SetIndexFieldNames("Id");
  AddRow(table, 2, "b");
  table.Append();  // pending: posted before the whole record goes in
  table.FieldByName("Id").SetAsInteger(3);
  table.FieldByName("Nom").SetAsString("c");
  // The same TField reference is read after AppendRecord and gives the new record's value, so the
  // object stays valid and always reads the current record.
  TField& nom = table.FieldByName("Nom");
  TFieldValue name{std::string("a, cut after ten")};
  nom.Normalize(name);
  // Values follow the definition order Id, Nom, Prix. The pending row (3, "c") is posted before
  // this record goes in. The name is passed already cut to the field's 10 characters.
  table.AppendRecord({TFieldValue{std::int32_t{1}}, name, TFieldValue{2.5}});
  EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(nom.AsString(), "a, cut aft");  // the cursor is on the new record
  EXPECT_EQ(table.RecNo(), 1);              // placed by the index
  EXPECT_EQ(Names(table), "a, cut aft,b,c");

  // A record with fewer values than fields throws, and nothing is added: the count stays at 3.
  EXPECT_THROW(table.AppendRecord({TFieldValue{std::int32_t{4}}}), EMemTableError);
  EXPECT_EQ(table.RecordCount(), 3);

  // What Normalize does is what SetValue stores: conversion to the field's type included.
  TFieldValue price{std::string("12,5")};
  table.FieldByName("Prix").Normalize(price);
  // Normalize reads "12,5" under the French settings, so it yields the float 12.5. Text that is
  // not a number throws.
  EXPECT_EQ(price, TFieldValue{12.5});
  TFieldValue bad{std::string("douze")};
  EXPECT_THROW(table.FieldByName("Prix").Normalize(bad), EMemTableError);
}

TEST_F(MemTableTest, LifecycleKeepsDefinitionsAndDropsRows) {
  TMemTable table("t");
  // CreateDataSet needs at least one definition.
  EXPECT_THROW(table.CreateDataSet(), EMemTableError);  // no definitions
  Define(table);
  // A definition cannot be added while the table is open.
  EXPECT_THROW(table.AddFieldDef({"Id", TFieldType::ftString, 5}), EMemTableError);  // open
  AddRow(table, 1, "a");
  // EmptyDataSet drops the rows but keeps the table open with its fields.
  table.EmptyDataSet();
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_NE(table.FindField("Nom"), nullptr);
  AddRow(table, 1, "a");
  // Close drops both the rows and the field objects. Open rebuilds the fields from the kept
  // definitions with no rows.
  table.Close();
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.FindField("Nom"), nullptr);  // no fields while closed
  EXPECT_THROW(table.Append(), EMemTableError);
  table.Open();
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_NE(table.FindField("Nom"), nullptr);

  table.Close();
  table.ClearFieldDefs();
  EXPECT_EQ(table.FindFieldDef("Id"), nullptr);
  table.AddFieldDef({"Id", TFieldType::ftInteger});
  // Names are unique among definitions even while the table is closed.
  EXPECT_THROW(table.AddFieldDef({"Id", TFieldType::ftString, 5}), EMemTableError);
  table.AddFieldDef({"Bizarre", TFieldType::ftUnknown});
  try {
    // A field of unknown type makes CreateDataSet throw with the field's name in quotes, and the
    // table stays closed.
    table.CreateDataSet();
    FAIL() << "a field of no type was created";
  } catch (const EMemTableError& error) {
    EXPECT_NE(std::string(error.what()).find("'Bizarre'"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(table.Active());
}

TEST_F(MemTableTest, FieldLookup) {
  TMemTable table("memTableMaster");
  Define(table);
  // Lookup is case-sensitive. FieldByName returns the same object FindField finds, and throws
  // where FindField gives null, with the table's name as prefix.
  EXPECT_EQ(table.FindField("nom"), nullptr);  // names match exactly
  EXPECT_EQ(&table.FieldByName("Nom"), table.FindField("Nom"));
  try {
    table.FieldByName("Quantite");
    FAIL() << "an absent field was found";
  } catch (const EMemTableError& error) {
    EXPECT_STREQ(error.what(), "memTableMaster: Field 'Quantite' not found");
  }
}

TEST_F(MemTableTest, ValuesConvertToTheFieldTypeBothWays) {
  TMemTable table("t");
  table.AddFieldDef({"Texte", TFieldType::ftString, 5});
  table.AddFieldDef({"Memo", TFieldType::ftMemo});
  table.AddFieldDef({"Prix", TFieldType::ftFloat});
  table.AddFieldDef({"Qte", TFieldType::ftInteger});
  table.AddFieldDef({"Le", TFieldType::ftDate});
  table.AddFieldDef({"Ok", TFieldType::ftBoolean});
  table.AddFieldDef({"Image", TFieldType::ftGraphic});
  // With the two flags after the size, this field refuses SetAsString while appending and stays
  // null.
  table.AddFieldDef({"Calcul", TFieldType::ftString, 1000, false, true});
  table.CreateDataSet();
  table.Append();
  // Every field of a fresh Append buffer starts null.
  for (int i = 0; i < table.FieldCount(); ++i) EXPECT_TRUE(table.Fields(i).IsNull());
  // The cut keeps whole characters, so the two-byte ê of "Fenêt" is not split.
  table.FieldByName("Texte").SetAsString("Fenêtres");  // cut to 5 characters, not bytes
  // A float stored in a memo becomes text under the settings in force, which gives "2,5".
  table.FieldByName("Memo").SetAsFloat(2.5);
  table.FieldByName("Prix").SetAsString("1234,5");
  // 2.5 lies exactly between 2 and 3, and half-to-even gives 2. Likewise AsInteger of 1234.5 gives
  // 1234.
  table.FieldByName("Qte").SetAsFloat(2.5);  // rounds half to even
  table.FieldByName("Le").SetAsString("12/03/2024");
  table.FieldByName("Ok").SetAsString("true");
  table.FieldByName("Image").SetAsString("PNG");
  EXPECT_THROW(table.FieldByName("Calcul").SetAsString("x"), EMemTableError);
  table.Post();

  EXPECT_EQ(table.FieldByName("Texte").AsString(), "Fenêt");
  EXPECT_EQ(table.FieldByName("Memo").AsString(), "2,5");
  EXPECT_EQ(table.FieldByName("Prix").AsFloat(), 1234.5);
  EXPECT_EQ(table.FieldByName("Prix").AsString(), "1234,5");
  EXPECT_EQ(table.FieldByName("Prix").AsInteger(), 1234);
  EXPECT_EQ(table.FieldByName("Qte").AsInteger(), 2);
  EXPECT_EQ(table.FieldByName("Le").AsDateTime().days, 45363);
  EXPECT_EQ(table.FieldByName("Le").AsString(), "12/03/2024");
  EXPECT_TRUE(table.FieldByName("Ok").AsBoolean());
  // A boolean reads back capitalised, whatever the case of the text stored.
  EXPECT_EQ(table.FieldByName("Ok").AsString(), "True");
  // Text stored in a picture field keeps its bytes as they are.
  EXPECT_EQ(table.FieldByName("Image").AsBytes(), (TBytes{'P', 'N', 'G'}));
  EXPECT_TRUE(table.FieldByName("Calcul").IsNull());
  EXPECT_EQ(table.FieldByName("Calcul").AsString(), "");

  table.Edit();
  struct Bad {
    const char* field;
    TFieldValue value;
  };
  // Each value must be refused with the field's name in quotes. The cases are a dot decimal under
  // comma settings, a fraction or an out-of-range number for an integer, a date not in the short
  // format or of another type, a word that is not a boolean, and a float in a picture field.
  for (const Bad& bad : {Bad{"Prix", std::string("12.5")}, Bad{"Qte", std::string("3,5")},
                         Bad{"Qte", 3e10}, Bad{"Le", std::string("2024-03-12")}, Bad{"Le", true},
                         Bad{"Ok", std::string("oui")}, Bad{"Image", 1.0}}) {
    try {
      table.FieldByName(bad.field).SetValue(bad.value);
      ADD_FAILURE() << bad.field << " took a value it cannot hold";
    } catch (const EMemTableError& error) {
      EXPECT_NE(std::string(error.what()).find(std::string("'") + bad.field + "'"),
                std::string::npos)
          << error.what();
    }
  }
  table.FieldByName("Memo").SetAsString("abc");
  // A memo accepts any text, so the failure comes only when it is read as a number.
  EXPECT_THROW(table.FieldByName("Memo").AsFloat(), EMemTableError);
  table.FieldByName("Prix").Clear();
  // A cleared float reads as 0.0 but still reports null.
  EXPECT_EQ(table.FieldByName("Prix").AsFloat(), 0.0);
  EXPECT_TRUE(table.FieldByName("Prix").IsNull());
}

TEST_F(MemTableTest, PictureFieldLoadsAFile) {
  const std::string path = ::testing::TempDir() + "estampo_picture.bin";
  {
    std::ofstream file(path, std::ios::binary);
    // The explicit length of 6 makes the write include the embedded zero byte, which a
    // string-based write would stop at.
    file.write("\x89PNG\0\x01", 6);
  }
  TMemTable table("t");
  table.AddFieldDef({"Logo", TFieldType::ftGraphic});
  table.CreateDataSet();
  table.Append();
  table.FieldByName("Logo").LoadFromFile(path);
  // Loading a missing file throws and leaves the value loaded before in place, as the check after
  // Post shows.
  EXPECT_THROW(table.FieldByName("Logo").LoadFromFile(path + ".absent"), EMemTableError);
  table.Post();
  EXPECT_EQ(table.FieldByName("Logo").AsBytes(), (TBytes{0x89, 'P', 'N', 'G', 0, 1}));
  std::remove(path.c_str());
}

TEST_F(MemTableTest, ReportDataSetAliases) {
  TMemTable table("t");
  Define(table);
  TReportDataSet dataSet("Données des lignes produits", &table);
  // Entries have the form field=alias. AddFieldAlias appends after them.
  dataSet.SetFieldAliases({"Id=Numéro", "Nom=Désignation"});
  dataSet.AddFieldAlias("Nom", "Autre");  // a later entry of a listed field does not count
  // An empty alias is stored as the field's own name.
  dataSet.AddFieldAlias("Prix", "");
  EXPECT_EQ(dataSet.FieldAliases().back(), "Prix=Prix");
  EXPECT_EQ(dataSet.FieldNameOfAlias("Désignation"), "Nom");
  // Lookups use the first entry for a field, so neither the later alias "Autre" nor the bare name
  // of an aliased field finds anything.
  EXPECT_EQ(dataSet.FieldNameOfAlias("Autre"), std::nullopt);
  EXPECT_EQ(dataSet.FieldNameOfAlias("Prix"), "Prix");
  EXPECT_EQ(dataSet.FieldNameOfAlias("Nom"), std::nullopt);  // shown as Désignation
  EXPECT_EQ(dataSet.AliasOfField("Nom"), "Désignation");

  AddRow(table, 1, "a");
  AddRow(table, 2, "b");
  // Refresh puts the table on its first row and builds one entry per field with its alias, which
  // makes three here.
  dataSet.Refresh();
  EXPECT_EQ(table.RecNo(), 1);
  ASSERT_EQ(dataSet.Fields().size(), 3u);
  EXPECT_EQ(dataSet.Fields()[0].alias, "Numéro");
  EXPECT_EQ(dataSet.Fields()[2].alias, "Prix");
}

}  // namespace
}  // namespace estampo
