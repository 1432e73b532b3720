// SQL statements beside SQLite in one run, both on real files in a temporary folder (no
// encryption): the settings store's cycle on a settings table of 10,000 rows (open, the
// five-parameter SELECT of GetString, close; and open, SELECT + UPDATE of SetString, close), that
// SELECT prepared and run again and again on an open connection, an indexed point SELECT, a
// three-table join of 10,000 x 1,000 x 100 rows and a GROUP BY over 100,000 rows. The summary
// prints each pair and the ratio ours / SQLite (aim: parity on the settings cycle, within 1.5x on
// the others).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sql/database_component.h"
#include "engine/sql/query_component.h"
#include "engine/sql/statement_executor.h"

namespace estampo {
namespace {

constexpr int kSettings = 10000;
constexpr int kItems = 100000;

std::filesystem::path BenchDir() {
  static const std::filesystem::path dir = [] {
    auto path = std::filesystem::temp_directory_path() /
                ("estampo_statements_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return dir;
}

// The settings rows: 100 sections of 100 keys, global level (Agence and Utilisateur empty).
std::string SectionOf(int i) { return "Section" + std::to_string(i / 100); }
std::string KeyOf(int i) { return "Cle" + std::to_string(i % 100); }

// The schema both engines load; ours declares its indexes in CREATE TABLE.
std::vector<std::string> LoadScript(bool ours) {
  const std::string settingsIndex = ours ? ", INDEX IxCle (Cle))" : ")";
  const std::string itemsIndex = ours ? ", UNIQUE INDEX IxId (Id))" : ")";
  std::vector<std::string> script = {
      "CREATE TABLE Parametres (Agence VARCHAR(20), Utilisateur VARCHAR(20), Section "
      "VARCHAR(40), Cle VARCHAR(40), ValeurType VARCHAR(10), ValeurChaine VARCHAR(255), "
      "ValeurEntier INTEGER" +
          settingsIndex,
      "CREATE TABLE Items (Id INTEGER, Name VARCHAR(20), Grp INTEGER, Val INTEGER" + itemsIndex,
      "CREATE TABLE A (Id INTEGER, BId INTEGER)", "CREATE TABLE B (Id INTEGER, CId INTEGER)",
      "CREATE TABLE C (Id INTEGER, Name VARCHAR(20))"};
  if (!ours) {
    script.push_back("CREATE INDEX IxCle ON Parametres (Cle)");
    script.push_back("CREATE UNIQUE INDEX IxId ON Items (Id)");
  }
  return script;
}

struct Row {
  std::string table;
  std::vector<std::string> values;  // SQL literals
};

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (int i = 0; i < kSettings; ++i)
    rows.push_back({"Parametres",
                    {"NULL", "NULL", "'" + SectionOf(i) + "'", "'" + KeyOf(i) + "'", "'STRING'",
                     "'value" + std::to_string(i) + "'", "NULL"}});
  for (int i = 0; i < kItems; ++i)
    rows.push_back({"Items",
                    {std::to_string(i), "'Name" + std::to_string(i) + "'", std::to_string(i % 100),
                     std::to_string(i % 997)}});
  for (int i = 0; i < 10000; ++i)
    rows.push_back({"A", {std::to_string(i), std::to_string(i % 1000)}});
  for (int i = 0; i < 1000; ++i)
    rows.push_back({"B", {std::to_string(i), std::to_string(i % 100)}});
  for (int i = 0; i < 100; ++i)
    rows.push_back({"C", {std::to_string(i), "'C" + std::to_string(i) + "'"}});
  return rows;
}

std::string InsertOf(const Row& row) {
  std::string sql = "INSERT INTO " + row.table + " VALUES (";
  for (std::size_t i = 0; i < row.values.size(); ++i) sql += (i ? ", " : "") + row.values[i];
  return sql + ")";
}

const char* kGetString =
    "SELECT ValeurChaine FROM Parametres WHERE Agence IS NULL AND Utilisateur IS NULL AND "
    "Section = ? AND Cle = ? AND ValeurType = 'STRING'";
const char* kJoin = "SELECT A.Id, C.Name FROM A, B, C WHERE A.BId = B.Id AND B.CId = C.Id";
const char* kGroup = "SELECT Grp, COUNT(*), SUM(Val) FROM Items GROUP BY Grp";

// ---- SQLite ----

void Check(int rc, sqlite3* db, int expected = SQLITE_OK) {
  if (rc != expected) throw std::runtime_error(sqlite3_errmsg(db));
}

std::string SqliteFile() {
  static const std::string file = [] {
    const std::string name = (BenchDir() / "bench.sqlite").string();
    sqlite3* db = nullptr;
    Check(sqlite3_open(name.c_str(), &db), db);
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    for (const std::string& sql : LoadScript(false))
      Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
    for (const Row& row : Rows())
      Check(sqlite3_exec(db, InsertOf(row).c_str(), nullptr, nullptr, nullptr), db);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    return name;
  }();
  return file;
}

int StepAll(sqlite3_stmt* statement) {
  int rows = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) ++rows;
  return rows;
}

// GetString's SELECT of setting i, prepared, bound, run and finalized.
void SelectSettingSqlite(sqlite3* db, int i, benchmark::State& state) {
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(db, kGetString, -1, &select, nullptr), db);
  const std::string section = SectionOf(i), key = KeyOf(i);
  sqlite3_bind_text(select, 1, section.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(select, 2, key.c_str(), -1, SQLITE_TRANSIENT);
  if (StepAll(select) != 1) state.SkipWithError("setting not found");
  sqlite3_finalize(select);
}

void BM_GetStringCycle_Sqlite(benchmark::State& state) {
  const std::string file = SqliteFile();
  int i = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    Check(sqlite3_open(file.c_str(), &db), db);
    SelectSettingSqlite(db, i, state);
    sqlite3_close(db);
    i = (i + 37) % kSettings;
  }
}

void BM_SetStringCycle_Sqlite(benchmark::State& state) {
  const std::string file = SqliteFile();
  int i = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    Check(sqlite3_open(file.c_str(), &db), db);
    SelectSettingSqlite(db, i, state);
    const std::string section = SectionOf(i), key = KeyOf(i);
    sqlite3_stmt* update = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "UPDATE Parametres SET ValeurType = 'STRING', ValeurChaine = ? WHERE "
                             "Agence IS NULL AND Utilisateur IS NULL AND Section = ? AND Cle = ?",
                             -1, &update, nullptr),
          db);
    sqlite3_bind_text(update, 1, "new", -1, SQLITE_STATIC);
    sqlite3_bind_text(update, 2, section.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(update, 3, key.c_str(), -1, SQLITE_TRANSIENT);
    Check(sqlite3_step(update), db, SQLITE_DONE);
    if (sqlite3_changes(db) != 1) state.SkipWithError("setting not updated");
    sqlite3_finalize(update);
    sqlite3_close(db);
    i = (i + 37) % kSettings;
  }
}

