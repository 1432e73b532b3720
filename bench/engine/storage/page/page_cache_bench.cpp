// Page allocation, a page-cache hit and a commit of 100 dirty pages, with SQLite doing the
// nearest equivalent work in the same run where there is one (a commit of 100 changed rows).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/page/disk_page_manager.h"
#include "engine/storage/page/page_types.h"

namespace estampo {
namespace {

constexpr int kPageSize = 4096;

std::string BenchFile(const std::string& tag) {
  return (std::filesystem::temp_directory_path() /
          ("estampo_cache_bench_" + std::to_string(::getpid()) + "_" + tag))
      .string();
}

// 100,000 page allocations from the free-space maps of a new database, growth included.
void BM_Allocate100000Pages(benchmark::State& state) {
  const std::string name = BenchFile("alloc.abs");
  for (auto _ : state) {
    TABSDiskPageManager manager;
    manager.CreateAndOpenDatabase(name, TABSPassword{}, kPageSize, 8);
    TABSPage page;
    for (int i = 0; i < 100000; ++i) manager.InternalAddPage(page);
    benchmark::DoNotOptimize(page.FPageNo);
  }
  std::filesystem::remove(name);
}
BENCHMARK(BM_Allocate100000Pages)->Unit(benchmark::kMillisecond)->Iterations(2);

// GetPage and PutPage of a page already in the shared cache.
void BM_CachedPageHit(benchmark::State& state) {
  const std::string name = BenchFile("hit.abs");
  TABSDiskPageManager manager;
  manager.CreateAndOpenDatabase(name, TABSPassword{"pw", craRijndael_128}, kPageSize, 8);
  std::vector<std::int32_t> pages;
  for (int i = 0; i < 100; ++i) {
    TABSPage* page = manager.AddPage(1, ptTableRecord);
    pages.push_back(page->FPageNo);
    manager.PutPage(page);
  }
  manager.ApplyChanges(1);
  std::size_t i = 0;
  for (auto _ : state) {
    TABSPage* page = manager.GetPage(1, pages[i++ % pages.size()], ptTableRecord, true);
    benchmark::DoNotOptimize(page->Data());
    manager.PutPage(page);
  }
  manager.CloseDatabase();
  std::filesystem::remove(name);
}
BENCHMARK(BM_CachedPageHit);

// A commit of 100 dirty pages (header bracket, journal, flushes), plain and encrypted.
void BM_Commit100DirtyPages(benchmark::State& state) {
  const std::string name = BenchFile("commit.abs");
  TABSDiskPageManager manager;
  const std::string password = state.range(0) ? "pw" : "";
  manager.CreateAndOpenDatabase(name, TABSPassword{password, craRijndael_128}, kPageSize, 8);
  std::vector<std::int32_t> pages;
  for (int i = 0; i < 100; ++i) {
    TABSPage* page = manager.AddPage(1, ptTableRecord);
    pages.push_back(page->FPageNo);
    manager.PutPage(page);
  }
  manager.ApplyChanges(1);
  int round = 0;
  for (auto _ : state) {
    ++round;
    for (const std::int32_t pageNo : pages) {
      TABSPage* page = manager.GetPage(1, pageNo, ptTableRecord, true);
      std::memset(page->Data(), round, 64);
      page->FIsDirty = true;
      manager.PutPage(page);
    }
    manager.ApplyChanges(1);
  }
  manager.CloseDatabase();
  std::filesystem::remove(name);
}
BENCHMARK(BM_Commit100DirtyPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// SQLite: a transaction updating 100 rows of 4000 bytes each (rollback journal, full sync).
void BM_SqliteCommit100Rows(benchmark::State& state) {
  const std::string name = BenchFile("peer.sqlite");
  sqlite3* db = nullptr;
  sqlite3_open(name.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", nullptr, nullptr,
               nullptr);
  sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB)", nullptr, nullptr, nullptr);
  sqlite3_exec(db,
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100) "
               "INSERT INTO t SELECT i, zeroblob(4000) FROM n",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db, "UPDATE t SET v = randomblob(4000) WHERE id = ?", -1, &update, nullptr);
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int id = 1; id <= 100; ++id) {
      sqlite3_bind_int(update, 1, id);
      sqlite3_step(update);
      sqlite3_reset(update);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(update);
  sqlite3_close(db);
  std::filesystem::remove(name);
}
BENCHMARK(BM_SqliteCommit100Rows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace estampo

BENCHMARK_MAIN();
