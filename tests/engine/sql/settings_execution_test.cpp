// The settings store's statements, exactly as it sends them, run on a real settings file holding
// rows at the user, agency and global levels. Expected counts and values are worked out from the
// fixture's own list of rows.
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

// Empty optionals stand for NULL value columns. Stored produces them for NULLs too, so fixture and
// stored rows compare column by column.
struct Setting {
  std::string agence, utilisateur, section, cle, type;
  std::optional<std::string> chaine;
  std::optional<int> entier;
  std::optional<std::string> memo;
};

// The fixture: the same keys at the three levels, a key stored twice, and CGV texts.
const std::vector<Setting> kRows = {
    {"", "", "Mail", "Host", "STRING", "smtp.global", {}, {}},
    {"A1", "", "Mail", "Host", "STRING", "smtp.agency", {}, {}},
    {"A1", "U1", "Mail", "Host", "STRING", "smtp.user", {}, {}},
    {"A1", "U1", "Mail", "Port", "ENTIER", {}, 587, {}},
    {"", "", "Mail", "Port", "ENTIER", {}, 25, {}},
    {"", "", "Doc", "Twice", "STRING", "one", {}, {}},
    {"", "", "Doc", "Twice", "STRING", "two", {}, {}},
    {"", "", "Devis", "CGV", "STRING", "Conditions globales", {}, {}},
    {"A1", "", "Facture", "CGV", "STRING", "Conditions agence", {}, {}},
    {"A1", "", "Facture", "CGV", "MEMO", {}, {}, "déjà memo"},
    {"", "", "Devis", "Signature", "MEMO", {}, {}, "Bien à vous"},
};

using Lines = std::vector<std::string>;

// Matches a key at exactly one level; the padding spaces keep tokens apart when lines are joined.
const Lines kWhereKey = {" WHERE `Agence` = :Agence ", " AND `Utilisateur` = :Utilisateur ",
                         " AND `Section` = :Section ", " AND `Cle` = :Cle "};

// a is taken by value, so neither argument changes.
Lines Concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SettingsExecutionTest : public ComponentTest {
 protected:
  // Rows are appended in kRows order, and tests that compare Stored() with kRows by index rely on
  // reading them back in that order. Value columns a row has no value for are never set.
  void SetUp() override {
    ComponentTest::SetUp();
    InstallStatementExecutor();
    TABSTable table;
    table.DatabaseName = "Parametres";
    table.TableName = "Settings";
    table.CreateTable(
        {MakeFieldDef("Agence", aftString, 20), MakeFieldDef("Utilisateur", aftString, 20),
         MakeFieldDef("Section", aftString, 40), MakeFieldDef("Cle", aftString, 40),
         MakeFieldDef("ValeurType", aftString, 10), MakeFieldDef("ValeurChaine", aftString, 255),
         MakeFieldDef("ValeurEntier", aftInteger), MakeFieldDef("ValeurMemo", aftMemo)});
    table.Open();
    for (const Setting& row : kRows) {
      table.Append();
      table.FieldByName("Agence").SetAsString(row.agence);
      table.FieldByName("Utilisateur").SetAsString(row.utilisateur);
      table.FieldByName("Section").SetAsString(row.section);
      table.FieldByName("Cle").SetAsString(row.cle);
      table.FieldByName("ValeurType").SetAsString(row.type);
      if (row.chaine) table.FieldByName("ValeurChaine").SetAsString(*row.chaine);
      if (row.entier) table.FieldByName("ValeurEntier").SetAsInteger(*row.entier);
      if (row.memo) table.FieldByName("ValeurMemo").SetAsString(*row.memo);
      table.Post();
    }
  }
  void TearDown() override {
    SetQueryExecutor(nullptr);
    ComponentTest::TearDown();
  }

  // A query as the settings store makes it: the lines with `Parametres` naming our table.
  std::unique_ptr<TABSQuery> Query(Lines lines, const std::vector<std::string>& names,
                                   const std::vector<std::string>& values) {
    // Only the first Parametres in each line becomes Settings; 10 is its length. DatabaseName is
    // set apart and keeps Parametres.
    for (std::string& line : lines) {
      const auto at = line.find("Parametres");
      if (at != std::string::npos) line.replace(at, 10, "Settings");
    }
    auto query = std::make_unique<TABSQuery>();
    query->DatabaseName = "Parametres";
    query->SetSQL(lines);
    // names and values pair by index. Only Valeur, and only when all digits, is bound as an
    // integer: "2525" becomes 2525 while "smtp.new" stays a string. An empty Valeur passes the
    // test and std::stoi throws on it.
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == "Valeur" && values[i].find_first_not_of("0123456789") == std::string::npos)
        query->ParamByName(names[i]).SetAsInteger(std::stoi(values[i]));
      else
        query->ParamByName(names[i]).SetAsString(values[i]);
    }
    return query;
  }

  // Every stored row, read back through a table component.
  std::vector<Setting> Stored() {
    TABSTable table;
    table.DatabaseName = "Parametres";
    table.TableName = "Settings";
    table.Open();
    std::vector<Setting> rows;
    for (table.First(); !table.Eof(); table.Next()) {
      Setting row{table.FieldByName("Agence").AsString(),
                  table.FieldByName("Utilisateur").AsString(),
                  table.FieldByName("Section").AsString(),
                  table.FieldByName("Cle").AsString(),
                  table.FieldByName("ValeurType").AsString(),
                  {},
                  {},
                  {}};
      if (!table.FieldByName("ValeurChaine").IsNull())
        row.chaine = table.FieldByName("ValeurChaine").AsString();
      if (!table.FieldByName("ValeurEntier").IsNull())
        row.entier = table.FieldByName("ValeurEntier").AsInteger();
      if (!table.FieldByName("ValeurMemo").IsNull())
        row.memo = table.FieldByName("ValeurMemo").AsString();
      rows.push_back(row);
    }
    return rows;
  }
};

