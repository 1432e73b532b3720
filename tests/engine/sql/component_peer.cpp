// A second process for the two-process component tests: opens FILE multi-user through a database
// component and, COUNT times, inserts the row (NAME, i) into `rows` and adds 1 to the single row
// of `counter`, each through a query's ExecSQL. Once its database is open it creates
// FILE.ready.NAME and waits for FILE.go, so that the test starts every peer at the same moment.
// Usage: component_peer FILE NAME COUNT
//
// With --hold it holds a lock of table `many` instead, as another user would: "read" the shared
// lock a statement reading the table holds, "write" the write lock a statement changing it (or a
// commit) holds, "edit" the locks of an edit in progress on the row whose k is 3. It creates
// FILE.ready.hold once it holds the lock and lets go when FILE.release appears. Usage:
// component_peer FILE --hold read|write|edit
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/sql/database_component.h"
#include "engine/sql/local_cursor.h"
#include "engine/sql/query_component.h"
#include "engine/sql/statement_executor.h"
#include "engine/sql/table_component.h"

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

void WaitFor(const std::string& path) {
  while (!std::filesystem::exists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void Hold(const std::string& file, estampo::TABSDatabase& database, const std::string& kind) {
  if (kind == "read" || kind == "write") {
    const estampo::TABSLockType type = kind == "read" ? estampo::ltS : estampo::ltRW;
    estampo::TABSLocalCursor many(database, "many", false, true);
    if (!many.DiskTable()->LockTable(database.SessionID(), type, 1, 0))
      throw std::runtime_error("no " + kind + " lock");
    std::ofstream(file + ".ready.hold") << "";
    WaitFor(file + ".release");
    many.DiskTable()->UnlockTable(database.SessionID(), type);
    return;
  }
  estampo::TABSTable many;
  many.DatabaseName = "shared";
  many.TableName = "many";
  many.Open();
  many.SetFilter("k = 3");
  many.SetFiltered(true);
  many.Edit();
  std::ofstream(file + ".ready.hold") << "";
  WaitFor(file + ".release");
  many.Cancel();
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
    if (name == "--hold") {
      Hold(file, database, argv[3]);
      return 0;
    }
    std::ofstream(file + ".ready." + name) << "";
    WaitFor(file + ".go");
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