// GetString's SELECT prepared, bound, run and finalized on a connection that stays open: the
// whole prepare (parse, name resolution, planning) is paid on each run, as ours pays it.
void BM_GetStringSelect_Sqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(SqliteFile().c_str(), &db), db);
  int i = 0;
  for (auto _ : state) {
    SelectSettingSqlite(db, i, state);
    i = (i + 37) % kSettings;
  }
  sqlite3_close(db);
}

// A statement run on one open connection, prepared once.
void RunSqlite(benchmark::State& state, const char* sql, int expectedRows, bool bindId) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(SqliteFile().c_str(), &db), db);
  sqlite3_stmt* statement = nullptr;
  Check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db);
  int i = 0;
  for (auto _ : state) {
    if (bindId) sqlite3_bind_int(statement, 1, i);
    if (StepAll(statement) != expectedRows) state.SkipWithError("wrong row count");
    sqlite3_reset(statement);
    i = (i + 7919) % kItems;
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

void BM_PointSelect_Sqlite(benchmark::State& state) {
  RunSqlite(state, "SELECT Id, Name FROM Items WHERE Id = ?", 1, true);
}
void BM_Join3_Sqlite(benchmark::State& state) { RunSqlite(state, kJoin, 10000, false); }
void BM_GroupBy_Sqlite(benchmark::State& state) { RunSqlite(state, kGroup, 100, false); }

// ---- ours ----

std::string OurFile() {
  static const std::string file = [] {
    InstallStatementExecutor();
    const std::string name = (BenchDir() / "bench.abs").string();
    TABSDatabase database;
    database.SetDatabaseName("Load");
    database.SetDatabaseFileName(name);
    database.CreateDatabase();
    database.Open();
    TABSQuery query;
    query.DatabaseName = "Load";
    query.ParamCheck = false;
    for (const std::string& sql : LoadScript(true)) {
      query.SetSQL({sql});
      query.ExecSQL();
    }
    database.StartTransaction();
    for (const Row& row : Rows()) {
      query.SetSQL({InsertOf(row)});
      query.ExecSQL();
    }
    database.Commit();
    return name;
  }();
  return file;
}

// The settings store's own sequence: a database component opened multi-user for each cycle.
struct Connection {
  TABSDatabase database;
  explicit Connection(const std::string& file) {
    database.SetDatabaseName("Parametres");
    database.SetDatabaseFileName(file);
    database.MultiUser = true;
    database.Open();
  }
};

void SelectSetting(TABSQuery& query, int i) {
  query.DatabaseName = "Parametres";
  query.SetSQL({"SELECT ValeurChaine", " FROM Parametres", " WHERE `Agence` = :Agence ",
                " AND `Utilisateur` = :Utilisateur ", " AND `Section` = :Section ",
                " AND `Cle` = :Cle ", " AND `ValeurType` = :ValeurType "});
  query.ParamByName("Agence").SetAsString("");
  query.ParamByName("Utilisateur").SetAsString("");
  query.ParamByName("Section").SetAsString(SectionOf(i));
  query.ParamByName("Cle").SetAsString(KeyOf(i));
  query.ParamByName("ValeurType").SetAsString("STRING");
  query.ReadOnly = true;
  query.Open();
}

void BM_GetStringCycle_Ours(benchmark::State& state) {
  const std::string file = OurFile();
  int i = 0;
  for (auto _ : state) {
    Connection connection(file);
    TABSQuery query;
    SelectSetting(query, i);
    if (query.RecordCount() != 1) state.SkipWithError("setting not found");
    benchmark::DoNotOptimize(query.Fields(0).AsString());
    query.Close();
    i = (i + 37) % kSettings;
  }
}

void BM_SetStringCycle_Ours(benchmark::State& state) {
  const std::string file = OurFile();
  int i = 0;
  for (auto _ : state) {
    Connection connection(file);
    TABSQuery exists;
    SelectSetting(exists, i);
    if (exists.RecordCount() != 1) state.SkipWithError("setting not found");
    exists.Close();
    TABSQuery update;
    update.DatabaseName = "Parametres";
    update.SetSQL({"UPDATE Parametres set ", " `ValeurType` = :ValeurType, ",
                   " `ValeurChaine` = :Valeur ", " WHERE `Agence` = :Agence ",
                   " AND `Utilisateur` = :Utilisateur ", " AND `Section` = :Section ",
                   " AND `Cle` = :Cle "});
    update.ParamByName("ValeurType").SetAsString("STRING");
    update.ParamByName("Valeur").SetAsString("new");
    update.ParamByName("Agence").SetAsString("");
    update.ParamByName("Utilisateur").SetAsString("");
    update.ParamByName("Section").SetAsString(SectionOf(i));
    update.ParamByName("Cle").SetAsString(KeyOf(i));
    update.ExecSQL();
    if (update.RowsAffected() != 1) state.SkipWithError("setting not updated");
    i = (i + 37) % kSettings;
  }
}

// GetString's SELECT alone, on a connection that stays open.
void BM_GetStringSelect_Ours(benchmark::State& state) {
  Connection connection(OurFile());
  int i = 0;
  for (auto _ : state) {
    TABSQuery query;
    SelectSetting(query, i);
    if (query.RecordCount() != 1) state.SkipWithError("setting not found");
    query.Close();
    i = (i + 37) % kSettings;
  }
}

// The open and close alone, the part of each settings cycle that runs no statement.
void BM_OpenClose_Ours(benchmark::State& state) {
  const std::string file = OurFile();
  for (auto _ : state) Connection connection(file);
}

void BM_OpenClose_Sqlite(benchmark::State& state) {
  const std::string file = SqliteFile();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    Check(sqlite3_open(file.c_str(), &db), db);
    sqlite3_close(db);
  }
}

