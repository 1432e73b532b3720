// Point lookups on 1,000,000 rows through the components, beside SQLite's prepared point SELECT
// in the same run: FindKey on a table component over a unique index, and a filtered cursor whose
// WHERE part (parsed once, like a prepared statement) gets a new key for each lookup. Both sides
// use real files in a temporary folder, page size 4096, no encryption, page caches of the same
// bytes (1,000 pages of 4 KiB). The summary prints each
// pair and the ratio ours / SQLite (aim: within 1.5x).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sql/database_component.h"
#include "engine/sql/table_component.h"

namespace estampo {
namespace {

constexpr int kRows = 1000000;

std::filesystem::path BenchDir() {
  static const std::filesystem::path dir = [] {
    auto path = std::filesystem::temp_directory_path() /
                ("estampo_components_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return dir;
}

std::string NameOf(int i) { return "Name" + std::to_string(i); }

std::vector<std::int32_t> LookupOrder() {
  std::vector<std::int32_t> keys(1 << 16);
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int32_t> pick(0, kRows - 1);
  for (auto& key : keys) key = pick(random);
  return keys;
}

// ---- SQLite ----

void Check(int rc, sqlite3* db, int expected = SQLITE_OK) {
  if (rc != expected) throw std::runtime_error(sqlite3_errmsg(db));
}

sqlite3* Sqlite() {
  static sqlite3* db = [] {
    sqlite3* s = nullptr;
    Check(sqlite3_open((BenchDir() / "lookup.sqlite").c_str(), &s), s);
    Check(sqlite3_exec(s,
                       "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
                       "PRAGMA cache_size=-4000;"
                       "CREATE TABLE Items (Id INTEGER, Name TEXT);"
                       "CREATE UNIQUE INDEX IxId ON Items (Id); BEGIN;",
                       nullptr, nullptr, nullptr),
          s);
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(s, "INSERT INTO Items VALUES (?, ?)", -1, &insert, nullptr), s);
    for (int i = 0; i < kRows; ++i) {
      const std::string name = NameOf(i);
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_text(insert, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      Check(sqlite3_step(insert), s, SQLITE_DONE);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(s, "COMMIT", nullptr, nullptr, nullptr), s);
    // Ours looks up single-user: SQLite keeps its file lock instead of taking it per statement.
    Check(sqlite3_exec(s, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr), s);
    return s;
  }();
  return db;
}

void BM_PointLookup_Sqlite(benchmark::State& state) {
  sqlite3* db = Sqlite();
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT Id, Name FROM Items WHERE Id = ?", -1, &select, nullptr),
        db);
  const std::vector<std::int32_t> keys = LookupOrder();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::int32_t key = keys[i++ & (keys.size() - 1)];
    sqlite3_bind_int(select, 1, key);
    if (sqlite3_step(select) != SQLITE_ROW || sqlite3_column_int(select, 0) != key) {
      state.SkipWithError("key not found");
      break;
    }
    benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
}

// ---- ours ----

TABSDatabase& Database() {
  static TABSDatabase database;
  static const bool filled = [] {
    database.SetDatabaseName("Bench");
    database.SetDatabaseFileName((BenchDir() / "lookup.abs").string());
    database.CreateDatabase();
    database.Open();
    TABSIndexDef index;
    index.FName = "IxId";
    index.FUnique = true;
    index.FColumns = {TABSIndexColumn{"Id"}};
    TABSTable table;
    table.DatabaseName = "Bench";
    table.TableName = "Items";
    table.CreateTable({MakeFieldDef("Id", aftInteger), MakeFieldDef("Name", aftString, 20)},
                      {index});
    table.Open();
    database.StartTransaction();
    for (int i = 0; i < kRows; ++i) {
      table.Append();
      table.FieldByName("Id").SetAsInteger(i);
      table.FieldByName("Name").SetAsString(NameOf(i));
      table.Post();
    }
    database.Commit();
    return true;
  }();
  (void)filled;
  return database;
}

void OpenItems(TABSTable& table) {
  Database();
  table.DatabaseName = "Bench";
  table.TableName = "Items";
  table.Open();
}

void BM_FindKey_Ours(benchmark::State& state) {
  TABSTable table;
  OpenItems(table);
  table.IndexName = "IxId";
  TField& id = table.FieldByName("Id");
  TField& name = table.FieldByName("Name");
  const std::vector<std::int32_t> keys = LookupOrder();
  std::vector<TABSVariant> key(1);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::int32_t wanted = keys[i++ & (keys.size() - 1)];
    key[0].SetAsInteger(wanted);
    if (!table.FindKey(key) || id.AsInteger() != wanted) {
      state.SkipWithError("key not found");
      break;
    }
    benchmark::DoNotOptimize(name.AsString());
  }
}

void BM_FilteredCursor_Ours(benchmark::State& state) {
  TABSTable table;
  OpenItems(table);
  TABSExpression where;
  where.ParseForFilter("Id = 0", false, false);
  TABSVariant& bound = where.Root()->Children[1]->Value;
  table.Cursor().SetSQLFilter(&where);
  TField& id = table.FieldByName("Id");
  TField& name = table.FieldByName("Name");
  const std::vector<std::int32_t> keys = LookupOrder();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::int32_t wanted = keys[i++ & (keys.size() - 1)];
    bound.SetAsInteger(wanted);
    table.Cursor().Refresh();
    table.First();
    if (table.Eof() || id.AsInteger() != wanted) {
      state.SkipWithError("key not found");
      break;
    }
    benchmark::DoNotOptimize(name.AsString());
  }
  table.Close();
}

BENCHMARK(BM_PointLookup_Sqlite);
BENCHMARK(BM_FindKey_Ours);
BENCHMARK(BM_FilteredCursor_Ours);

// Keeps the real and CPU time per lookup of each benchmark (the median when repeated).
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  struct Times {
    double real;
    double cpu;
  };
  std::map<std::string, Times> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.error_occurred || (run.run_type == Run::RT_Aggregate && !median)) continue;
      const double toNs = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      times[run.run_name.function_name] = {run.GetAdjustedRealTime() * toNs,
                                           run.GetAdjustedCPUTime() * toNs};
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void PrintSummary(const CollectingReporter& reporter) {
  const auto peer = reporter.times.find("BM_PointLookup_Sqlite");
  if (peer == reporter.times.end()) return;
  std::printf("\nSQLite %s prepared point SELECT: %.2f us real, %.2f us CPU\n",
              sqlite3_libversion(), peer->second.real / 1e3, peer->second.cpu / 1e3);
  std::printf("%-24s %10s %8s %10s %8s\n", "ours", "real", "ratio", "CPU", "ratio");
  for (const char* ours : {"BM_FindKey_Ours", "BM_FilteredCursor_Ours"}) {
    const auto it = reporter.times.find(ours);
    if (it == reporter.times.end()) continue;
    const double real = it->second.real / peer->second.real;
    const double cpu = it->second.cpu / peer->second.cpu;
    std::printf("%-24s %7.2f us %7.2fx %7.2f us %7.2fx%s\n", ours, it->second.real / 1e3, real,
                it->second.cpu / 1e3, cpu, real > 1.5 ? "  above the 1.5x aim" : "");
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
