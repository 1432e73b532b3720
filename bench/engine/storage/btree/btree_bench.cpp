// Index tree throughput at the default page size: inserts, point lookups and deletes of int32
// keys with record IDs, on the in-memory page store and through the page cache of a database
// file (inserts committed in one batch; lookups on committed, cached pages).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include <unistd.h>

#include <filesystem>

#include "engine/base/little_endian.h"
#include "engine/storage/btree/btree_memory_page_store.h"
#include "engine/storage/btree/btree_page_cache_store.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/page/disk_page_manager.h"

namespace estampo {
namespace {

// Builds a 5-byte record for key v: byte 0 stays zero and bytes 1 to 4 take v in little-endian
// order, which lines up with the 1 and 4 given for the key field in kFields.
std::vector<std::uint8_t> Record(std::int32_t v) {
  std::vector<std::uint8_t> r(5, 0);
  StoreLE(r.data() + 1, v);
  return r;
}

// Returns 0 to n - 1 in an order fixed by seed 42, so every run and every benchmark inserts the
// same sequence.
std::vector<std::int32_t> Shuffled(int n) {
  std::vector<std::int32_t> keys(n);
  std::iota(keys.begin(), keys.end(), 0);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
  return keys;
}

// The single key field, Value, as a signed 32-bit integer; every index below is built from this
// list and the field name Value.
const std::vector<TABSKeyFieldInfo> kFields{{"Value", bftSignedInt32, 1, 4}};

void BM_Insert(benchmark::State& state) {
  std::vector<std::int32_t> keys = Shuffled(static_cast<int>(state.range(0)));
  // A new store and index are built in each iteration, so the time covers creating the index as
  // well as the inserts; the record ID is split from k, e.g. k = 130 gives MakeRecordID(2, 2).
  for (auto _ : state) {
    TABSBTreeMemoryPageStore store(4096);
    TABSBTreeRecordIndex index(store, {{"Value"}}, kFields);
    index.CreateIndex();
    for (std::int32_t k : keys) index.InsertRecord(Record(k).data(), MakeRecordID(k / 64, k % 64));
    benchmark::DoNotOptimize(index.RootPageNo());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Lookup(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::vector<std::int32_t> keys = Shuffled(n);
  TABSBTreeMemoryPageStore store(4096);
  TABSBTreeRecordIndex index(store, {{"Value"}}, kFields);
  index.CreateIndex();
  // The index is filled before the loop, outside the timing, so each iteration measures one key
  // build and one equal search.
  for (std::int32_t k : keys) index.InsertRecord(Record(k).data(), MakeRecordID(k / 64, k % 64));
  std::size_t i = 0;
  for (auto _ : state) {
    // Keys are looked up in the shuffled insert order, wrapping after n lookups, so successive
    // searches land in scattered parts of the tree.
    std::int32_t k = keys[i++ % keys.size()];
    std::vector<std::uint8_t> key = index.KeyRef().ShortKey(Record(k).data());
    TABSKeyPath path;
    benchmark::DoNotOptimize(index.Tree().FindByCondition(true, key.data(), scEqual, path));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_InsertThenDeleteAll(benchmark::State& state) {
  std::vector<std::int32_t> keys = Shuffled(static_cast<int>(state.range(0)));
  std::vector<std::int32_t> order = keys;
  // Deletes follow a second permutation with its own seed, so they do not retrace the insert
  // order.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (auto _ : state) {
    TABSBTreeMemoryPageStore store(4096);
    TABSBTreeRecordIndex index(store, {{"Value"}}, kFields);
    index.CreateIndex();
    for (std::int32_t k : keys) index.InsertRecord(Record(k).data(), MakeRecordID(k / 64, k % 64));
    for (std::int32_t k : order) index.DeleteRecord(Record(k).data(), MakeRecordID(k / 64, k % 64));
    benchmark::DoNotOptimize(store.PageCount());
  }
  // Each key is inserted and then deleted, so each key counts as two items.
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

// A database file in a fresh folder, removed afterwards.
class ScratchDatabase {
 public:
  ScratchDatabase() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "estampo_btree_bench_XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the string's own writable buffer
    // is passed; a failure throws before dir_ is set.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    manager.CreateAndOpenDatabase((dir_ / "bench.abs").string(), TABSPassword{}, 4096, 8);
  }
  ~ScratchDatabase() {
    manager.CloseDatabase();
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TABSDiskPageManager manager;

 private:
  std::filesystem::path dir_;
};

void BM_PageCacheInsertAndCommit(benchmark::State& state) {
  std::vector<std::int32_t> keys = Shuffled(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Creating the database file, the store and the index is kept out of the timing; only
    // CreateIndex, the inserts and the commit are timed.
    state.PauseTiming();
    {
      ScratchDatabase db;
      TABSBTreePageCacheStore store(db.manager, 0, 1);
      TABSBTreeRecordIndex index(store, {{"Value"}}, kFields);
      state.ResumeTiming();
      index.CreateIndex();
      for (std::int32_t k : keys)
        index.InsertRecord(Record(k).data(), MakeRecordID(k / 64, k % 64));
      db.manager.ApplyChanges(0);
      // Timing is paused before the closing brace, so the destructors that close the database and
      // delete its folder are not counted.
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PageCacheLookup(benchmark::State& state) {
  std::vector<std::int32_t> keys = Shuffled(static_cast<int>(state.range(0)));
  ScratchDatabase db;
  TABSBTreePageCacheStore store(db.manager, 0, 1);
  TABSBTreeRecordIndex index(store, {{"Value"}}, kFields);
  index.CreateIndex();
  for (std::int32_t k : keys) index.InsertRecord(Record(k).data(), MakeRecordID(k / 64, k % 64));
  // Committing before the loop means the lookups run on committed pages that stay in the page
  // cache.
  db.manager.ApplyChanges(0);
  std::size_t i = 0;
  for (auto _ : state) {
    std::int32_t k = keys[i++ % keys.size()];
    std::vector<std::uint8_t> key = index.KeyRef().ShortKey(Record(k).data());
    TABSKeyPath path;
    benchmark::DoNotOptimize(index.Tree().FindByCondition(true, key.data(), scEqual, path));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Insert)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_InsertThenDeleteAll)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageCacheInsertAndCommit)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageCacheLookup)->Arg(100000);

}  // namespace
}  // namespace estampo

BENCHMARK_MAIN();