// A statement run again and again on one open database.
void RunOurs(benchmark::State& state, const std::string& sql, int expectedRows, bool bindId) {
  Connection connection(OurFile());
  TABSQuery query;
  query.DatabaseName = "Parametres";
  query.SetSQL({sql});
  int i = 0;
  for (auto _ : state) {
    if (bindId) query.ParamByName("Id").SetAsInteger(i);
    query.Open();
    if (query.RecordCount() != expectedRows) state.SkipWithError("wrong row count");
    query.Close();
    i = (i + 7919) % kItems;
  }
}

void BM_PointSelect_Ours(benchmark::State& state) {
  RunOurs(state, "SELECT Id, Name FROM Items WHERE Id = :Id", 1, true);
}
void BM_Join3_Ours(benchmark::State& state) { RunOurs(state, kJoin, 10000, false); }
void BM_GroupBy_Ours(benchmark::State& state) { RunOurs(state, kGroup, 100, false); }

BENCHMARK(BM_GetStringCycle_Sqlite);
BENCHMARK(BM_GetStringCycle_Ours);
BENCHMARK(BM_SetStringCycle_Sqlite);
BENCHMARK(BM_SetStringCycle_Ours);
BENCHMARK(BM_GetStringSelect_Sqlite);
BENCHMARK(BM_GetStringSelect_Ours);
BENCHMARK(BM_OpenClose_Sqlite);
BENCHMARK(BM_OpenClose_Ours);
BENCHMARK(BM_PointSelect_Sqlite);
BENCHMARK(BM_PointSelect_Ours);
BENCHMARK(BM_Join3_Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Join3_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupBy_Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupBy_Ours)->Unit(benchmark::kMillisecond);