// The existence check filters on all five key columns, ValeurType included.
const Lines kSettingExists = {"SELECT * FROM Parametres",
                              " WHERE `Agence` = :Agence ",
                              " AND `Utilisateur` = :Utilisateur ",
                              " AND `Section` = :Section ",
                              " AND `Cle` = :Cle ",
                              " AND `ValeurType` = :ValeurType "};
const std::vector<std::string> kFive = {"Agence", "Utilisateur", "Section", "Cle", "ValeurType"};

// Expected counts come from exact matches in kRows. A1/U1 Host gives 1 and the global Doc/Twice
// gives 2. A2 gives none, and a global Port typed STRING gives none because it is stored as
// ENTIER. Lower-case mail/host gives none, so the comparison must respect case.
TEST_F(SettingsExecutionTest, SettingExistsCountsTheRowsOfExactlyOneLevel) {
  const std::vector<std::vector<std::string>> cases = {
      {"A1", "U1", "Mail", "Host", "STRING"}, {"A1", "", "Mail", "Host", "STRING"},
      {"", "", "Mail", "Host", "STRING"},     {"A2", "", "Mail", "Host", "STRING"},
      {"", "", "Mail", "Port", "STRING"},     {"", "", "Doc", "Twice", "STRING"},
      {"A1", "U1", "Mail", "Port", "ENTIER"}, {"", "", "mail", "host", "STRING"}};
  for (const auto& key : cases) {
    const auto expected = std::count_if(kRows.begin(), kRows.end(), [&](const Setting& r) {
      return r.agence == key[0] && r.utilisateur == key[1] && r.section == key[2] &&
             r.cle == key[3] && r.type == key[4];
    });
    auto query = Query(kSettingExists, kFive, key);
    query->ReadOnly = true;
    query->Open();
    EXPECT_EQ(query->RecordCount(), expected) << key[0] << "/" << key[1] << "/" << key[3];
    query->Close();
  }
}

TEST_F(SettingsExecutionTest, GettersReadTheValueColumnOfTheMatchingRow) {
  struct Case {
    std::string column, type, agence, utilisateur, section, cle;
  };
  const std::vector<Case> cases = {{"ValeurChaine", "STRING", "A1", "U1", "Mail", "Host"},
                                   {"ValeurChaine", "STRING", "", "", "Mail", "Host"},
                                   {"ValeurEntier", "ENTIER", "", "", "Mail", "Port"},
                                   {"ValeurEntier", "ENTIER", "A1", "U1", "Mail", "Port"},
                                   {"ValeurMemo", "MEMO", "", "", "Devis", "Signature"},
                                   {"ValeurMemo", "MEMO", "A1", "", "Facture", "CGV"}};
  for (const Case& c : cases) {
    // Selects only the column that holds the type's value. The ValeurType filter separates the A1
    // Facture CGV MEMO row from the STRING row with the same key.
    auto query = Query(Concat({"SELECT " + c.column, " FROM Parametres"},
                              Concat(kWhereKey, {" AND `ValeurType` = :ValeurType "})),
                       kFive, {c.agence, c.utilisateur, c.section, c.cle, c.type});
    query->Open();
    const auto row = std::find_if(kRows.begin(), kRows.end(), [&](const Setting& r) {
      return r.agence == c.agence && r.utilisateur == c.utilisateur && r.section == c.section &&
             r.cle == c.cle && r.type == c.type;
    });
    ASSERT_NE(row, kRows.end());
    ASSERT_EQ(query->RecordCount(), 1) << c.cle;
    ASSERT_EQ(query->FieldCount(), 1);
    // Each matching row has the column its type names, so the dereference holds for these cases;
    // ENTIER values compare as text, e.g. 587.
    const std::string expected = c.type == "ENTIER" ? std::to_string(*row->entier)
                                 : c.type == "MEMO" ? *row->memo
                                                    : *row->chaine;
    EXPECT_EQ(query->Fields(0).AsString(), expected);
    EXPECT_EQ(query->Fields(0).FieldName(), c.column);
    query->Close();
  }
}

