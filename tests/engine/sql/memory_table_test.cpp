// The same rows kept by a table of the database file and by a table of the "MEMORY" store: the
// components, their filtered and ranged views and the statements must answer alike, whatever
// keeps the rows. Every expected answer is computed from the fixture's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "component_fixture.h"
#include "engine/sql/query_component.h"
#include "engine/sql/statement_executor.h"

namespace estampo::testing {
namespace {

// A team with no value is written as NULL, which the filters and IS NULL statements depend on.
struct Member {
  int id;
  std::string name;
  std::optional<int> team;
  int score;
  std::string note;
};

// Team 10 holds Ana, Cy and Gil with scores 30, 40 and 31; team 20 holds Bo, Fa and Io; Ed alone
// is in team 30; Di and Hu have no team. The counts below follow from this.
const std::vector<Member> kCrew = {
    {1, "Ana", 10, 30, "lead"}, {2, "Bo", 20, 25, ""},  {3, "Cy", 10, 40, "long note"},
    {4, "Di", {}, 25, "x"},     {5, "Ed", 30, 18, ""},  {6, "Fa", 20, 40, "y"},
    {7, "Gil", 10, 31, ""},     {8, "Hu", {}, 20, "z"}, {9, "Io", 20, 12, "w"},
};

using Names = std::vector<std::string>;

// Wraps a number as a key value for FindKey and SetRange.
TABSVariant Int(std::int32_t value) {
  TABSVariant v;
  v.SetAsInteger(value);
  return v;
}

// Returns names in kCrew order, which is also id order, so each comparison needs a read in that
// order.
template <class Keep>
Names NamesWhere(Keep keep) {
  Names names;
  for (const Member& m : kCrew)
    if (keep(m)) names.push_back(m.name);
  return names;
}

// The parameter is true for the memory store, so each test runs once against each store.
class StoreParityTest : public ComponentTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    InstallStatementExecutor();
    Run("CREATE TABLE " + Table() +
        " (id INTEGER, name VARCHAR(20), team INTEGER, score INTEGER, note MEMO, "
        "INDEX byTeam (team))");
    // A memory table must not show up among the file's tables.
    ASSERT_EQ(database_->TableExists("crew"), !InMemory());
    const auto crew = Open();
    for (const Member& m : kCrew) {
      crew->Append();
      crew->FieldByName("id").SetAsInteger(m.id);
      crew->FieldByName("name").SetAsString(m.name);
      // Leaving team unset stores NULL for Di and Hu.
      if (m.team) crew->FieldByName("team").SetAsInteger(*m.team);
      crew->FieldByName("score").SetAsInteger(m.score);
      crew->FieldByName("note").SetAsString(m.note);
      crew->Post();
    }
  }

  void TearDown() override {
    // A memory table belongs to the process and would outlive the test.
    if (InMemory()) Run("DROP TABLE MEMORY crew");
    SetQueryExecutor(nullptr);
    ComponentTest::TearDown();
  }

  bool InMemory() const { return GetParam(); }
  std::string Table() const { return InMemory() ? "MEMORY crew" : "crew"; }

  // The InMemory flag alone picks the store under the same database name; the caller owns the
  // returned component.
  std::unique_ptr<TABSTable> Open() {
    auto table = std::make_unique<TABSTable>();
    table->DatabaseName = "Parametres";
    table->TableName = "crew";
    table->InMemory = InMemory();
    table->Open();
    return table;
  }

  // Reads only the "name" column, so every statement passed here must return one under that name.
  Names SelectNames(const std::string& sql) {
    TABSQuery query;
    query.DatabaseName = "Parametres";
    query.SetSQL({sql});
    query.Open();
    Names names;
    for (query.First(); !query.Eof(); query.Next())
      names.push_back(query.FieldByName("name").AsString());
    return names;
  }

  // A full forward read of the view, RecNo checked to run from 1 to RecordCount on the way.
  static Names ReadCounted(TABSTable& table) {
    Names names;
    // Taken before the walk, so the count reported for the view is checked against the rows
    // actually read.
    const std::int64_t count = table.RecordCount();
    for (table.First(); !table.Eof(); table.Next()) {
      names.push_back(table.FieldByName("name").AsString());
      EXPECT_EQ(table.RecNo(), static_cast<std::int64_t>(names.size()));
    }
    EXPECT_EQ(count, static_cast<std::int64_t>(names.size()));
    return names;
  }
};

