// The levels and lock flags applied by readers and configuration windows, over a store in
// memory: which level's values a reader gets, what a window shows and what it saves.
#include <gtest/gtest.h>

#include <algorithm>

#include "settings/memory_settings_store.h"
#include "settings/settings_group.h"
#include "settings/settings_lock.h"
#include "settings/stored_line_breaks.h"

namespace estampo::testing {
namespace {

// Every print configuration row in these tests uses this section, the lock flag included, so rows
// of a group and its BloquerConfig flag meet under one section.
const std::string kTitle = "Devis";

// Rows of the print configuration of kTitle: (agence, utilisateur) -> Orientation, plus QCM
// and the CGV memo when given.
struct Stored {
  std::string agence, utilisateur, orientation, qcm;
};

// An empty orientation or QCM adds no row, so an empty field stands for a missing key. A lock
// below 0 stores no BloquerConfig row, while 0 stores an explicit unlocking flag. The global flag
// has an empty agence and utilisateur, and the agency flag always belongs to LYON.
MemorySettingsStore Store(const std::vector<Stored>& rows, int globalLock = -1,
                          int agencyLock = -1) {
  MemorySettingsStore store;
  for (const Stored& r : rows) {
    if (!r.orientation.empty()) {
      store.AddString({r.agence, r.utilisateur, kTitle, "Orientation"}, r.orientation);
    }
    if (!r.qcm.empty()) store.AddString({r.agence, r.utilisateur, kTitle, "QCM"}, r.qcm);
  }
  if (globalLock >= 0) store.AddInteger({"", "", kTitle, "BloquerConfig"}, globalLock);
  if (agencyLock >= 0) store.AddInteger({"LYON", "", kTitle, "BloquerConfig"}, agencyLock);
  return store;
}

// values.at throws when the group lacks the key, and std::get throws when the value is not text,
// so every check also asserts that the key is present with a text value.
std::string Text(const GroupValues& values, const char* cle) {
  return std::get<std::string>(values.at(cle));
}

// In "user level wins whole", the user has a QCM row but no Orientation, yet Orientation reads
// empty rather than "Agence": the level is chosen once for the whole group. Flags of 0 are stored
// but lock nothing. The PARIS reader gets the global values because PARIS has no rows and the lock
// flag is LYON's.
TEST(SettingsPolicyTest, ReaderGetsTheEffectiveLevelWithFallbacks) {
  const std::vector<Stored> everyLevel = {
      {"", "", "Global", "qcm global"},
      {"LYON", "", "Agence", "qcm agence"},
      {"LYON", "MB", "", "qcm utilisateur"},  // the user has a QCM but no orientation
  };
  const struct {
    const char* name;
    std::vector<Stored> rows;
    int globalLock, agencyLock;
    std::string agence, utilisateur;
    std::string orientation, qcm;
  } cases[] = {
      // One key of its own hides the upper levels for every key of the group.
      {"user level wins whole", everyLevel, -1, -1, "LYON", "MB", "", "qcm utilisateur"},
      {"empty user reads its agency",
       {everyLevel[0], everyLevel[1]},
       -1,
       -1,
       "LYON",
       "MB",
       "Agence",
       "qcm agence"},
      {"empty user and agency read global",
       {everyLevel[0]},
       0,
       0,
       "LYON",
       "MB",
       "Global",
       "qcm global"},
      {"global lock imposes global", everyLevel, 1, 0, "LYON", "MB", "Global", "qcm global"},
      {"agency lock imposes agency", everyLevel, 0, 1, "LYON", "MB", "Agence", "qcm agence"},
      {"agency lock applies to its users only", everyLevel, 0, 1, "PARIS", "MB", "Global",
       "qcm global"},
      {"any non-zero flag locks", everyLevel, 2, -1, "LYON", "MB", "Global", "qcm global"},
      {"agency reader", everyLevel, -1, -1, "LYON", "", "Agence", "qcm agence"},
      {"user without agency falls back to global", everyLevel, -1, -1, "", "MB", "Global",
       "qcm global"},
      {"nothing stored", {}, -1, -1, "LYON", "MB", "", ""},
  };
  // Each case builds a fresh store, so the rows and flags of one case never reach the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySettingsStore store = Store(c.rows, c.globalLock, c.agencyLock);
    const EffectiveGroup read =
        ReadEffectiveGroup(store, PrintConfigurationGroup(kTitle), c.agence, c.utilisateur);
    EXPECT_EQ(Text(read.values, "Orientation"), c.orientation);
    // In "nothing stored", both keys are still present with empty text; if they were omitted, Text
    // would throw instead.
    EXPECT_EQ(Text(read.values, "QCM"), c.qcm);
  }
}

// The user's CGV is a string row, while the group reads CGV as a memo. The user level therefore
// has no matching row, and the agency memo "conditions" is returned.
TEST(SettingsPolicyTest, ValuesAreReadWithTheirOwnType) {
  MemorySettingsStore store;
  // Terms stored as a string are not the memo the group reads; the user level counts as empty.
  store.AddString({"LYON", "MB", kTitle, "CGV"}, "texte");
  store.AddMemo({"LYON", "", kTitle, "CGV"}, "conditions");
  const EffectiveGroup read =
      ReadEffectiveGroup(store, PrintConfigurationGroup(kTitle), "LYON", "MB");
  EXPECT_EQ(Text(read.values, "CGV"), "conditions");
}

// Port 0 is the integer default, so the user level counts as empty and the agency's Host and Port
// are read. UseTLS has no row anywhere and reads -1. Once the user stores UseTLS 0, the user level
// is chosen; its Host has no row there and reads empty.
TEST(SettingsPolicyTest, ConnectionGroupIsEmptyAtItsDefaults) {
  MemorySettingsStore store;
  // A stored Port 0 and an empty Host at the user level are no connection of its own.
  store.AddInteger({"LYON", "MB", "Mail", "Port"}, 0);
  store.AddString({"LYON", "", "Mail", "Host"}, "smtp.lyon.fr");
  store.AddInteger({"LYON", "", "Mail", "Port"}, 587);
  EffectiveGroup read = ReadEffectiveGroup(store, SmtpConnectionGroup(), "LYON", "MB");
  EXPECT_EQ(Text(read.values, "Host"), "smtp.lyon.fr");
  EXPECT_EQ(std::get<std::int32_t>(read.values.at("Port")), 587);
  EXPECT_EQ(std::get<std::int32_t>(read.values.at("UseTLS")), -1);

  // UseTLS 0 is a choice: the user's group is not empty any more.
  store.AddInteger({"LYON", "MB", "Mail", "UseTLS"}, 0);
  read = ReadEffectiveGroup(store, SmtpConnectionGroup(), "LYON", "MB");
  EXPECT_EQ(Text(read.values, "Host"), "");
  EXPECT_EQ(std::get<std::int32_t>(read.values.at("UseTLS")), 0);
}

// With flags global 1 and agency 0, LYON/MB is locked because a zero agency flag does not lift a
// global lock. With global 0 and agency 1, LYON/MB is locked while PARIS/MB, under another agency,
// is not.
TEST(SettingsPolicyTest, LockTestOfEachLevel) {
  const struct {
    int globalLock, agencyLock;
    SettingsLevel level;
    bool locked;
  } cases[] =
      {
          {1, -1, {"", ""}, false},  // the global level is never locked
          {1, -1, {"LYON", ""}, true},
          {0, 1, {"LYON", ""}, false},  // an agency's own flag does not lock the agency
          {0, 1, {"LYON", "MB"}, true},
          {0, 1, {"PARIS", "MB"}, false},
          {1, 0, {"LYON", "MB"}, true},
          {-1, -1, {"LYON", "MB"}, false},
          {0, 1, {"", "MB"}, false},  // a user without agency answers to the global flag only
          {1, -1, {"", "MB"}, true},
      };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level.agence + "/" + c.level.utilisateur + " flags " +
                 std::to_string(c.globalLock) + "," + std::to_string(c.agencyLock));
    // The store holds only the flag rows, since locking does not depend on any value.
    MemorySettingsStore store = Store({}, c.globalLock, c.agencyLock);
    EXPECT_EQ(IsLevelLocked(store, c.level, kTitle, "BloquerConfig"), c.locked);
  }
}