TEST_F(SettingsExecutionTest, CgvConversionMovesTheTextOfEveryStringRowIntoTheMemo) {
  // Parameters bind by name, so the order Cle, TypeString, ValeurType need not follow the text.
  // Two rows qualify: the global Devis CGV and the A1 Facture CGV string. The A1 MEMO row is left
  // alone, so A1 Facture CGV ends with two MEMO rows.
  auto query = Query({"UPDATE Parametres SET ", " `ValeurType` = :ValeurType, ",
                      " `ValeurMemo` = `ValeurChaine`, ", " `ValeurChaine` = NULL",
                      " WHERE `Cle` = :Cle ", " AND `ValeurType` = :TypeString"},
                     {"Cle", "TypeString", "ValeurType"}, {"CGV", "STRING", "MEMO"});
  query->ExecSQL();
  std::vector<Setting> expected = kRows;
  for (Setting& row : expected)
    if (row.cle == "CGV" && row.type == "STRING") {
      row.type = "MEMO";
      row.memo = row.chaine;
      row.chaine.reset();
    }
  const auto converted = std::count_if(kRows.begin(), kRows.end(), [](const Setting& r) {
    return r.cle == "CGV" && r.type == "STRING";
  });
  EXPECT_EQ(query->RowsAffected(), converted);
  const std::vector<Setting> stored = Stored();
  ASSERT_EQ(stored.size(), expected.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].type, expected[i].type) << i;
    EXPECT_EQ(stored[i].chaine, expected[i].chaine) << i;
    EXPECT_EQ(stored[i].memo, expected[i].memo) << i;
  }
  // Run again, as every open does: nothing is left to convert.
  query->ExecSQL();
  // The second run matches no STRING CGV row, since the first run turned them all into MEMO.
  EXPECT_EQ(query->RowsAffected(), 0);
}