TEST_P(StoreParityTest, ComponentViewsGiveTheSameRows) {
  const auto crew = Open();
  EXPECT_EQ(ReadCounted(*crew), NamesWhere([](const Member&) { return true; }));
  crew->First();
  crew->Next();
  crew->Next();
  // The third row is Cy; reading its memo checks that the store keeps long text.
  EXPECT_EQ(crew->FieldByName("note").AsString(), kCrew[2].note);

  // This keeps Ana, Cy, Fa and Gil; Di, with no team, fails the first test and scores only 25.
  crew->SetFilter("team = 10 OR score >= 40");
  crew->SetFiltered(true);
  EXPECT_EQ(ReadCounted(*crew),
            NamesWhere([](const Member& m) { return (m.team && *m.team == 10) || m.score >= 40; }));
  crew->SetFiltered(false);

  crew->IndexName = "byTeam";
  // Bo is the first team-20 row the index finds.
  ASSERT_TRUE(crew->FindKey({Int(20)}));
  EXPECT_EQ(crew->FieldByName("name").AsString(), "Bo");
  EXPECT_FALSE(crew->FindKey({Int(99)}));

  crew->SetRange({Int(15)}, {Int(30)});
  EXPECT_EQ(ReadCounted(*crew),
            NamesWhere([](const Member& m) { return m.team && *m.team >= 15 && *m.team <= 30; }));
  crew->CancelRange();
  // With the range cancelled, all nine rows count again.
  EXPECT_EQ(crew->RecordCount(), static_cast<std::int64_t>(kCrew.size()));
}

TEST_P(StoreParityTest, EditsAndDeletesThroughTheComponentStay) {
  {
    const auto crew = Open();
    crew->SetFilter("name = 'Cy'");
    crew->SetFiltered(true);
    ASSERT_EQ(crew->RecordCount(), 1);
    crew->Edit();
    crew->FieldByName("score").SetAsInteger(99);
    crew->FieldByName("note").SetAsString("rewritten");
    crew->Post();
    // Changing the filter while filtering is on applies at once: Di and Hu match, and First lands
    // on Di, which gets deleted.
    crew->SetFilter("team IS NULL");
    ASSERT_EQ(crew->RecordCount(), 2);
    crew->First();
    crew->Delete();
    EXPECT_EQ(crew->RecordCount(), 1);
  }
  const auto crew = Open();
  EXPECT_EQ(ReadCounted(*crew), NamesWhere([](const Member& m) { return m.name != "Di"; }));
  crew->SetFilter("score = 99");
  crew->SetFiltered(true);
  ASSERT_EQ(ReadCounted(*crew), Names{"Cy"});
  EXPECT_EQ(crew->FieldByName("note").AsString(), "rewritten");
}

TEST_P(StoreParityTest, StatementsReadAndChangeTheSameRows) {
  const std::string t = Table();
  EXPECT_EQ(SelectNames("SELECT name FROM " + t + " WHERE team = 20 ORDER BY name"),
            NamesWhere([](const Member& m) { return m.team == 20; }));
  // BETWEEN includes both ends: Ana 30, Bo 25, Di 25 and Hu 20.
  EXPECT_EQ(SelectNames("SELECT name, id FROM " + t + " WHERE score BETWEEN 20 AND 30 ORDER BY id"),
            NamesWhere([](const Member& m) { return m.score >= 20 && m.score <= 30; }));

  // Each row of team 10 is raised once.
  const Names team10 = NamesWhere([](const Member& m) { return m.team == 10; });
  // Run returns the rows changed, which here is 3.
  EXPECT_EQ(Run("UPDATE " + t + " SET score = score + 1 WHERE team = 10"),
            static_cast<std::int64_t>(team10.size()));
  // After the raise the scores are 31, 41 and 32; no other row has any of these.
  EXPECT_EQ(SelectNames("SELECT name, id FROM " + t + " WHERE score IN (31, 41, 32) ORDER BY id"),
            team10);

  const Names noTeam = NamesWhere([](const Member& m) { return !m.team; });
  EXPECT_EQ(Run("DELETE FROM " + t + " WHERE team IS NULL"),
            static_cast<std::int64_t>(noTeam.size()));
  // Only Ed is in team 30, so a single row is added: id 105, named Ed2, in team 40.
  EXPECT_EQ(Run("INSERT INTO " + t + " (id, name, team, score) SELECT id + 100, name || '2', 40, " +
                "score FROM " + t + " WHERE team = 30"),
            1);
  EXPECT_EQ(SelectNames("SELECT name FROM " + t + " WHERE team = 40"), Names{"Ed2"});
  // Aliased as "name" so SelectNames can read it: 9 − 2 + 1 = 8.
  EXPECT_EQ(SelectNames("SELECT COUNT(*) AS name FROM " + t),
            Names{std::to_string(kCrew.size() - noTeam.size() + 1)});
}

