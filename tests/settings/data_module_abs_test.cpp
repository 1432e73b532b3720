// The settings data module on a real, encrypted settings file: the three levels, the getters'
// defaults, the setters' insert-then-update, the CGV conversion, reconnection and deletions.
#include "settings/data_module_abs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings_group.h"
#include "settings/settings_lock.h"
#include "settings_database.h"

namespace estampo::testing {
namespace {

class DataModuleAbsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (TestFolder("settings") / "Estampo.abs").string();
    CreateSettingsDatabase(path_);
    ASSERT_TRUE(module_.OpenSettings(path_));
  }
  void TearDown() override { module_.CloseSettings(); }

  // Runs a statement of our own and answers its first column of every row, as text.
  std::vector<std::string> Column(const std::string& sql) {
    auto query = module_.NewSettingsQuery();
    query->SetSQL({sql});
    query->Open();
    std::vector<std::string> values;
    for (query->First(); !query->Eof(); query->Next())
      values.push_back(query->Fields(0).IsNull() ? "<null>" : query->Fields(0).AsString());
    query->Close();
    return values;
  }
  std::size_t RowCount() { return Column("SELECT Cle FROM Parametres").size(); }

  std::string path_;
  TDataModuleAbs module_;
};

struct Level {
  const char* agence;
  const char* utilisateur;
};
const std::vector<Level> kLevels = {{"", ""}, {"LYON", ""}, {"LYON", "MB"}, {"", "SOLO"}};

TEST_F(DataModuleAbsTest, EachLevelKeepsItsOwnValuesWithEmptyCodesStoredAsNull) {
  for (std::size_t i = 0; i < kLevels.size(); ++i) {
    const SettingKey logo{kLevels[i].agence, kLevels[i].utilisateur, "Devis", "Logo"};
    const SettingKey lock{kLevels[i].agence, kLevels[i].utilisateur, "Devis", "BloquerConfig"};
    const SettingKey cgv{kLevels[i].agence, kLevels[i].utilisateur, "Devis", "CGV"};
    EXPECT_TRUE(module_.SetString(logo, "logo" + std::to_string(i) + ".png"));
    EXPECT_TRUE(module_.SetInteger(lock, static_cast<std::int32_t>(i) - 1));
    EXPECT_TRUE(module_.SetMemo(cgv, "Conditions%niveau " + std::to_string(i)));
  }
  ASSERT_TRUE(module_.CloseSettings());
  TDataModuleAbs& reader = module_;
  reader.OpenSettings(path_);
  for (std::size_t i = 0; i < kLevels.size(); ++i) {
    const std::string a = kLevels[i].agence, u = kLevels[i].utilisateur;
    EXPECT_EQ(reader.GetString({a, u, "Devis", "Logo"}, "-"), "logo" + std::to_string(i) + ".png");
    EXPECT_EQ(reader.GetInteger({a, u, "Devis", "BloquerConfig"}, 99), static_cast<int>(i) - 1);
    EXPECT_EQ(reader.GetMemo({a, u, "Devis", "CGV"}, "-"),
              "Conditions%niveau " + std::to_string(i));
  }
  reader.CloseSettings();
  EXPECT_EQ(RowCount(), 3 * kLevels.size());
  // Empty codes are NULL in the file, not empty texts: 3 keys at the global level and 3 for the
  // user without agency have no Agence; the global and agency levels have no Utilisateur.
  EXPECT_EQ(Column("SELECT Cle FROM Parametres WHERE Agence IS NULL").size(), 6u);
  EXPECT_EQ(Column("SELECT Cle FROM Parametres WHERE Utilisateur IS NULL").size(), 6u);
  EXPECT_EQ(Column("SELECT ValeurType FROM Parametres WHERE Agence = 'LYON' AND Utilisateur = "
                   "'MB' AND Cle = 'BloquerConfig'"),
            std::vector<std::string>{"ENTIER"});
}

