/*
 * Checks that CreateIndexScanConditions turns a parsed filter into per-index search conditions. It
 * also checks that MergeScanConditions folds them per index and returns false when no row can
 * match. Describe prints the merged conditions as one string so each case compares against text.
 */
#include <gtest/gtest.h>

#include "engine/sql/scan_conditions.h"

namespace estampo {
namespace {

// "index:op[key,...]" for each condition, in order.
std::string Describe(const TABSScanSearchConditionArray& conditions) {
  // c.Condition indexes this table, so it must lie in 0..5.
  static const char* const kOps[] = {"none", "=", "<", ">", "<=", ">="};
  std::string text;
  for (const TABSScanSearchCondition& c : conditions) {
    if (!text.empty()) text += " ";
    text += std::to_string(c.IndexID) + ":" + kOps[c.Condition] + "[";
    // Key values are joined with commas; a NULL key part prints empty, as in 0:=[,u].
    for (std::size_t i = 0; i < c.Key.size(); ++i) text += (i ? "," : "") + c.Key[i].GetAsString();
    text += "]";
  }
  return text;
}

TEST(ScanConditions, DerivedPerIndexAndMerged) {
  TABSFieldDefs fields = {MakeFieldDef("Agence", aftString, 20),
                          MakeFieldDef("Utilisateur", aftString, 20),
                          MakeFieldDef("ValeurEntier", aftInteger), MakeFieldDef("Memo", aftMemo)};
  // Index 0 is the composite Agence, Utilisateur; 1 covers ValeurEntier; 2 covers Memo.
  TABSIndexDefs indexes(3);
  indexes[0].FName = "ByAgenceUser";
  indexes[0].FColumns = {{"Agence"}, {"Utilisateur"}};
  indexes[1].FName = "ByEntier";
  indexes[1].FColumns = {{"ValeurEntier"}};
  indexes[2].FName = "ByMemo";
  indexes[2].FColumns = {{"Memo"}};

  struct Case {
    const char* filter;
    bool caseInsensitive;
    bool canMatch;
    std::string conditions;  // after the merge, when it can match
  };
  // Contradicting bounds make the merge fail. Some filters give no conditions: a column that leads
  // no index, <>, OR, a case-insensitive filter, a key longer than the 20-character column, or =
  // NULL. So Utilisateur = 'u' AND Utilisateur = 'v' can still match.
  const Case cases[] = {
      {"Agence = 'A' AND Agence = 'B'", false, false, ""},
      {"Agence = 'A' AND Agence >= 'A'", false, true, "0:=[A]"},
      {"Agence >= 'B' AND Agence <= 'B'", false, true, "0:=[B]"},
      {"Agence > 'B' AND Agence <= 'B'", false, false, ""},
      {"Agence > 'C' AND Agence < 'B'", false, false, ""},
      {"Agence > 'A' AND Agence > 'B' AND Agence <= 'Z'", false, true, "0:>[B] 0:<=[Z]"},
      {"'B' > Agence AND Agence >= 'B'", false, false, ""},
      {"Agence = 'A' AND Utilisateur = 'u'", false, true, "0:=[A,u]"},
      {"Agence = 'A' AND Utilisateur = 'u' AND Agence < 'A'", false, false, ""},
      // An equality over fewer columns than a bound with the same prefix decides nothing.
      {"Agence = 'A' AND Utilisateur = 'u' AND Agence = 'A'", false, true, "0:=[A,u]"},
      {"Utilisateur = 'u' AND Utilisateur = 'v'", false, true, ""},
      {"ValeurEntier > 3 AND ValeurEntier < 4 AND Agence = 'A'", false, true,
       "1:>[3] 1:<[4] 0:=[A]"},
      {"ValeurEntier <> 3", false, true, ""},
      {"Agence = 'A' OR Agence = 'B'", false, true, ""},
      {"Agence = 'a' AND Agence = 'A'", true, true, ""},
      {"Agence = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'", false, true, ""},
      {"ValeurEntier = NULL", false, true, ""},
      // IS NULL is an equality with a NULL key; BETWEEN two inclusive bounds, comparing texts
      // ignoring case (which a case-sensitive column cannot serve).
      {"Agence IS NULL AND Utilisateur = 'u'", false, true, "0:=[,u]"},
      {"Agence IS NULL AND Agence = 'A'", false, false, ""},
      {"ValeurEntier BETWEEN 3 AND 7", false, true, "1:>=[3] 1:<=[7]"},
      {"ValeurEntier BETWEEN 7 AND 3", false, false, ""},
      {"Agence BETWEEN 'A' AND 'C'", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    TABSExpression filter;
    filter.ParseForFilter(c.filter, c.caseInsensitive, false);
    TABSScanSearchConditionArray conditions;
    CreateIndexScanConditions(filter, fields, indexes, conditions);
    // Conditions are compared only when the merge says a row can match.
    EXPECT_EQ(MergeScanConditions(conditions, indexes), c.canMatch);
    if (c.canMatch) {
      EXPECT_EQ(Describe(conditions), c.conditions);
    }
  }
}

}  // namespace
}  // namespace estampo
