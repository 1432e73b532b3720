// The statements the settings store sends, line by line exactly as it writes them, parse into
// the expected commands with their parameters bound by name.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "command_text.h"
#include "engine/sql/sql_processor.h"

namespace estampo {
namespace {

using Lines = std::vector<std::string>;
using Values = std::vector<std::pair<std::string, std::string>>;

// Puts CRLF between lines and none at the end, so {"a", "b"} gives "a\r\nb"; the statements below
// reach the lexer with the same line breaks the store writes.
std::string Join(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\r\n") + line;
  return text;
}

// Runs the statement through the processor with text parameters (the integer "Valeur" of the
// ENTIER statements is passed as an integer) and returns the text of the parsed command.
std::string Parsed(const Lines& lines, const Values& values) {
  // A fresh processor for each call keeps parameters and the executor of one case out of the next.
  TABSSQLProcessor processor;
  for (const auto& [name, value] : values) {
    TABSSQLParam* p = processor.SQLParams().AddCreated();
    p->Name = name;
    // Only Valeur with a non-empty, all-digit value binds as an integer: "587" becomes 587 and
    // prints as bftSignedInt32:587, while "v", "l1%l2" and "" stay text. Every other name binds as
    // text even when it looks numeric. A digit string too large for int makes std::stoi throw.
    if (name == "Valeur" && !value.empty() &&
        value.find_first_not_of("0123456789") == std::string::npos)
      p->SetAsInteger(std::stoi(value));
    else
      p->SetAsString(value);
  }
  std::string text;
  // The executor takes the place of running the command: it keeps the printed text of the parsed
  // command and reports zero rows. If a script held several commands, only the last one's text
  // would remain.
  processor.SetExecutor([&](TABSSQLCommand& command) -> std::int64_t {
    text = test::CommandText(command);
    return 0;
  });
  processor.PrepareStatement(Join(lines));
  // Parsing happens in OpenQuery, which hands each parsed command to the executor, so a parse
  // error throws out of Parsed instead of returning text.
  processor.OpenQuery();
  return text;
}

// Expected text for `column` = :param bound to a text value; the [2vl] tag is part of the printed
// form every text comparison in this file expects.
std::string Eq(const std::string& column, const std::string& param, const std::string& value) {
  return "EQ[2vl](FIELD(" + column + "),CONST(:" + param + "=bftVarchar:" + value + "))";
}
// Expected text when the bound parameter is empty text: the parser prints a NULL test on the
// column in place of an equality.
std::string IsNull(const std::string& column) { return "ISNULL(FIELD(" + column + "))"; }

// The existence check line by line as the store sends it, backquotes and padding spaces included;
// the getter test copies it and edits its first lines.
const Lines kSettingExists = {"SELECT * FROM Parametres",
                              " WHERE `Agence` = :Agence ",
                              " AND `Utilisateur` = :Utilisateur ",
                              " AND `Section` = :Section ",
                              " AND `Cle` = :Cle ",
                              " AND `ValeurType` = :ValeurType "};

TEST(SettingsStatements, SettingExistsAtUserAgencyAndGlobalLevels) {
  // The conditions every level shares, followed by the ")}" that closes the AND and the braced
  // SELECT.
  std::string tail = Eq("Section", "Section", "Mail") + "," + Eq("Cle", "Cle", "Host") + "," +
                     Eq("ValeurType", "ValeurType", "STRING") + ")}";
  Values user = {{"Agence", "Lyon"},
                 {"Utilisateur", "marc"},
                 {"Section", "Mail"},
                 {"Cle", "Host"},
                 {"ValeurType", "STRING"}};
  // With both Agence and Utilisateur set, the five conditions print as one flat AND in statement
  // order.
  EXPECT_EQ(Parsed(kSettingExists, user),
            "{SELECT * FROM Parametres WHERE AND(" + Eq("Agence", "Agence", "Lyon") + "," +
                Eq("Utilisateur", "Utilisateur", "marc") + "," + tail);
  // Empty texts are NULL: the agency and global levels select the NULL columns.
  Values agency = user;
  // Index 1 is Utilisateur in the list order above, so clearing it turns the user-level lookup
  // into the agency-level one.
  agency[1].second = "";
  EXPECT_EQ(Parsed(kSettingExists, agency), "{SELECT * FROM Parametres WHERE AND(" +
                                                Eq("Agence", "Agence", "Lyon") + "," +
                                                IsNull("Utilisateur") + "," + tail);
  Values global = agency;
  // Index 0 is Agence; starting from the agency values leaves both level columns empty, which is
  // the global level.
  global[0].second = "";
  EXPECT_EQ(Parsed(kSettingExists, global), "{SELECT * FROM Parametres WHERE AND(" +
                                                IsNull("Agence") + "," + IsNull("Utilisateur") +
                                                "," + tail);
}

TEST(SettingsStatements, GettersSelectTheirValueColumn) {
  // Each column a getter reads; the WHERE prints the same for all three.
  for (const char* column : {"ValeurChaine", "ValeurEntier", "ValeurMemo"}) {
    Lines lines = kSettingExists;
    // Replaces "SELECT * FROM Parametres" with "SELECT <column>" and puts FROM on a line of its
    // own, giving seven lines where there were six.
    lines[0] = std::string("SELECT ") + column;
    lines.insert(lines.begin() + 1, " FROM Parametres");
    EXPECT_EQ(Parsed(lines, {{"Agence", "A"},
                             {"Utilisateur", "U"},
                             {"Section", "S"},
                             {"Cle", "K"},
                             {"ValeurType", "MEMO"}}),
              std::string("{SELECT ") + column + " FROM Parametres WHERE AND(" +
                  Eq("Agence", "Agence", "A") + "," + Eq("Utilisateur", "Utilisateur", "U") + "," +
                  Eq("Section", "Section", "S") + "," + Eq("Cle", "Cle", "K") + "," +
                  Eq("ValeurType", "ValeurType", "MEMO") + ")}");
  }
}

// Moves a value to the memo column: ValeurMemo is set from the column ValeurChaine, so it prints
// as FIELD, and the NULL literal prints as a bftSignedInt32 constant. The WHERE compares
// ValeurType with the separately named TypeString parameter.
TEST(SettingsStatements, CgvConversionUpdate) {
  Lines lines = {
      "UPDATE Parametres SET ", " `ValeurType` = :ValeurType, ", " `ValeurMemo` = `ValeurChaine`, ",
      " `ValeurChaine` = NULL", " WHERE `Cle` = :Cle ",          " AND `ValeurType` = :TypeString"};
  // The parameters are listed out of statement order, which works because binding goes by name.
  // UPDATE prints its assignments separated by spaces, then " | " and a SELECT * over the same
  // table carrying the WHERE.
  EXPECT_EQ(Parsed(lines, {{"Cle", "CGV"}, {"TypeString", "STRING"}, {"ValeurType", "MEMO"}}),
            "UPDATE Parametres SET ValeurType=CONST(:ValeurType=bftVarchar:MEMO) "
            "ValeurMemo=FIELD(ValeurChaine) ValeurChaine=CONST(bftSignedInt32:NULL) | "
            "{SELECT * FROM Parametres WHERE AND(" +
                Eq("Cle", "Cle", "CGV") + "," + Eq("ValeurType", "TypeString", "STRING") + ")}");
}

TEST(SettingsStatements, UpdatesOfEachValueType) {
  // One value type: the assignment line, the column it should print, the text bound to Valeur and
  // the constant text expected for it.
  struct Case {
    const char* assignment;
    const char* column;
    std::string value;
    std::string constant;
  };
  // Only "587" is all digits, so only the ValeurEntier case binds Valeur as an integer; the % in
  // "l1%l2" passes through unchanged.
  for (const Case& c :
       {Case{" `ValeurChaine` = :Valeur ", "ValeurChaine", "smtp.example.org",
             "bftVarchar:smtp.example.org"},
        Case{" `ValeurMemo` = :Valeur ", "ValeurMemo", "l1%l2", "bftVarchar:l1%l2"},
        Case{" `ValeurEntier` = :Valeur ", "ValeurEntier", "587", "bftSignedInt32:587"}}) {
    // "set" is lowercase as the store writes it; the printed keyword is still SET.
    Lines lines = {"UPDATE Parametres set ",
                   " `ValeurType` = :ValeurType, ",
                   c.assignment,
                   " WHERE `Agence` = :Agence ",
                   " AND `Utilisateur` = :Utilisateur ",
                   " AND `Section` = :Section ",
                   " AND `Cle` = :Cle "};
    // Empty Agence and Utilisateur make this the global-level update, so both columns print as
    // ISNULL tests.
    EXPECT_EQ(Parsed(lines, {{"ValeurType", "X"},
                             {"Valeur", c.value},
                             {"Agence", ""},
                             {"Utilisateur", ""},
                             {"Section", "Mail"},
                             {"Cle", "Port"}}),
              std::string("UPDATE Parametres SET ValeurType=CONST(:ValeurType=bftVarchar:X) ") +
                  c.column + "=CONST(:Valeur=" + c.constant +
                  ") | {SELECT * FROM Parametres WHERE AND(" + IsNull("Agence") + "," +
                  IsNull("Utilisateur") + "," + Eq("Section", "Section", "Mail") + "," +
                  Eq("Cle", "Cle", "Port") + ")}");
  }
}

TEST(SettingsStatements, InsertsOfEachValueType) {
  // Every INSERT here binds Valeur to "v", which is not all digits, so it prints as varchar even
  // for ValeurEntier.
  for (const char* column : {"ValeurChaine", "ValeurMemo", "ValeurEntier"}) {
    Lines lines = {"INSERT INTO Parametres",
                   std::string(" ( `Agence`, `Utilisateur`, `Section`, `Cle`, `ValeurType`, `") +
                       column + "`)  ",
                   " VALUES ", " ( :Agence, :Utilisateur, :Section, :Cle, :ValeurType, :Valeur )"};
    // In VALUES an empty parameter prints as bftVarchar:NULL, and the Cle value with a quote and a
    // semicolon stays one bound value instead of splitting the command.
    EXPECT_EQ(Parsed(lines, {{"Agence", "A"},
                             {"Utilisateur", ""},
                             {"Section", "Imp"},
                             {"Cle", "it's; ok"},
                             {"ValeurType", "STRING"},
                             {"Valeur", "v"}}),
              std::string("INSERT Parametres (Agence,Utilisateur,Section,Cle,ValeurType,") +
                  column +
                  ") VALUES(CONST(:Agence=bftVarchar:A),CONST(:Utilisateur=bftVarchar:NULL),"
                  "CONST(:Section=bftVarchar:Imp),CONST(:Cle=bftVarchar:it's; ok),"
                  "CONST(:ValeurType=bftVarchar:STRING),CONST(:Valeur=bftVarchar:v))");
  }
}

// DELETE prints as "DELETE | " followed by its SELECT without braces. The parenthesized ORs nest
// to the left: Host OR Port is grouped first, then OR UseTLS.
TEST(SettingsStatements, LockDeletes) {
  Lines lines = {" DELETE FROM Parametres", " WHERE `Agence` = :Agence ",
                 " AND `Utilisateur` IS NOT NULL ", " AND `Section` = :Section ",
                 " AND (`Cle` = :Host OR `Cle` = :Port OR `Cle` = :UseTLS)"};
  EXPECT_EQ(Parsed(lines, {{"Agence", "Lyon"},
                           {"Section", "Mail"},
                           {"Host", "Host"},
                           {"Port", "Port"},
                           {"UseTLS", "UseTLS"}}),
            "DELETE | SELECT * FROM Parametres WHERE AND(" + Eq("Agence", "Agence", "Lyon") +
                ",ISNOTNULL(FIELD(Utilisateur))," + Eq("Section", "Section", "Mail") + ",OR(OR(" +
                Eq("Cle", "Host", "Host") + "," + Eq("Cle", "Port", "Port") + ")," +
                Eq("Cle", "UseTLS", "UseTLS") + "))");
  // The global level leaves out the IS NOT NULL line; its empty Agence matches NULL.
  Lines global = {" DELETE FROM Parametres", " WHERE `Agence` = :Agence ",
                  " AND `Section` = :Section ",
                  " AND (`Cle` = :Login OR `Cle` = :Password OR `Cle` = :ExpediteurMail OR "
                  "`Cle` = :ExpediteurNom)"};
  // Four keys nest three ORs deep, again grouped from the left.
  EXPECT_EQ(Parsed(global, {{"Agence", ""},
                            {"Section", "Mail"},
                            {"Login", "Login"},
                            {"Password", "Password"},
                            {"ExpediteurMail", "ExpediteurMail"},
                            {"ExpediteurNom", "ExpediteurNom"}}),
            "DELETE | SELECT * FROM Parametres WHERE AND(" + IsNull("Agence") + "," +
                Eq("Section", "Section", "Mail") + ",OR(OR(OR(" + Eq("Cle", "Login", "Login") +
                "," + Eq("Cle", "Password", "Password") + ")," +
                Eq("Cle", "ExpediteurMail", "ExpediteurMail") + ")," +
                Eq("Cle", "ExpediteurNom", "ExpediteurNom") + "))");
}

TEST(SettingsStatements, SynchronisationSelect) {
  // A literal with no parameters and a trailing semicolon: the constant prints without a parameter
  // name, and table and column names keep the case they were written in.
  EXPECT_EQ(Parsed({"SELECT * FROM parametres WHERE Cle = 'Logo';"}, {}),
            "{SELECT * FROM parametres WHERE EQ[2vl](FIELD(Cle),CONST(bftVarchar:Logo))}");
  // Lowercase keywords print uppercase, while the column CLE keeps its spelling.
  EXPECT_EQ(Parsed({"select * from Parametres where CLE = 'Logo';"}, {}),
            "{SELECT * FROM Parametres WHERE EQ[2vl](FIELD(CLE),CONST(bftVarchar:Logo))}");
}

}  // namespace
}  // namespace estampo