TEST_F(DataModuleAbsTest, GettersFallBackUnlessExactlyOneNonEmptyRowOfTheType) {
  const SettingKey key{"LYON", "", "Mail", "Host"};
  module_.InsertSetting({"", "", "Mail", "Twice"}, kValeurTypeString, "one");
  module_.InsertSetting({"", "", "Mail", "Twice"}, kValeurTypeString, "two");
  module_.InsertSetting({"", "", "Mail", "Empty"}, kValeurTypeString, "");
  module_.InsertSetting({"", "", "Mail", "Text"}, kValeurTypeString, "25");
  module_.InsertSetting({"", "", "Mail", "Memo"}, kValeurTypeMemo, "");
  module_.InsertSetting({"", "", "Mail", "Zero"}, kValeurTypeEntier, "", 0);
  struct Case {
    SettingKey key;
    std::string stringRead, memoRead;
    int integerRead;
  };
  const std::vector<Case> cases = {
      {key, "dflt", "dflt", 7},                        // never written
      {{"", "", "Mail", "Twice"}, "dflt", "dflt", 7},  // two rows count as none
      {{"", "", "Mail", "Empty"}, "dflt", "dflt", 7},  // empty text never overrides
      {{"", "", "Mail", "Text"}, "25", "dflt", 7},     // the type is part of the match
      {{"", "", "Mail", "Memo"}, "dflt", "dflt", 7},   // empty memo
      {{"", "", "Mail", "Zero"}, "dflt", "dflt", 0},   // a stored 0 is a value
      {{"", "", "mail", "text"}, "dflt", "dflt", 7},   // the key's letter case counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(module_.GetString(c.key, "dflt"), c.stringRead) << c.key.cle;
    EXPECT_EQ(module_.GetMemo(c.key, "dflt"), c.memoRead) << c.key.cle;
    EXPECT_EQ(module_.GetInteger(c.key, 7), c.integerRead) << c.key.cle;
  }
  EXPECT_FALSE(module_.SettingExists({"", "", "Mail", "Twice"}, kValeurTypeString));
  EXPECT_TRUE(module_.SettingExists({"", "", "Mail", "Text"}, kValeurTypeString));
}

TEST_F(DataModuleAbsTest, AnEntierRowWithoutValueReadsZero) {
  auto query = module_.NewSettingsQuery();
  query->SetSQL({"INSERT INTO Parametres (Cle, ValeurType) VALUES ('Port', 'ENTIER')"});
  query->ExecSQL();
  EXPECT_EQ(module_.GetInteger({"", "", "", "Port"}, -1), 0);
}

TEST_F(DataModuleAbsTest, SettersInsertOnceThenUpdateTheSameRow) {
  const SettingKey key{"LYON", "MB", "Mail", "Password"};
  const std::vector<std::string> values = {"p'as;s\"1", "x', ''); DROP TABLE Parametres; --",
                                           "fin"};
  for (const std::string& value : values) {
    EXPECT_TRUE(module_.SetString(key, value));
    EXPECT_EQ(module_.GetString(key, ""), value);
    EXPECT_EQ(RowCount(), 1u);
  }
  // The type is part of the existence test, not of the update: an ENTIER set beside the STRING
  // row inserts a second row, and the next string set turns both rows into STRING rows, reports
  // two rows changed, and leaves the key unreadable (two rows).
  EXPECT_TRUE(module_.SetInteger(key, 3));
  EXPECT_EQ(RowCount(), 2u);
  EXPECT_FALSE(module_.SetString(key, "both"));
  EXPECT_EQ(Column("SELECT ValeurType FROM Parametres"),
            (std::vector<std::string>{"STRING", "STRING"}));
  EXPECT_EQ(module_.GetString(key, "dflt"), "dflt");
}