// Keeps the real and CPU time per iteration of every run (nanoseconds) for the summary. On a
// shared, loaded machine the CPU times are the steadier figures.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  struct Times {
    double real;
    double cpu;
  };
  std::map<std::string, Times> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const double toNs = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      times[run.benchmark_name()] = {run.GetAdjustedRealTime() * toNs,
                                     run.GetAdjustedCPUTime() * toNs};
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void PrintSummary(const CollectingReporter& reporter) {
  std::printf("\nours / SQLite %s\n", sqlite3_libversion());
  std::printf("%-16s %12s %12s %8s %12s %12s %8s\n", "case", "ours real", "SQLite real", "ratio",
              "ours CPU", "SQLite CPU", "ratio");
  for (const char* name : {"GetStringCycle", "SetStringCycle", "GetStringSelect", "OpenClose",
                           "PointSelect", "Join3", "GroupBy"}) {
    const auto ours = reporter.times.find(std::string("BM_") + name + "_Ours");
    const auto peer = reporter.times.find(std::string("BM_") + name + "_Sqlite");
    if (ours == reporter.times.end() || peer == reporter.times.end()) continue;
    std::printf("%-16s %9.1f us %9.1f us %7.2fx %9.1f us %9.1f us %7.2fx\n", name,
                ours->second.real / 1e3, peer->second.real / 1e3,
                ours->second.real / peer->second.real, ours->second.cpu / 1e3,
                peer->second.cpu / 1e3, ours->second.cpu / peer->second.cpu);
  }
}

}  // namespace
}  // namespace estampo

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  estampo::CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  estampo::PrintSummary(reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(estampo::BenchDir());
  return 0;
}
