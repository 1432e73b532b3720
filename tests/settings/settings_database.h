// A settings database file in a temporary folder, made as the installation delivers it: encrypted
// with the settings password and holding an empty Parametres table.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/sql/database_component.h"
#include "engine/sql/query_component.h"
#include "engine/sql/statement_executor.h"
#include "settings/data_module_abs.h"

namespace estampo::testing {

// Each row keeps its value in the column named by its ValeurType: ValeurEntier for integers,
// ValeurMemo for memos, and ValeurChaine otherwise, so only one of the three value columns is
// meaningful per row.
inline constexpr const char* kCreateParametres =
    "CREATE TABLE Parametres (Agence VARCHAR(20), Utilisateur VARCHAR(20), Section VARCHAR(60), "
    "Cle VARCHAR(30), ValeurType VARCHAR(10), ValeurChaine VARCHAR(255), ValeurEntier INTEGER, "
    "ValeurMemo MEMO)";

inline void CreateSettingsDatabase(const std::filesystem::path& file) {
  InstallStatementExecutor();
  TABSDatabase database;
  // The query reaches this database through the name "Creation", which must match the DatabaseName
  // set on the query below.
  database.SetDatabaseName("Creation");
  database.SetDatabaseFileName(file.string());
  database.SetPassword(kSettingsPassword);
  // The file must be created and then opened before the table statement can run on it.
  database.CreateDatabase();
  database.Open();
  TABSQuery query;
  query.DatabaseName = "Creation";
  query.SetSQL({kCreateParametres});
  query.ExecSQL();
  // The query is closed before the database, and both are closed before returning, so the test can
  // then open the file through the data module.
  query.Close();
  database.Close();
}

// Gives one folder per test, named from the prefix, suite and test, such as
// "synchro_SynchronisationTest_ALogoThatCannotBeCopiedKeepsItsPath" under the gtest temporary
// folder.
inline std::filesystem::path TestFolder(const std::string& prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                    (prefix + "_" + info->test_suite_name() + "_" + info->name());
  // Leftovers of an earlier run are removed, so every test starts from an empty folder.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace estampo::testing