TEST_F(DataModuleAbsTest, EveryOpenTurnsStringCgvRowsIntoMemoRows) {
  const std::vector<SettingKey> keys = {{"", "", "Devis", "CGV"}, {"LYON", "MB", "Facture", "CGV"}};
  for (const SettingKey& key : keys)
    module_.InsertSetting(key, kValeurTypeString, "Paiement à 30 jours%Sans escompte");
  module_.InsertSetting({"", "", "Devis", "QCM"}, kValeurTypeString, "reste en STRING");
  module_.OpenSettings(path_);  // same path: still connected, converted all the same
  for (const SettingKey& key : keys) {
    EXPECT_EQ(module_.GetMemo(key, "dflt"), "Paiement à 30 jours%Sans escompte");
    EXPECT_EQ(module_.GetString(key, "dflt"), "dflt");
  }
  EXPECT_EQ(module_.GetString({"", "", "Devis", "QCM"}, "dflt"), "reste en STRING");
  EXPECT_EQ(Column("SELECT ValeurChaine FROM Parametres WHERE Cle = 'CGV'"),
            (std::vector<std::string>{"<null>", "<null>"}));
}

TEST_F(DataModuleAbsTest, OperationsAfterACloseReconnectWithTheLastPath) {
  EXPECT_TRUE(module_.CloseSettings());
  EXPECT_TRUE(module_.CloseSettings());  // closing a closed database does nothing
  EXPECT_FALSE(module_.Connected());
  EXPECT_TRUE(module_.SetString({"", "", "Impression", "DerniereImprimante"}, "Bureau"));
  EXPECT_TRUE(module_.Connected());
  module_.CloseSettings();
  EXPECT_EQ(module_.GetString({"", "", "Impression", "DerniereImprimante"}, ""), "Bureau");
  EXPECT_TRUE(module_.Connected());
}

TEST_F(DataModuleAbsTest, OpeningAnotherPathSwitchesFiles) {
  const std::string other = (std::filesystem::path(path_).parent_path() / "Autre.abs").string();
  CreateSettingsDatabase(other);
  module_.SetString({"", "", "Devis", "Logo"}, "premier.png");
  ASSERT_TRUE(module_.OpenSettings(other));
  EXPECT_EQ(module_.Parametres.DatabaseFileName(), other);
  EXPECT_EQ(module_.GetString({"", "", "Devis", "Logo"}, "dflt"), "dflt");
  module_.OpenSettings(path_);
  EXPECT_EQ(module_.GetString({"", "", "Devis", "Logo"}, "dflt"), "premier.png");
}

TEST_F(DataModuleAbsTest, UnreadableFilesRaiseTheEnginesError) {
  module_.CloseSettings();
  EXPECT_THROW(module_.OpenSettings(path_ + ".absent"), std::exception);
  const std::string plain = (std::filesystem::path(path_).parent_path() / "Clair.abs").string();
  {
    TABSDatabase database;
    database.SetDatabaseName("Clair");
    database.SetDatabaseFileName(plain);
    database.SetPassword("autre");
    database.CreateDatabase();
  }
  module_.Parametres.SilentMode = true;
  EXPECT_THROW(module_.OpenSettings(plain), std::exception);
  EXPECT_FALSE(module_.Connected());
}