TEST_F(SettingsExecutionTest, SettersUpdateEveryRowOfTheKeyOrInsertOne) {
  const std::vector<std::string> names = {"Agence", "Utilisateur", "Section",
                                          "Cle",    "ValeurType",  "Valeur"};
  // update returns RowsAffected: 1 for a single level, 2 for the doubled Doc/Twice key, and 0 for
  // the unknown A9, which is the case insert covers.
  auto update = [&](const std::string& column, const std::vector<std::string>& values) {
    // The lowercase set shows keywords are read regardless of case.
    auto query = Query(Concat({"UPDATE Parametres set ", " `ValeurType` = :ValeurType, ",
                               " `" + column + "` = :Valeur "},
                              kWhereKey),
                       names, values);
    query->ExecSQL();
    return query->RowsAffected();
  };
  auto insert = [&](const std::string& column, const std::vector<std::string>& values) {
    auto query =
        Query({"INSERT INTO Parametres",
               " ( `Agence`, `Utilisateur`, `Section`, `Cle`, `ValeurType`, `" + column + "`)  ",
               " VALUES ", " ( :Agence, :Utilisateur, :Section, :Cle, :ValeurType, :Valeur )"},
              names, values);
    query->ExecSQL();
    return query->RowsAffected();
  };
  EXPECT_EQ(update("ValeurChaine", {"A1", "U1", "Mail", "Host", "STRING", "smtp.new"}), 1);
  EXPECT_EQ(update("ValeurChaine", {"", "", "Doc", "Twice", "STRING", "both"}), 2);
  // 2525 is all digits, so Query binds it as an integer for the integer column.
  EXPECT_EQ(update("ValeurEntier", {"A1", "U1", "Mail", "Port", "ENTIER", "2525"}), 1);
  EXPECT_EQ(update("ValeurChaine", {"A9", "", "Mail", "Host", "STRING", "x"}), 0);
  EXPECT_EQ(insert("ValeurChaine", {"A9", "", "Mail", "Host", "STRING", "smtp.a9"}), 1);
  EXPECT_EQ(insert("ValeurMemo", {"A9", "", "Devis", "CGV", "MEMO", "Texte long"}), 1);
  EXPECT_EQ(insert("ValeurEntier", {"A9", "", "Mail", "Port", "ENTIER", "465"}), 1);

  std::vector<Setting> expected = kRows;
  for (Setting& row : expected) {
    if (row.agence == "A1" && row.utilisateur == "U1" && row.cle == "Host") row.chaine = "smtp.new";
    if (row.cle == "Twice") row.chaine = "both";
    if (row.agence == "A1" && row.utilisateur == "U1" && row.cle == "Port") row.entier = 2525;
  }
  // Each insert adds one row, and the new rows are expected after the fixture rows in the order
  // inserted.
  expected.push_back({"A9", "", "Mail", "Host", "STRING", "smtp.a9", {}, {}});
  expected.push_back({"A9", "", "Devis", "CGV", "MEMO", {}, {}, "Texte long"});
  expected.push_back({"A9", "", "Mail", "Port", "ENTIER", {}, 465, {}});
  const std::vector<Setting> stored = Stored();
  ASSERT_EQ(stored.size(), expected.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].agence, expected[i].agence) << i;
    EXPECT_EQ(stored[i].cle, expected[i].cle) << i;
    EXPECT_EQ(stored[i].type, expected[i].type) << i;
    EXPECT_EQ(stored[i].chaine, expected[i].chaine) << i;
    EXPECT_EQ(stored[i].entier, expected[i].entier) << i;
    EXPECT_EQ(stored[i].memo, expected[i].memo) << i;
  }
}

// Cle = Port matches the A1/U1 587 row and the global 25 row. Both are edited to 1 through the
// live result, and Stored confirms it.
TEST_F(SettingsExecutionTest, LiveResultIsEditableAndComputedOneIsNot) {
  auto live = Query({"SELECT * FROM Parametres WHERE Cle = :Cle"}, {"Cle"}, {"Port"});
  live->RequestLive = true;
  live->Open();
  ASSERT_EQ(live->RecordCount(), 2);
  for (live->First(); !live->Eof(); live->Next()) {
    live->Edit();
    live->FieldByName("ValeurEntier").SetAsInteger(1);
    live->Post();
  }
  live->Close();
  for (const Setting& row : Stored()) {
    if (row.cle == "Port") {
      EXPECT_EQ(row.entier, 1);
    }
  }

  // DISTINCT, a computed column and TOP each make a result that stays read only although
  // RequestLive is set.
  for (const char* sql : {"SELECT DISTINCT Cle FROM Parametres",
                          "SELECT Cle || 'x' FROM Parametres", "SELECT TOP 2 * FROM Parametres"}) {
    auto query = Query({sql}, {}, {});
    query->RequestLive = true;
    query->Open();
    EXPECT_EQ(MessageOf([&] { query->Edit(); }), "Dataset is in read only mode") << sql;
  }
}

TEST_F(SettingsExecutionTest, FailingInsertKeepsTheRowsPostedBeforeIt) {
  // The second row puts 'abc' into the integer ValeurEntier and fails: k1 stays stored and k3 is
  // never written. No fixture key starts with k, so keys holds only rows from this statement.
  auto query = Query({"INSERT INTO Parametres (Cle, ValeurEntier) VALUES ('k1', 1), ('k2', 'abc'), "
                      "('k3', 3)"},
                     {}, {});
  EXPECT_NE(MessageOf([&] { query->ExecSQL(); }), "");
  std::vector<std::string> keys;
  for (const Setting& row : Stored())
    if (row.cle.starts_with("k")) keys.push_back(row.cle);
  EXPECT_EQ(keys, std::vector<std::string>{"k1"});

  // A DELETE that matches nothing succeeds and reports 0 rows.
  auto none = Query({"DELETE FROM Parametres WHERE Cle = 'nothing'"}, {}, {});
  none->ExecSQL();
  EXPECT_EQ(none->RowsAffected(), 0);
}

}  // namespace
}  // namespace estampo::testing
