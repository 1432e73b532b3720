// Memory and temporary tables: 1,000,000 rows appended to a temporary table and read back, beside
// the same rows in an SQLite in-memory table in the same run (the summary prints the ratio ours /
// SQLite); and record-number lookups on a memory table of 1,000,000 rows a third of which were
// deleted (ours only: SQLite has no record numbers to compare with).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/memory/store_database_data.h"

namespace estampo {
namespace {

// Rows per run in both append benchmarks and in the table built for the record-number lookups.
constexpr int kRows = 1000000;

// Gives "row 0" up to "row 999999"; the longest, "row 999999", is 10 characters and fits the
// 20-character S field.
std::string TextOf(int i) { return "row " + std::to_string(i); }

TABSFieldDefs Fields() { return {MakeFieldDef("N", aftInteger), MakeFieldDef("S", aftString, 20)}; }

// A fresh memory buffer is taken for every row, so nothing from the previous row stays in it.
// Field 0 receives the bytes of i as they lie in memory; field 1 receives the text without any
// terminator.
void Fill(TABSStoreTableData& table, TABSTableCursor& cursor, int i) {
  const std::string text = TextOf(i);
  cursor.RecordBuffer = table.Format().NewMemoryBuffer();
  table.Format().SetFieldValue(cursor.RecordBuffer, 0,
                               {reinterpret_cast<const std::uint8_t*>(&i), sizeof i});
  table.Format().SetFieldValue(cursor.RecordBuffer, 1,
                               {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Each iteration builds a new temporary store, so the timing covers table creation and DeleteTable
// as well as the appends and the scan. The scan adds N plus the length of S for each row, so the
// reads cannot be optimized away; row 7 adds 7 + 5.
void BM_AppendAndRead_Ours(benchmark::State& state) {
  for (auto _ : state) {
    TABSTemporaryDatabaseData store;
    TABSTableCursor cursor;
    cursor.TableName = "TEMPORARY_TABLE_bench";
    TABSStoreTableData& table = store.CreateTable(cursor, Fields());
    table.OpenTable(cursor);
    for (int i = 0; i < kRows; ++i) {
      Fill(table, cursor, i);
      // A refused insert throws and ends the whole program, unlike the missing-rows case below,
      // which only marks this run as failed.
      if (!table.InsertRecord(cursor)) throw std::runtime_error("insert refused");
    }
    std::int64_t sum = 0, rows = 0;
    for (auto r = table.First(cursor); r == grrOK; r = table.GetRecordBuffer(cursor, grmNext)) {
      std::int32_t n = 0;
      std::memcpy(&n, table.Format().ReadFieldData(cursor.RecordBuffer, 0).data(), sizeof n);
      sum += n + static_cast<std::int64_t>(std::strlen(reinterpret_cast<const char*>(
                     table.Format().ReadFieldData(cursor.RecordBuffer, 1).data())));
      ++rows;
    }
    // A failed run is dropped by CollectingReporter, so the summary then prints nothing for this
    // pair.
    if (rows != kRows) state.SkipWithError("rows missing");
    benchmark::DoNotOptimize(sum);
    table.CloseTable(cursor);
    table.DeleteTable(false);
  }
  // Items are rows, so the reported rate is rows appended and read back per second.
  state.SetItemsProcessed(state.iterations() * kRows);
}

// sqlite3_step reports success as SQLITE_DONE or SQLITE_ROW, so both count as success here along
// with SQLITE_OK. Any other code throws with the connection's error message.
void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
}

void BM_AppendAndRead_Sqlite(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3* db = nullptr;
    Check(sqlite3_open(":memory:", &db), db);
    // The trailing BEGIN opens one transaction, so all kRows inserts are committed together by the
    // COMMIT after the loop.
    Check(sqlite3_exec(db, "CREATE TABLE t (n INTEGER, s VARCHAR(20)); BEGIN", nullptr, nullptr,
                       nullptr),
          db);
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr), db);
    for (int i = 0; i < kRows; ++i) {
      const std::string text = TextOf(i);
      sqlite3_bind_int(insert, 1, i);
      // SQLITE_TRANSIENT makes SQLite copy the text. This is needed because text is destroyed at
      // the end of each loop pass.
      sqlite3_bind_text(insert, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      Check(sqlite3_step(insert), db);
      // The reset lets the same prepared statement run again with the next row's bindings.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* scan = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT n, s FROM t", -1, &scan, nullptr), db);
    std::int64_t sum = 0, rows = 0;
    // The loop stops at the first result that is not a row, including an error. A short read then
    // shows up as rows != kRows.
    while (sqlite3_step(scan) == SQLITE_ROW) {
      sum += sqlite3_column_int(scan, 0) +
             static_cast<std::int64_t>(
                 std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(scan, 1))));
      ++rows;
    }
    sqlite3_finalize(scan);
    sqlite3_close(db);
    if (rows != kRows) state.SkipWithError("rows missing");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// A memory table of kRows rows with every third one deleted, shared by the lookup runs.
struct DeletedTable {
  TABSMemoryDatabaseData store;
  TABSTableCursor cursor;
  // Points into store, so it stays valid only as long as this object lives.
  TABSStoreTableData* table = nullptr;
  // The record count left after the deletions; it is the upper bound for the random record
  // numbers.
  std::int64_t count = 0;
  DeletedTable() {
    cursor.TableName = "Mem";
    table = &store.CreateTable(cursor, Fields());
    table->OpenTable(cursor);
    for (int i = 0; i < kRows; ++i) {
      Fill(*table, cursor, i);
      table->InsertRecord(cursor);
    }
    // The bound calls GetRecordCount on every pass, so it follows the count as it drops. If
    // numbers close up after each delete, stepping by 2 removes original rows 1, 4, 7, and so on,
    // which is every third row.
    for (std::int64_t recNo = 1; recNo <= table->GetRecordCount(); recNo += 2) {
      table->SetRecNo(cursor, recNo);
      table->DeleteRecord(cursor);
    }
    count = table->GetRecordCount();
  }
};

void BM_RecNoLookupAfterDeletes_Ours(benchmark::State& state) {
  // The static table is built once, in the first call and before the timed loop. Later runs of
  // this benchmark reuse it.
  static DeletedTable deleted;
  std::mt19937 random(1);
  // Draws from 1 to count inclusive, so every number drawn is within the table's current record
  // count.
  std::uniform_int_distribution<std::int64_t> recNos(1, deleted.count);
  for (auto _ : state) {
    const std::int64_t recNo = recNos(random);
    if (!deleted.table->SetRecNo(deleted.cursor, recNo)) state.SkipWithError("no record");
    benchmark::DoNotOptimize(deleted.cursor.RecordBuffer.data());
  }
  state.counters["rows"] = static_cast<double>(deleted.count);
}

BENCHMARK(BM_AppendAndRead_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AppendAndRead_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecNoLookupAfterDeletes_Ours);

// Collects each run's adjusted real time per iteration in nanoseconds. The key is the benchmark
// name up to its first '/', so "BM_AppendAndRead_Ours/iterations:3" is stored as
// "BM_AppendAndRead_Ours".
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> realNs;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      realNs[name.substr(0, name.find('/'))] =
          run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    // Forwarding keeps the normal console table alongside the collected times.
    ConsoleReporter::ReportRuns(runs);
  }
};

void PrintSummary(const CollectingReporter& reporter) {
  const auto ours = reporter.realNs.find("BM_AppendAndRead_Ours");
  const auto peer = reporter.realNs.find("BM_AppendAndRead_Sqlite");
  // Returns silently when either side was filtered out or failed.
  if (ours == reporter.realNs.end() || peer == reporter.realNs.end()) return;
  std::printf("\nSQLite %s, in-memory database, one transaction, prepared insert.\n",
              sqlite3_libversion());
  // A ratio above 1 means ours took longer than SQLite.
  std::printf("append %d rows and read them back: ours %.1f ms, SQLite %.1f ms, ratio %.2fx\n",
              kRows, ours->second / 1e6, peer->second / 1e6, ours->second / peer->second);
}

}  // namespace
}  // namespace estampo

// Replaces BENCHMARK_MAIN so that the summary can be printed after every run has been reported.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  estampo::CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  estampo::PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
