/*
 * Drives table datasets opened through the component fixture through their everyday contract: rows
 * written and read back across a database reopen, record-buffer damage, memo blob streams,
 * navigation, edit, cancel and delete, state errors, constraint failures, clashes between two
 * datasets on one table, bookmarks, and Locate/Lookup. Each test opens its own table with
 * OpenTable and fills it with Add. It then checks either the values the dataset returns or the
 * message or native code an action raises, as captured by MessageOf, NativeErrorOf or the local
 * EngineErrorOf.
 */
#include "engine/sql/component_fixture.h"

namespace estampo::testing {
namespace {

using DataSetTest = ComponentTest;

TEST_F(DataSetTest, RowsWrittenThroughATableReadBackAfterReopening) {
  {
    // The table lives in an inner scope, so it is destroyed before the database is closed and
    // reopened, and every value checked below is read from the reopened database.
    auto table = OpenTable();
    table->Insert();
    table->FieldByName("Agence").SetAsString("Agence é");
    table->FieldByName("Cle").SetAsString("Logo");
    table->FieldByName("ValeurEntier").SetAsInteger(-42);
    // The accented agency text and the '%' inside the memo must come back byte for byte.
    table->FieldByName("ValeurMemo").SetAsString("ligne 1%ligne 2");
    table->Post();
    table->Insert();
    // The second row sets only Cle, so its other columns stay NULL for the checks at the end.
    table->FieldByName("Cle").SetAsString("Vide");
    table->Post();
  }
  database_->Close();
  database_->Open();
  auto table = OpenTable();
  // ASSERT rather than EXPECT, because the Next below would otherwise step onto a row that may not
  // exist.
  ASSERT_EQ(table->RecordCount(), 2);
  EXPECT_EQ(table->FieldByName("Agence").AsString(), "Agence é");
  EXPECT_EQ(table->FieldByName("ValeurEntier").AsInteger(), -42);
  EXPECT_EQ(table->FieldByName("ValeurMemo").AsString(), "ligne 1%ligne 2");
  // After opening, the cursor sits on the 'Agence é' row, and the 'Vide' row follows it.
  table->Next();
  EXPECT_EQ(table->FieldByName("Cle").AsString(), "Vide");
  // NULL values read as the empty text and 0.
  EXPECT_TRUE(table->FieldByName("ValeurEntier").IsNull());
  EXPECT_EQ(table->FieldByName("ValeurEntier").AsInteger(), 0);
  EXPECT_EQ(table->FieldByName("Agence").AsString(), "");
  EXPECT_TRUE(table->FieldByName("ValeurMemo").IsNull());
}

// The cursor's record buffer is a memory-manager block: an overrun found when it is freed, which
// happens where nothing can throw, is reported by Close, or by the next Open when the dataset was
// destroyed without closing. Either way the dataset is closed and opens again.
TEST_F(DataSetTest, ADamagedRecordBufferIsReportedByCloseOrTheNextOpen) {
  auto overrun = [](TABSDataSet& dataSet) {
    TABSByteBuffer& buffer = dataSet.Cursor().RecordBuffer();
    // XOR with 0xFF changes the byte just past the capacity whatever it held, so the damage is
    // certain and stays unseen until the block is freed.
    buffer.data()[buffer.capacity()] ^= 0xFF;
  };
  auto table = OpenTable();
  Add(*table, {"A", "k", 1});
  overrun(*table);
  // Close raises the code itself, yet the check below shows it still leaves the dataset inactive.
  EXPECT_EQ(NativeErrorOf([&] { table->Close(); }), 30137);
  EXPECT_FALSE(table->Active());
  table->Open();
  // The row added before the damage is still there after reopening.
  EXPECT_EQ(table->RecordCount(), 1);
  overrun(*table);
  table.reset();  // destroyed open: nothing can be raised here
  // The first OpenTable raises the deferred report and its table is thrown away, and the second
  // OpenTable then opens normally.
  EXPECT_EQ(NativeErrorOf([&] { OpenTable(); }), 30137);
  EXPECT_EQ(OpenTable()->RecordCount(), 1);
}

TEST_F(DataSetTest, BlobStreamsReadAndReplaceAMemo) {
  auto table = OpenTable();
  Add(*table, {"A", "k", 1});
  table->Edit();
  {
    // The write stream has its own scope, so it is gone before Post; the 5000 bytes must have
    // reached the field by then.
    auto stream = table->CreateBlobStream(table->FieldByName("ValeurMemo"), TABSDataSet::bmWrite);
    const std::string text(5000, 'x');
    EXPECT_EQ(stream->Write(text.data(), static_cast<std::int64_t>(text.size())), 5000);
  }
  table->Post();
  table->Refresh();
  auto stream = table->CreateBlobStream(table->FieldByName("ValeurMemo"), TABSDataSet::bmRead);
  EXPECT_EQ(stream->Size(), 5000);
  std::string back(10, '\0');
  // Seeking to 4995 leaves 5 of the 5000 bytes, so a 10-byte Read returns 5 and fills only the
  // first five characters of back.
  stream->Seek(4995);
  EXPECT_EQ(stream->Read(back.data(), 10), 5);
  EXPECT_EQ(back.substr(0, 5), "xxxxx");
  // Post returned the dataset to browse mode, so opening a write stream is refused.
  EXPECT_EQ(MessageOf([&] {
              table->CreateBlobStream(table->FieldByName("ValeurMemo"), TABSDataSet::bmWrite);
            }),
            "Dataset not in edit or insert mode");
}

TEST_F(DataSetTest, NavigationStopsAtBothEndsOnTheEdgeRecords) {
  auto table = OpenTable();
  // On an empty table, Eof and Bof both hold and RecNo is 0.
  EXPECT_TRUE(table->Eof());
  EXPECT_TRUE(table->Bof());
  EXPECT_EQ(table->RecNo(), 0);
  for (int i = 1; i <= 3; ++i) Add(*table, {"A", "k" + std::to_string(i), i});

  table->First();
  EXPECT_TRUE(table->Bof());
  EXPECT_FALSE(table->Eof());
  table->Next();
  table->Next();
  // RecNo counts from 1, so First followed by two Next calls gives 3, the last of three rows.
  EXPECT_EQ(table->RecNo(), 3);
  // Next past the last row sets Eof but leaves the cursor on k3, and Prior then clears Eof and
  // moves to k2.
  table->Next();
  EXPECT_TRUE(table->Eof());
  EXPECT_EQ(table->FieldByName("Cle").AsString(), "k3");
  table->Prior();
  EXPECT_FALSE(table->Eof());
  EXPECT_EQ(table->FieldByName("Cle").AsString(), "k2");

  table->Last();
  // Last sets Eof as well, and not only a Next past the end.
  EXPECT_TRUE(table->Eof());
  EXPECT_EQ(table->FieldByName("Cle").AsString(), "k3");
  // SetRecNo is 1-based, so 2 lands on k2.
  table->SetRecNo(2);
  EXPECT_EQ(table->FieldByName("Cle").AsString(), "k2");
  // From k2 the first Prior reaches k1 and the second hits the start, which sets Bof while the
  // cursor stays on k1.
  table->Prior();
  table->Prior();
  EXPECT_TRUE(table->Bof());
  EXPECT_EQ(table->FieldByName("Cle").AsString(), "k1");
}

TEST_F(DataSetTest, EditCancelAndDelete) {
  auto table = OpenTable();
  for (int i = 1; i <= 3; ++i) Add(*table, {"A", "k" + std::to_string(i), i});
  table->SetRecNo(2);

  table->Edit();
  table->FieldByName("ValeurEntier").SetAsInteger(20);
  // Cancel drops the pending 20 and restores the stored value 2 of row k2.
  table->Cancel();
  EXPECT_EQ(table->FieldByName("ValeurEntier").AsInteger(), 2);

  table->Edit();
  table->FieldByName("ValeurEntier").SetAsInteger(20);
  table->Post();
  // Refresh rereads the row, so the 20 seen here is the posted value.
  table->Refresh();
  EXPECT_EQ(table->FieldByName("ValeurEntier").AsInteger(), 20);

  // A cancelled insert goes back to the record it started from.
  table->Insert();
  table->FieldByName("Cle").SetAsString("never");
  table->Cancel();
  EXPECT_EQ(table->FieldByName("Cle").AsString(), "k2");
  EXPECT_EQ(table->RecordCount(), 3);

  // Deleting k2 moves to the next row, k3; deleting k3, now the last, falls back to k1; deleting
  // k1 empties the table.
  table->Delete();
  EXPECT_EQ(table->FieldByName("Cle").AsString(), "k3");
  table->Delete();
  EXPECT_EQ(table->FieldByName("Cle").AsString(), "k1");
  table->Delete();
  EXPECT_TRUE(table->IsEmpty());
  // Delete on an empty dataset raises instead of doing nothing.
  EXPECT_EQ(MessageOf([&] { table->Delete(); }),
            "Cannot perform this operation on an empty dataset");
}

TEST_F(DataSetTest, StateChecks) {
  auto table = OpenTable();
  Add(*table, {"A", "k", 1});
  // A second, read-only dataset on the same table sees the row added through table.
  auto readOnly = std::make_unique<TABSTable>();
  readOnly->DatabaseName = "Parametres";
  readOnly->TableName = "Parametres";
  readOnly->ReadOnly = true;
  readOnly->Open();
  // closed is never opened and unnamed has no DatabaseName, so each case below trips a different
  // precondition.
  TABSTable closed;
  closed.DatabaseName = "Parametres";
  closed.TableName = "Parametres";
  TABSTable unnamed;
  unnamed.TableName = "Parametres";

  struct Case {
    const char* name;
    std::function<void()> action;
    std::string message;
  };
  // Post and field assignment in browse mode raise differently worded messages, and each case
  // keeps its own exact text.
  const Case cases[] = {
      {"post in browse", [&] { table->Post(); }, "Dataset is not in insert or edit mode"},
      {"assign in browse", [&] { table->FieldByName("Cle").SetAsString("x"); },
       "Dataset not in edit or insert mode"},
      {"unknown field", [&] { table->FieldByName("Nope"); }, "Field 'Nope' not found"},
      {"edit read-only", [&] { readOnly->Edit(); }, "Dataset is in read only mode"},
      {"insert read-only", [&] { readOnly->Insert(); }, "Dataset is in read only mode"},
      {"delete read-only", [&] { readOnly->Delete(); }, "Dataset is in read only mode"},
      {"post closed", [&] { closed.Post(); }, "Dataset is not opened"},
      {"locate closed", [&] { closed.Locate("Cle", {}); },
       "Cannot perform LOCATE on a closed dataset"},
      {"open without database", [&] { unnamed.Open(); }, "DatabaseName property is blank"},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE tags any failing expectation with the case name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageOf(c.action), c.message);
  }
  // The refused calls left readOnly usable and positioned on the only row.
  EXPECT_EQ(readOnly->FieldByName("Cle").AsString(), "k");
}

TEST_F(DataSetTest, ConstraintFailureKeepsTheInsertForAnotherTry) {
  TABSTable strict;
  strict.DatabaseName = "Parametres";
  strict.TableName = "Strict";
  TABSConstraintDef notNull;
  notNull.FConstraintType = ctNotNull;
  notNull.FColumnName = "Cle";
  // A one-column table whose Cle is NOT NULL, so posting an insert with Cle unset breaks the
  // constraint.
  strict.CreateTable({MakeFieldDef("Cle", aftString, 10)}, {}, {notNull});
  strict.Open();
  strict.Insert();
  // Any nonzero native code is accepted, and the dataset must stay in insert mode so the row can
  // be completed and posted.
  EXPECT_NE(NativeErrorOf([&] { strict.Post(); }), 0);
  EXPECT_EQ(strict.State(), dsInsert);
  strict.FieldByName("Cle").SetAsString("ok");
  strict.Post();
  EXPECT_EQ(strict.RecordCount(), 1);
}

// The engine error code of an action, 0 when it raises none.
int EngineErrorOf(const std::function<void()>& action) {
  // Only EABSEngineError is caught, so any other exception passes straight to the test.
  try {
    action();
  } catch (const EABSEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

TEST_F(DataSetTest, ChangesByAnotherDataSetAreNotOverwritten) {
  auto mine = OpenTable();
  Add(*mine, {"A", "k1", 1});
  Add(*mine, {"A", "k2", 2});
  mine->First();
  // other opens on the first row, k1, and posts 10 there, which leaves mine holding a stale copy
  // of k1.
  auto other = OpenTable();
  other->Edit();
  other->FieldByName("ValeurEntier").SetAsInteger(10);
  other->Post();

  // The refused Edit keeps mine in browse mode and rereads the row, so it then shows 10 and the
  // next Edit succeeds.
  EXPECT_EQ(EngineErrorOf([&] { mine->Edit(); }), kErrUpdateModified);
  EXPECT_EQ(mine->State(), dsBrowse);
  EXPECT_EQ(mine->FieldByName("ValeurEntier").AsInteger(), 10);
  mine->Edit();
  mine->FieldByName("ValeurEntier").SetAsInteger(11);
  // other deletes k1 while mine is editing it, so mine's Post reports the row deleted and Cancel
  // leaves edit mode.
  other->Delete();
  EXPECT_EQ(EngineErrorOf([&] { mine->Post(); }), kErrUpdateDeleted);
  mine->Cancel();

  mine->Last();
  other->Last();
  other->Edit();
  other->FieldByName("Cle").SetAsString("k2b");
  other->Post();
  // Both datasets are on k2 and other has renamed it, so mine's Delete sees a changed row; once
  // other deletes it, mine's Edit and Delete both report it deleted.
  EXPECT_EQ(EngineErrorOf([&] { mine->Delete(); }), kErrDeleteModified);
  other->Delete();
  EXPECT_EQ(EngineErrorOf([&] { mine->Edit(); }), kErrUpdateDeleted);
  EXPECT_EQ(EngineErrorOf([&] { mine->Delete(); }), kErrDeleteDeleted);
  // Both rows are gone: k1 through other's first Delete and k2 through its second.
  EXPECT_EQ(other->RecordCount(), 0);
}

TEST_F(DataSetTest, BookmarksReturnToTheirRecordUntilItIsDeleted) {
  auto table = OpenTable();
  for (int i = 1; i <= 3; ++i) Add(*table, {"A", "k" + std::to_string(i), i});
  table->SetRecNo(2);
  const TBookmark second = table->GetBookmark();
  table->First();
  const TBookmark first = table->GetBookmark();
  // The bookmark of the first row compares below the bookmark of the second, and a bookmark
  // compares equal to itself.
  EXPECT_LT(TABSDataSet::CompareBookmarks(first, second), 0);
  EXPECT_EQ(TABSDataSet::CompareBookmarks(second, second), 0);

  table->GotoBookmark(second);
  EXPECT_EQ(table->FieldByName("Cle").AsString(), "k2");
  // Deleting k2 moves the cursor to k3; second then names no row, while first still does.
  table->Delete();
  EXPECT_FALSE(table->BookmarkValid(second));
  EXPECT_TRUE(table->BookmarkValid(first));
  // Checking a bookmark does not move the dataset.
  EXPECT_EQ(table->FieldByName("Cle").AsString(), "k3");
  // Going to a deleted row's bookmark raises instead of moving the cursor.
  EXPECT_EQ(MessageOf([&] { table->GotoBookmark(second); }), "Record not found");
}

TEST_F(DataSetTest, LocateFindsTheFirstMatchOrStaysWhereItWas) {
  auto table = OpenTable();
  // Two rows share Cle 'Logo' and differ only in Agence, so a match on both fields must pick ('B',
  // 'Logo'), the row with value 2.
  const SettingRow rows[] = {{"A", "Logo", 1}, {"B", "Logo", 2}, {"B", "Pied", 3}};
  for (const SettingRow& row : rows) Add(*table, row);
  table->First();

  TABSVariant agence;
  agence.SetAsString("b");
  TABSVariant cle;
  cle.SetAsString("Logo");
  // 'b' differs from 'B' only in case, so with no options nothing matches and the cursor stays on
  // the row with value 1.
  EXPECT_FALSE(table->Locate("Agence;Cle", {agence, cle}));
  EXPECT_EQ(table->FieldByName("ValeurEntier").AsInteger(), 1);
  EXPECT_TRUE(table->Locate("Agence;Cle", {agence, cle}, loCaseInsensitive));
  EXPECT_EQ(table->FieldByName("ValeurEntier").AsInteger(), 2);

  TABSVariant prefix;
  prefix.SetAsString("Pi*");
  // Lookup without options finds no row for 'Pi*', while Locate with loPartialKey reaches 'Pied',
  // the row with value 3.
  EXPECT_EQ(table->Lookup("Cle", {prefix}, "ValeurEntier").GetIsNull(), true);
  table->First();
  EXPECT_TRUE(table->Locate("Cle", {prefix}, loPartialKey));
  EXPECT_EQ(table->FieldByName("ValeurEntier").AsInteger(), 3);
  table->First();
  // Lookup has no options, so 'b' fails; with 'B' it returns 2, and the check below shows the
  // cursor never left the row with value 1.
  EXPECT_EQ(table->Lookup("Agence;Cle", {agence, cle}, "ValeurEntier").GetIsNull(), true);
  agence.SetAsString("B");
  EXPECT_EQ(table->Lookup("Agence;Cle", {agence, cle}, "ValeurEntier").GetAsInteger(), 2);
  EXPECT_EQ(table->FieldByName("ValeurEntier").AsInteger(), 1);
}

}  // namespace
}  // namespace estampo::testing
