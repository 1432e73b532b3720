// The settings data module's cycles beside SQLite doing the same work, both on real files of
// 10,000 settings indexed on (Section, Cle) in a temporary folder: open (with the CGV conversion's
// UPDATE), GetString's SELECT, close; and open, SetString's SELECT then UPDATE, close. Ours runs on
// the encrypted, multi-user settings file exactly as the program does. Aim: at least as many cycles
// per second as SQLite.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/sql/database_component.h"
#include "engine/sql/query_component.h"
#include "settings/data_module_abs.h"

namespace estampo {
namespace {

// SectionOf and KeyOf split these rows into 100 sections of 100 keys, so i = 537 is Section5 and
// Cle37.
constexpr int kSettings = 10000;

std::filesystem::path BenchDir() {
  // The folder is made once, on the first call, and is named after the process id; main removes it
  // after the benchmarks run.
  static const std::filesystem::path dir = [] {
    auto path = std::filesystem::temp_directory_path() /
                ("estampo_settings_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return dir;
}

// 100 sections of 100 keys at the global level.
std::string SectionOf(int i) { return "Section" + std::to_string(i / 100); }
std::string KeyOf(int i) { return "Cle" + std::to_string(i % 100); }
// Agence and Utilisateur are not listed, so each row is left without them and is a global setting.
// Both engines load the same 10,000 statements.
std::string InsertOf(int i) {
  return "INSERT INTO Parametres (Section, Cle, ValeurType, ValeurChaine) VALUES ('" +
         SectionOf(i) + "', '" + KeyOf(i) + "', 'STRING', 'value" + std::to_string(i) + "')";
}
// Our engine's dialect declares its indexes inside CREATE TABLE. The SQLite file gets the same two
// indexes through separate CREATE INDEX statements.
const char* kCreate =
    "CREATE TABLE Parametres (Agence VARCHAR(20), Utilisateur VARCHAR(30), Section VARCHAR(60), "
    "Cle VARCHAR(30), ValeurType VARCHAR(10), ValeurChaine VARCHAR(1000), ValeurEntier INTEGER, "
    "ValeurMemo MEMO, INDEX IxSectionCle (Section, Cle), INDEX IxCle (Cle))";

// ---- SQLite ----

void Check(int rc, sqlite3* db, int expected = SQLITE_OK) {
  // expected defaults to SQLITE_OK. Any other code throws with SQLite's current error message.
  if (rc != expected) throw std::runtime_error(sqlite3_errmsg(db));
}

std::string SqliteFile() {
  // The file is built only on the first call. BEGIN and COMMIT wrap the 10,000 inserts, so they
  // make a single transaction instead of committing one at a time.
  static const std::string file = [] {
    const std::string name = (BenchDir() / "settings.sqlite").string();
    sqlite3* db = nullptr;
    Check(sqlite3_open(name.c_str(), &db), db);
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    Check(sqlite3_exec(db,
                       "CREATE TABLE Parametres (Agence TEXT, Utilisateur TEXT, Section TEXT, "
                       "Cle TEXT, ValeurType TEXT, ValeurChaine TEXT, ValeurEntier INTEGER, "
                       "ValeurMemo TEXT)",
                       nullptr, nullptr, nullptr),
          db);
    for (const char* index : {"CREATE INDEX IxSectionCle ON Parametres (Section, Cle)",
                              "CREATE INDEX IxCle ON Parametres (Cle)"})
      Check(sqlite3_exec(db, index, nullptr, nullptr, nullptr), db);
    for (int i = 0; i < kSettings; ++i)
      Check(sqlite3_exec(db, InsertOf(i).c_str(), nullptr, nullptr, nullptr), db);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    return name;
  }();
  return file;
}

// Runs one statement with text parameters; answers the rows it returned.
int Run(sqlite3* db, const char* sql, std::initializer_list<std::string> params) {
  sqlite3_stmt* statement = nullptr;
  // The statement is prepared again on each call, so preparing counts in every timed cycle, as
  // parsing does on our side.
  Check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db);
  int index = 1;
  for (const std::string& p : params)
    sqlite3_bind_text(statement, index++, p.c_str(), -1, SQLITE_TRANSIENT);
  int rows = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) ++rows;
  sqlite3_finalize(statement);
  return rows;
}

const char* kSqliteSelect =
    "SELECT ValeurChaine FROM Parametres WHERE Agence IS NULL AND Utilisateur IS NULL AND "
    "Section = ? AND Cle = ? AND ValeurType = ?";

sqlite3* OpenSqlite() {
  sqlite3* db = nullptr;
  Check(sqlite3_open(SqliteFile().c_str(), &db), db);
  // Every open runs the conversion. No key is named CGV because the keys run from Cle0 to Cle99,
  // so it changes no row but still pays for the lookup on Cle.
  Run(db,
      "UPDATE Parametres SET ValeurType = ?, ValeurMemo = ValeurChaine, ValeurChaine = NULL "
      "WHERE Cle = ? AND ValeurType = ?",
      {"MEMO", "CGV", "STRING"});
  return db;
}

void BM_GetStringCycle_Sqlite(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    sqlite3* db = OpenSqlite();
    if (Run(db, kSqliteSelect, {SectionOf(i), KeyOf(i), "STRING"}) != 1)
      state.SkipWithError("setting not found");
    sqlite3_close(db);
    // 37 and 10,000 share no factor, so i visits every setting before it repeats; i = 9,990 is
    // followed by 27.
    i = (i + 37) % kSettings;
  }
}

// The value a SetString cycle writes: a new one each cycle, since SQLite leaves a row whose bytes
// do not change unwritten and would then skip the commit's writes and syncs.
std::string NewValue(std::int64_t cycle) { return "new" + std::to_string(cycle); }

void BM_SetStringCycle_Sqlite(benchmark::State& state) {
  int i = 0;
  std::int64_t cycle = 0;
  for (auto _ : state) {
    sqlite3* db = OpenSqlite();
    if (Run(db, kSqliteSelect, {SectionOf(i), KeyOf(i), "STRING"}) != 1)
      state.SkipWithError("setting not found");
    Run(db,
        "UPDATE Parametres SET ValeurType = ?, ValeurChaine = ? WHERE Agence IS NULL AND "
        "Utilisateur IS NULL AND Section = ? AND Cle = ?",
        {"STRING", NewValue(cycle++), SectionOf(i), KeyOf(i)});
    // sqlite3_changes counts the rows changed by the last statement, the UPDATE. Exactly one must
    // match.
    if (sqlite3_changes(db) != 1) state.SkipWithError("setting not updated");
    sqlite3_close(db);
    i = (i + 37) % kSettings;
  }
}

// ---- ours ----

std::string OurFile() {
  static const std::string file = [] {
    const std::string name = (BenchDir() / "Estampo.abs").string();
    TDataModuleAbs creator;  // installs the statement executor
    TABSDatabase database;
    database.SetDatabaseName("Load");
    database.SetDatabaseFileName(name);
    database.SetPassword(kSettingsPassword);
    database.MaxConnections = kSettingsMaxConnections;  // as the settings store creates it
    database.CreateDatabase();
    database.Open();
    TABSQuery query;
    query.DatabaseName = "Load";
    query.ParamCheck = false;
    query.SetSQL({kCreate});
    query.ExecSQL();
    // As on the SQLite side, the inserts share a single transaction.
    database.StartTransaction();
    for (int i = 0; i < kSettings; ++i) {
      query.SetSQL({InsertOf(i)});
      query.ExecSQL();
    }
    database.Commit();
    query.Close();
    database.Close();
    return name;
  }();
  return file;
}

// One module serves both of our benchmarks. Each cycle opens it on the file and closes it again.
TDataModuleAbs& Module() {
  static TDataModuleAbs module;
  return module;
}

void BM_GetStringCycle_Ours(benchmark::State& state) {
  const std::string file = OurFile();
  int i = 0;
  for (auto _ : state) {
    Module().OpenSettings(file);
    // Agency and user are empty, which asks for the global row. Every stored value is "value" plus
    // a number, so an empty answer can only mean the default "" and therefore a miss.
    if (Module().GetString({"", "", SectionOf(i), KeyOf(i)}, "").empty())
      state.SkipWithError("setting not found");
    Module().CloseSettings();
    i = (i + 37) % kSettings;
  }
}

void BM_SetStringCycle_Ours(benchmark::State& state) {
  const std::string file = OurFile();
  int i = 0;
  std::int64_t cycle = 0;
  for (auto _ : state) {
    Module().OpenSettings(file);
    // A false return from SetString counts as a failed update and ends the run with an error.
    if (!Module().SetString({"", "", SectionOf(i), KeyOf(i)}, NewValue(cycle++)))
      state.SkipWithError("setting not updated");
    Module().CloseSettings();
    i = (i + 37) % kSettings;
  }
}

BENCHMARK(BM_GetStringCycle_Sqlite);
BENCHMARK(BM_GetStringCycle_Ours);
BENCHMARK(BM_SetStringCycle_Sqlite);
BENCHMARK(BM_SetStringCycle_Ours);

}  // namespace
}  // namespace estampo

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Removes both settings files with their folder once every benchmark has run.
  std::filesystem::remove_all(estampo::BenchDir());
  return 0;
}
