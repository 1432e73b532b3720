// A second process for the two-process component tests: opens FILE multi-user through a database
// component and, COUNT times, inserts the row (NAME, i) into `rows` and adds 1 to the single row
// of `counter`, each through a query's ExecSQL. Once its database is open it creates
// FILE.ready.NAME and waits for FILE.go, so that the test starts every peer at the same moment.
// Usage: component_peer FILE NAME COUNT
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "engine/sql/database_component.h"
#include "engine/sql/query_component.h"
#include "engine/sql/statement_executor.h"

namespace {

void Exec(const std::string& sql, const std::string& owner, int i) {
  estampo::TABSQuery query;
  query.DatabaseName = "shared";
  query.SetSQL({sql});
  if (!owner.empty()) {
    query.ParamByName("owner").SetAsString(owner);
    query.ParamByName("i").SetAsInteger(i);
  }
  query.ExecSQL();
  if (query.RowsAffected() != 1) throw std::runtime_error(sql + ": no row changed");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  try {
    estampo::InstallStatementExecutor();
    const std::string file = argv[1];
    const std::string name = argv[2];
    estampo::TABSDatabase database;
    database.SetDatabaseName("shared");
    database.SetDatabaseFileName(file);
    database.MultiUser = true;
    database.Open();
    std::ofstream(file + ".ready." + name) << "";
    while (!std::filesystem::exists(file + ".go")) std::this_thread::yield();
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
      Exec("INSERT INTO rows VALUES (:owner, :i)", name, i);
      Exec("UPDATE counter SET n = n + 1", "", 0);
    }
    database.Close();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
