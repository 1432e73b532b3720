// The settings store's WHERE clauses select exactly the rows of the level they name: empty
// Agence and Utilisateur parameters stand for the NULL columns of the global and agency rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/sql_processor.h"
#include "engine/sql/sql_union.h"
#include "test_record.h"

namespace estampo {
namespace {

// One stored row, described only by its two level columns; name is what Selected reports when the
// WHERE accepts the row.
struct Row {
  const char* agence;  // null: the column is NULL; "" : written as the empty text
  const char* utilisateur;
  const char* name;
};

// The global level appears both with NULL columns and written as empty texts, next to agency and
// user rows and a user row whose Agence is NULL.
const Row kRows[] = {{nullptr, nullptr, "global"},       {"", "", "global written empty"},
                     {"Lyon", nullptr, "agency"},        {"Lyon", "marc", "user"},
                     {"Paris", nullptr, "other agency"}, {nullptr, "marc", "user without agency"}};

// The names of the rows the WHERE of `sql` selects with the given Agence and Utilisateur.
std::vector<std::string> Selected(const std::string& sql, const std::string& agence,
                                  const std::string& utilisateur) {
  // All parameters bind as text; Section, Cle and ValeurType match every row, so only Agence and
  // Utilisateur decide which rows pass.
  TABSSQLParams params;
  auto add = [&](const char* name, const std::string& value) {
    TABSSQLParam* p = params.AddCreated();
    p->Name = name;
    p->SetAsString(value);
  };
  add("Agence", agence);
  add("Utilisateur", utilisateur);
  add("Section", "Mail");
  add("Cle", "Host");
  add("ValeurType", "STRING");
  TABSLexer lexer(sql, &params, false);
  lexer.GetNextCommand();
  // The statement is lexed and parsed without a processor; the SELECT comes back wrapped in a
  // TABSSQLUnion, and a command of any other type makes the reference dynamic_cast throw
  // std::bad_cast.
  auto command = ParseSQLCommand(lexer, nullptr);
  TABSExpression& where =
      *dynamic_cast<TABSSQLUnion&>(*command).Root->SelectCommand->SearchCondition;

  // Five varchar(50) columns; the WHERE's fields read from this record's buffer, so each row
  // written below is what GetResult evaluates.
  test::TestRecord record;
  for (const char* column : {"Agence", "Utilisateur", "Section", "Cle", "ValeurType"})
    record.AddColumn(column, bftVarchar, 50);
  record.Allocate();
  where.AssignCursorBuffer(record, record.Buffer());
  std::vector<std::string> names;
  for (const Row& row : kRows) {
    // A null pointer stores an empty TABSVariant, which the test takes as a NULL column.
    if (row.agence)
      record.SetText("Agence", row.agence);
    else
      record.Set("Agence", TABSVariant());
    if (row.utilisateur)
      record.SetText("Utilisateur", row.utilisateur);
    else
      record.Set("Utilisateur", TABSVariant());
    record.SetText("Section", "Mail");
    record.SetText("Cle", "Host");
    record.SetText("ValeurType", "STRING");
    // Names come back in kRows order, which the expectations rely on.
    if (where.GetResult()) names.push_back(row.name);
  }
  return names;
}

const char* const kSettingExists =
    "SELECT * FROM Parametres\r\n WHERE `Agence` = :Agence \r\n AND `Utilisateur` = "
    ":Utilisateur \r\n AND `Section` = :Section \r\n AND `Cle` = :Cle \r\n AND `ValeurType` = "
    ":ValeurType ";

TEST(SettingsWhere, EachLevelSelectsItsOwnRows) {
  using Names = std::vector<std::string>;
  // Empty parameters select NULL columns and empty-text columns alike.
  EXPECT_EQ(Selected(kSettingExists, "", ""), (Names{"global", "global written empty"}));
  EXPECT_EQ(Selected(kSettingExists, "Lyon", ""), (Names{"agency"}));
  EXPECT_EQ(Selected(kSettingExists, "Lyon", "marc"), (Names{"user"}));
  EXPECT_EQ(Selected(kSettingExists, "", "marc"), (Names{"user without agency"}));
  // An agency that no row has selects nothing.
  EXPECT_EQ(Selected(kSettingExists, "Nice", ""), Names{});
}

TEST(SettingsWhere, LockDeleteKeepsTheAgencyRows) {
  const char* sql =
      "SELECT * FROM Parametres WHERE `Agence` = :Agence  AND `Utilisateur` IS NOT NULL "
      " AND `Section` = :Section ";
  // The IS NOT NULL condition drops the agency row with its NULL Utilisateur; with an empty Agence
  // only the user row whose Agence is NULL remains.
  EXPECT_EQ(Selected(sql, "Lyon", ""), std::vector<std::string>{"user"});
  EXPECT_EQ(Selected(sql, "", ""), std::vector<std::string>{"user without agency"});
}

}  // namespace
}  // namespace estampo
