// A database file with the settings table in a fresh folder, a database component named
// "Parametres" on it, and helpers to fill and read the table through a table component. On
// tear-down the file must pass the database tool's check.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/database.h"
#include "engine/sql/database_component.h"
#include "engine/sql/engine_error.h"
#include "engine/sql/query_component.h"
#include "engine/sql/table_component.h"
#include "engine/storage/temp_dir.h"

namespace estampo::testing {

// The message of whatever the action raises, or "" when it raises nothing.
inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

inline int NativeErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EABSException& e) {
    return e.NativeError();
  }
  return 0;
}

struct SettingRow {
  std::string agence;
  std::string cle;
  std::int32_t entier;
};

class ComponentTest : public ::testing::Test {
 protected:
  static constexpr const char* kPassword = "#Pomegranat53";

  void SetUp() override {
    file_ = dir_.File("Estampo.abs");
    TABSDatabase creator;
    creator.SetDatabaseFileName(file_);
    creator.SetPassword(kPassword);
    creator.CreateDatabase();
    database_ = std::make_unique<TABSDatabase>();
    database_->SetDatabaseName("Parametres");
    database_->SetDatabaseFileName(file_);
    database_->SetPassword(kPassword);
    database_->Open();
    TABSTable table;
    table.DatabaseName = "Parametres";
    table.TableName = "Parametres";
    table.CreateTable({MakeFieldDef("Agence", aftString, 20),
                       MakeFieldDef("Utilisateur", aftString, 20),
                       MakeFieldDef("Cle", aftString, 50), MakeFieldDef("ValeurEntier", aftInteger),
                       MakeFieldDef("ValeurMemo", aftMemo)});
  }

  void TearDown() override {
    database_.reset();
    EXPECT_EQ(CheckDatabaseFile(file_, kPassword), std::vector<std::string>{});
  }

  std::unique_ptr<TABSTable> OpenTable() {
    auto table = std::make_unique<TABSTable>();
    table->DatabaseName = "Parametres";
    table->TableName = "Parametres";
    table->Open();
    return table;
  }

  void Add(TABSTable& table, const SettingRow& row) {
    table.Append();
    table.FieldByName("Agence").SetAsString(row.agence);
    table.FieldByName("Cle").SetAsString(row.cle);
    table.FieldByName("ValeurEntier").SetAsInteger(row.entier);
    table.Post();
  }

  // Runs a statement through a query on the named database component; answers its row count.
  static std::int64_t Run(const std::string& sql, const std::string& database = "Parametres") {
    TABSQuery query;
    query.DatabaseName = database;
    query.SetSQL({sql});
    query.ExecSQL();
    return query.RowsAffected();
  }

  // The keys of the rows a full forward read returns.
  static std::vector<std::string> Keys(TABSTable& table) {
    std::vector<std::string> keys;
    for (table.First(); !table.Eof(); table.Next())
      keys.push_back(table.FieldByName("Cle").AsString());
    return keys;
  }

  // Every row a full forward read of `data` returns, each value as text and NULL as "NULL".
  static std::vector<std::vector<std::string>> AllRows(TABSDataSet& data) {
    std::vector<std::vector<std::string>> rows;
    for (data.First(); !data.Eof(); data.Next()) {
      std::vector<std::string> row;
      for (int i = 0; i < data.FieldCount(); ++i)
        row.push_back(data.Fields(i).IsNull() ? "NULL" : data.Fields(i).AsString());
      rows.push_back(row);
    }
    return rows;
  }

  TempDir dir_;
  std::string file_;
  std::unique_ptr<TABSDatabase> database_;
};

}  // namespace estampo::testing