TEST_F(DataModuleAbsTest, LockDeletionsRemoveTheRowsTheLockMakesUnused) {
  const std::vector<Level> levels = {
      {"", ""}, {"", "SOLO"}, {"LYON", ""}, {"LYON", "MB"}, {"NICE", "ZZ"}};
  auto fill = [&] {
    for (const Level& l : levels) {
      for (const char* cle : {"Host", "Login"})
        module_.SetString({l.agence, l.utilisateur, "Mail", cle}, "v");
      module_.SetString({l.agence, l.utilisateur, "Devis", "Logo"}, "v");
    }
  };
  struct Case {
    SettingsDeletion rows;
    std::vector<std::string> gone;  // "agence/utilisateur/section/cle"
  };
  const std::vector<Case> cases = {
      {LockDeletion(SmtpConnectionGroup(), "LYON"), {"LYON/MB/Mail/Host"}},
      {LockDeletion(SmtpConnectionGroup(), ""), {"//Mail/Host", "/SOLO/Mail/Host"}},
      {LockDeletion(PrintConfigurationGroup("Devis"), "LYON"), {"LYON/MB/Devis/Logo"}},
      {SmtpLockDeletion(""), {"/SOLO/Mail/Host", "/SOLO/Mail/Login"}},
  };
  for (const Case& c : cases) {
    auto clear = module_.NewSettingsQuery();
    clear->SetSQL({"DELETE FROM Parametres"});
    clear->ExecSQL();
    fill();
    const std::size_t before = RowCount();
    EXPECT_EQ(module_.DeleteSettings(c.rows), static_cast<int>(c.gone.size()));
    EXPECT_EQ(RowCount(), before - c.gone.size());
    for (const std::string& row : c.gone) {
      const auto a = row.find('/'), u = row.find('/', a + 1), s = row.find('/', u + 1);
      const SettingKey key{row.substr(0, a), row.substr(a + 1, u - a - 1),
                           row.substr(u + 1, s - u - 1), row.substr(s + 1)};
      EXPECT_FALSE(module_.SettingExists(key, kValeurTypeString)) << row;
    }
  }
}

// Runs settings_writer on the file: it sets the keys K0 ... K<count-1> of "Course" to `name`.
void RunWriter(const std::string& path, const std::string& name, int count) {
  std::ofstream(path + ".go") << "";  // no need to wait for another writer
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(SETTINGS_WRITER, SETTINGS_WRITER, path.c_str(), name.c_str(),
          std::to_string(count).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A closed database keeps its pages for the next open in this process: a cycle must still read
// what another process wrote since the last one, also where the file's timestamp cannot tell.
TEST_F(DataModuleAbsTest, ACycleReadsWhatAnotherProcessWroteSinceTheLastOne) {
  const SettingKey key{"", "", "Course", "K0"};
  ASSERT_TRUE(module_.SetString(key, "avant"));
  EXPECT_EQ(module_.GetString(key, ""), "avant");
  for (const bool keepTimestamp : {false, true}) {
    const std::string written = keepTimestamp ? "apres" : "entre";
    module_.CloseSettings();
    const std::filesystem::file_time_type closed = std::filesystem::last_write_time(path_);
    RunWriter(path_, written, 1);
    if (keepTimestamp) std::filesystem::last_write_time(path_, closed);
    ASSERT_TRUE(module_.OpenSettings(path_));
    EXPECT_EQ(module_.GetString(key, ""), written);
    EXPECT_EQ(RowCount(), 1u) << "the writer updated the row";
  }
}

// Two processes set the same new keys at the same moment: each key must end with one row.
TEST_F(DataModuleAbsTest, TwoProcessesSettingTheSameNewKeysLeaveOneRowEach) {
  module_.CloseSettings();
  constexpr int kKeys = 100;
  std::vector<pid_t> writers;
  for (const char* name : {"premier", "second"}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(SETTINGS_WRITER, SETTINGS_WRITER, path_.c_str(), name, std::to_string(kKeys).c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    writers.push_back(pid);
  }
  const auto ready = [&] {
    return std::filesystem::exists(path_ + ".ready.premier") &&
           std::filesystem::exists(path_ + ".ready.second");
  };
  while (!ready()) std::this_thread::yield();
  std::ofstream(path_ + ".go") << "";
  for (const pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  module_.OpenSettings(path_);
  EXPECT_EQ(RowCount(), static_cast<std::size_t>(kKeys));
  for (int i = 0; i < kKeys; ++i) {
    const std::string value = module_.GetString({"", "", "Course", "K" + std::to_string(i)}, "");
    EXPECT_TRUE(value == "premier" || value == "second") << i << ": " << value;
  }
}

}  // namespace
}  // namespace estampo::testing