// A transaction's ROLLBACK undoes the changes it made to a table of the database file. A memory
// table belongs to the process, not to the transaction: its changes take effect at once and stay,
// and its index agrees with its rows afterwards.
TEST_P(StoreParityTest, RollbackUndoesFileChangesWhileMemoryChangesStay) {
  const std::string t = Table();
  Run("START TRANSACTION");
  Run("UPDATE " + t + " SET team = 10 WHERE team = 20");
  Run("DELETE FROM " + t + " WHERE team IS NULL");
  Run("INSERT INTO " + t + " (id, name, team, score) VALUES (50, 'Zed', 10, 1)");
  Run("ROLLBACK");
  // On disk the ROLLBACK brings back all nine rows; in memory Di and Hu stay deleted.
  const auto kept = [&](const Member& m) { return !InMemory() || m.team.has_value(); };
  // In memory the team-20 rows really moved to team 10.
  const auto team10 = [&](const Member& m) { return m.team == 10 || (InMemory() && m.team == 20); };
  Names all = NamesWhere(kept), ten = NamesWhere(team10);
  if (InMemory()) {
    // Zed stays only in memory, and its id of 50 puts it last in id order.
    all.push_back("Zed");
    ten.push_back("Zed");
  }
  EXPECT_EQ(SelectNames("SELECT name, id FROM " + t + " ORDER BY id"), all);
  const auto crew = Open();
  crew->IndexName = "byTeam";
  // Reading team 10 through byTeam checks the index against the rows; the order is not compared,
  // so both sides are sorted.
  crew->SetRange({Int(10)}, {Int(10)});
  Names ranged = ReadCounted(*crew);
  std::sort(ranged.begin(), ranged.end());
  std::sort(ten.begin(), ten.end());
  EXPECT_EQ(ranged, ten);
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, StoreParityTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

// TearDown drops any "notes" table left in the MEMORY store, since it would outlive the test.
class MemoryStoreTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    InstallStatementExecutor();
  }
  void TearDown() override {
    TABSTable leftover;
    leftover.DatabaseName = "MEMORY";
    leftover.TableName = "notes";
    if (leftover.Exists()) leftover.DeleteTable();
    SetQueryExecutor(nullptr);
    ComponentTest::TearDown();
  }
};

TEST_F(MemoryStoreTest, MemoryTableIsSharedOutlivesItsComponentsAndStaysApartFromTheFile) {
  TABSTable made;
  made.DatabaseName = "Parametres";
  made.TableName = "notes";
  made.InMemory = true;
  made.CreateTable({MakeFieldDef("n", aftInteger)});
  // A disk table of the same name is another table.
  made.InMemory = false;
  // Creates a second, empty table in the file, apart from the memory one.
  made.CreateTable({MakeFieldDef("n", aftInteger)});
  made.InMemory = true;
  made.Open();
  // Three rows whose sum is 6.
  for (int n : {3, 1, 2}) {
    made.Append();
    made.FieldByName("n").SetAsInteger(n);
    made.Post();
  }
  // Closing the component does not drop the memory table.
  made.Close();

  // The session's "MEMORY" component reaches the same table, for datasets and statements.
  TABSTable byName;
  byName.DatabaseName = "MEMORY";
  byName.TableName = "notes";
  byName.Open();
  EXPECT_EQ(byName.RecordCount(), 3);
  TABSQuery query;
  query.DatabaseName = "MEMORY";
  query.SetSQL({"SELECT SUM(n) AS total FROM notes"});
  query.Open();
  EXPECT_EQ(query.FieldByName("total").AsInteger(), 6);
  query.Close();

  TABSQuery onFile;
  onFile.DatabaseName = "Parametres";
  onFile.SetSQL({"SELECT COUNT(*) AS c FROM notes"});
  onFile.Open();
  // The file's "notes" stays empty, since the rows went to memory.
  EXPECT_EQ(onFile.FieldByName("c").AsInteger(), 0);
  onFile.Close();

  // An open table cannot go; a closed one goes for good.
  TABSTable dropper;
  dropper.DatabaseName = "MEMORY";
  dropper.TableName = "notes";
  // Dropping raises while byName still holds the table open.
  EXPECT_EQ(NativeErrorOf([&] { dropper.DeleteTable(); }), 20017);
  byName.Close();
  dropper.DeleteTable();
  EXPECT_FALSE(dropper.Exists());
  // Once dropped, the table cannot be opened again by the component that had it.
  EXPECT_EQ(NativeErrorOf([&] { byName.Open(); }), 30396);
}

TEST_F(MemoryStoreTest, DefinitionChangesOfAMemoryTableAreRefused) {
  TABSTable table;
  table.DatabaseName = "MEMORY";
  table.TableName = "notes";
  table.CreateTable({MakeFieldDef("n", aftInteger)});
  const std::string refused = "Cannot perform this operation on a memory database";
  EXPECT_EQ(MessageOf([&] { table.AddIndex("ix", "n"); }), refused);
  EXPECT_EQ(MessageOf([&] { table.RenameTable("other"); }), refused);
  // The refused rename left the table in place under its name.
  EXPECT_TRUE(table.Exists());
}

}  // namespace
}  // namespace estampo::testing