// The locked field reports a flag above the level, while lockChecked reports the level's own flag.
// With agency flag 1 and no agency values, the agency window shows its own empty group. Without
// the flag, the same window shows "Global". The global window with its flag set is checked but not
// locked.
TEST(SettingsPolicyTest, WindowShowsWhatItsLevelCanEdit) {
  const std::vector<Stored> rows = {{"", "", "Global", ""}, {"LYON", "", "Agence", ""}};
  const struct {
    const char* name;
    std::vector<Stored> rows;
    int globalLock, agencyLock;
    SettingsLevel level;
    std::string orientation;
    bool locked, lockChecked;
    // The field defaults to true, so only the two cases with nothing stored at or above their
    // level pass false.
    bool shown = true;
  } cases[] = {
      {"user without rows shows the agency's, editable",
       rows,
       -1,
       -1,
       {"LYON", "MB"},
       "Agence",
       false,
       false},
      {"user of a locking agency", rows, 0, 1, {"LYON", "MB"}, "Agence", true, false},
      {"agency under a global lock", rows, 1, 0, {"LYON", ""}, "Global", true, false},
      {"agency with its own lock", rows, 0, 1, {"LYON", ""}, "Agence", false, true},
      {"agency locking with no values keeps its own empty group",
       {rows[0]},
       0,
       1,
       {"LYON", ""},
       "",
       false,
       true},
      {"agency without rows shows the global ones",
       {rows[0]},
       -1,
       -1,
       {"LYON", ""},
       "Global",
       false,
       false},
      {"global level without rows shows nothing", {}, -1, -1, {"", ""}, "", false, false, false},
      {"user with nothing anywhere shows nothing",
       {},
       -1,
       -1,
       {"LYON", "MB"},
       "",
       false,
       false,
       false},
      {"global level with its lock", rows, 1, -1, {"", ""}, "Global", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySettingsStore store = Store(c.rows, c.globalLock, c.agencyLock);
    const GroupDisplay shown = DisplayGroup(store, PrintConfigurationGroup(kTitle), c.level);
    EXPECT_EQ(Text(shown.values, "Orientation"), c.orientation);
    EXPECT_EQ(shown.locked, c.locked);
    EXPECT_EQ(shown.lockChecked, c.lockChecked);
    EXPECT_EQ(shown.shown, c.shown);
  }
}

TEST(SettingsPolicyTest, SavingWritesAtTheWindowsLevel) {
  const SettingsGroup group = PrintConfigurationGroup(kTitle);
  {
    SCOPED_TRACE("inherited values are copied to the user level, without a flag");
    // The store holds two agency rows, Orientation and QCM, and the user level has none, so the
    // window displays the agency values and saving copies them to LYON/MB.
    MemorySettingsStore store = Store({{"LYON", "", "Agence", "qcm"}});
    const SettingsLevel user{"LYON", "MB"};
    SaveGroup(store, group, user, DisplayGroup(store, group, user));
    EXPECT_EQ(store.GetString({"LYON", "MB", kTitle, "Orientation"}, "?"), "Agence");
    EXPECT_EQ(store.GetString({"LYON", "MB", kTitle, "QCM"}, "?"), "qcm");
    EXPECT_FALSE(store.SettingExists({"LYON", "MB", kTitle, "BloquerConfig"}, kValeurTypeEntier));
    // Every key of the group is written, the memo as a memo.
    EXPECT_TRUE(store.SettingExists({"LYON", "MB", kTitle, "CGV"}, kValeurTypeMemo));
    // The two agency rows plus eight written at the user level, one per key of the group, with no
    // BloquerConfig among them.
    EXPECT_EQ(store.Rows().size(), 2u + 8u);
  }
  {
    SCOPED_TRACE("an agency writes its flag");
    // With an empty store, the fallback of 0 below makes the check fail unless saving wrote a
    // BloquerConfig row of 1.
    MemorySettingsStore store;
    GroupDisplay shown = DisplayGroup(store, group, {"LYON", ""});
    shown.values["Orientation"] = std::string("Paysage");
    shown.lockChecked = true;
    SaveGroup(store, group, {"LYON", ""}, shown);
    EXPECT_EQ(store.GetInteger({"LYON", "", kTitle, "BloquerConfig"}, 0), 1);
    EXPECT_EQ(store.GetString({"LYON", "", kTitle, "Orientation"}, ""), "Paysage");
  }
  {
    SCOPED_TRACE("a locked group writes nothing");
    // The global flag 1 locks LYON/MB, so saving from that user's window must leave the row count
    // unchanged.
    MemorySettingsStore store = Store({{"", "", "Global", ""}}, 1);
    const std::size_t before = store.Rows().size();
    SaveGroup(store, group, {"LYON", "MB"}, DisplayGroup(store, group, {"LYON", "MB"}));
    EXPECT_EQ(store.Rows().size(), before);
  }
}

// Deletions match on agency only. A LYON lock takes LYON/MB but keeps LYON's own row and every
// PARIS row. The global print lock takes both empty-agency rows, the global one included. The
// global SMTP lock takes only the user rows of SOLO. The Autre section is never touched.
TEST(SettingsPolicyTest, LockingRemovesTheRowsTheLockMakesUnused) {
  // One row per place a setting can be: keys of each group at every level, and a key of the
  // Mail section outside the two SMTP groups.
  const std::vector<SettingsLevel> levels = {{"", ""},       {"", "SOLO"},  {"LYON", ""},
                                             {"LYON", "MB"}, {"PARIS", ""}, {"PARIS", "JD"}};
  const auto fill = [&levels] {
    MemorySettingsStore store;
    for (const SettingsLevel& l : levels) {
      store.AddString(l.Key(kTitle, "Orientation"), "o");
      store.AddString(l.Key("Autre", "Orientation"), "o");
      store.AddString(l.Key("Mail", "Host"), "h");
      store.AddString(l.Key("Mail", "Login"), "l");
    }
    return store;
  };
  // What remains, as "agence/utilisateur section cle" of the rows that went.
  const struct {
    const char* name;
    SettingsDeletion rows;
    std::vector<std::string> gone;
  } cases[] = {
      {"print configuration at an agency",
       LockDeletion(PrintConfigurationGroup(kTitle), "LYON"),
       {"LYON/MB Devis Orientation"}},
      {"print configuration at the global level",
       LockDeletion(PrintConfigurationGroup(kTitle), ""),
       {"/ Devis Orientation", "/SOLO Devis Orientation"}},
      {"connection at an agency",
       LockDeletion(SmtpConnectionGroup(), "LYON"),
       {"LYON/MB Mail Host"}},
      {"identification at the global level",
       LockDeletion(SmtpIdentificationGroup(), ""),
       {"/ Mail Login", "/SOLO Mail Login"}},
      {"whole SMTP configuration at the global level",
       SmtpLockDeletion(""),
       {"/SOLO Mail Host", "/SOLO Mail Login"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySettingsStore store = fill();
    const auto before = store.Rows();
    // The count returned must equal the number of rows that disappeared, and the store must be
    // left closed afterwards.
    EXPECT_EQ(DeleteForLock(store, "Estampo.abs", c.rows), static_cast<int>(c.gone.size()));
    EXPECT_FALSE(store.IsOpen());
    std::vector<std::string> gone;
    for (const SettingRow& row : before) {
      // The fill adds each key once, with one type, so matching on the key alone tells whether
      // that row survived.
      const bool kept = std::any_of(store.Rows().begin(), store.Rows().end(), [&](const auto& r) {
        return r.key.agence == row.key.agence && r.key.utilisateur == row.key.utilisateur &&
               r.key.section == row.key.section && r.key.cle == row.key.cle;
      });
      if (!kept) {
        gone.push_back(row.key.agence + "/" + row.key.utilisateur + " " + row.key.section + " " +
                       row.key.cle);
      }
    }
    // The loop walks the rows in fill order, level by level and then section by section, so each
    // expected list follows that order; for example, "/ Devis Orientation" comes before "/SOLO
    // Devis Orientation".
    EXPECT_EQ(gone, c.gone);
  }
}

// "\r\n" is a single break and becomes one "%", so "\n\r\n" gives "%%", and a text without breaks
// is stored unchanged.
TEST(SettingsPolicyTest, LineBreaksAreStoredAsPercent) {
  const struct {
    const char* shown;
    const char* stored;
  } cases[] = {
      {"un\r\ndeux\rtrois\nquatre", "un%deux%trois%quatre"},  // every kind of break is one "%"
      {"\n\r\n", "%%"},
      {"sans saut", "sans saut"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(StoredLineBreaks(c.shown), c.stored);
  }
  // A stored "%" is a line break, the typed one included.
  EXPECT_EQ(ShownLineBreaks("50% d'acompte%%fin"), "50\n d'acompte\n\nfin");
}

}  // namespace
}  // namespace estampo::testing
