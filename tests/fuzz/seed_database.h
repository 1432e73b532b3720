// A small database for fuzzing what reads database files: 512-byte pages, four connections, and
// two tables made with the SQL components as the program makes its files: one with an index,
// short and chained memos and a few dozen rows, one empty. Plain without a password, encrypted
// (the components' default cipher) with one.
#pragma once

#include <string>

#include "engine/sql/database_component.h"
#include "engine/sql/query_component.h"
#include "engine/sql/statement_executor.h"

namespace estampo::fuzz {

inline constexpr int kSeedPageSize = 512;
inline constexpr const char* kSeedPassword = "fuzz";

inline void WriteSeedDatabase(const std::string& path, const std::string& password) {
  InstallStatementExecutor();
  TABSDatabase database;
  database.SetDatabaseName("seed");
  database.SetDatabaseFileName(path);
  database.SetPassword(password);
  database.PageSize = kSeedPageSize;
  database.MaxConnections = 4;
  database.CreateDatabase();
  database.Open();
  std::string script =
      "CREATE TABLE t (id AUTOINC, name VARCHAR(20), qty INTEGER, note MEMO);\n"
      "CREATE INDEX t_name ON t (name);\n"
      "CREATE TABLE e (k VARCHAR(8), d DATE);\n";
  for (int i = 1; i <= 30; ++i) {
    const std::string note =
        i % 10 == 0 ? std::string(700, static_cast<char>('a' + i % 26)) : "n" + std::to_string(i);
    script += "INSERT INTO t (name, qty, note) VALUES ('name" + std::to_string(i % 7) + "', " +
              std::to_string(i * 3) + ", '" + note + "');\n";
  }
  script += "DELETE FROM t WHERE qty = 12;\n";
  TABSQuery query;
  query.DatabaseName = "seed";
  query.SetSQL({script});
  query.ExecSQL();
  database.Close();
}

}  // namespace estampo::fuzz
