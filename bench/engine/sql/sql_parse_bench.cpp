// Tokenizing and parsing the settings store's SELECT and UPDATE, with their parameters bound,
// side by side with SQLite preparing and binding the same texts against a table of the same
// shape. Prints the time ratio of each pair (target: no worse than 2x).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/sql/sql_processor.h"

namespace {

const char* const kSelect =
    "SELECT * FROM Parametres\r\n WHERE `Agence` = :Agence \r\n AND `Utilisateur` = "
    ":Utilisateur \r\n AND `Section` = :Section \r\n AND `Cle` = :Cle \r\n AND `ValeurType` = "
    ":ValeurType ";
const char* const kUpdate =
    "UPDATE Parametres set \r\n `ValeurType` = :ValeurType, \r\n `ValeurChaine` = :Valeur \r\n "
    "WHERE `Agence` = :Agence \r\n AND `Utilisateur` = :Utilisateur \r\n AND `Section` = "
    ":Section \r\n AND `Cle` = :Cle ";

const std::vector<std::pair<const char*, const char*>> kValues = {
    {"Agence", "Lyon"}, {"Utilisateur", "marc"},  {"Section", "Mail"},
    {"Cle", "Host"},    {"ValeurType", "STRING"}, {"Valeur", "smtp.example.org"}};

void EngineParse(benchmark::State& state, const char* sql) {
  estampo::TABSSQLParams params;
  for (const auto& [name, value] : kValues) {
    estampo::TABSSQLParam* p = params.AddCreated();
    p->Name = name;
    p->SetAsString(value);
  }
  for (auto _ : state) {
    estampo::TABSLexer lexer(sql, &params, false);
    lexer.GetNextCommand();
    auto command = estampo::ParseSQLCommand(lexer, nullptr);
    benchmark::DoNotOptimize(command.get());
  }
}

void SqlitePrepare(benchmark::State& state, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db,
               "CREATE TABLE Parametres (Agence VARCHAR(50), Utilisateur VARCHAR(50), "
               "Section VARCHAR(100), Cle VARCHAR(100), ValeurType VARCHAR(10), "
               "ValeurChaine VARCHAR(255), ValeurEntier INTEGER, ValeurMemo TEXT)",
               nullptr, nullptr, nullptr);
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
      break;
    }
    for (const auto& [name, value] : kValues) {
      int index = sqlite3_bind_parameter_index(stmt, (std::string(":") + name).c_str());
      if (index > 0) sqlite3_bind_text(stmt, index, value, -1, SQLITE_STATIC);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
}

BENCHMARK_CAPTURE(EngineParse, Select, kSelect);
BENCHMARK_CAPTURE(SqlitePrepare, Select, kSelect);
BENCHMARK_CAPTURE(EngineParse, Update, kUpdate);
BENCHMARK_CAPTURE(SqlitePrepare, Update, kUpdate);

// Keeps each run's time per iteration so that the pairs can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration)
        times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    for (const char* statement : {"Select", "Update"}) {
      auto engine = times_.find(std::string("EngineParse/") + statement);
      auto sqlite = times_.find(std::string("SqlitePrepare/") + statement);
      if (engine == times_.end() || sqlite == times_.end()) continue;
      std::printf("%s: engine %.0f ns, SQLite %.0f ns (CPU time), ratio engine/SQLite = %.2f\n",
                  statement, engine->second, sqlite->second, engine->second / sqlite->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
