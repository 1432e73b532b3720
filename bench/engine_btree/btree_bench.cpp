// Index tree throughput on the in-memory page store: inserts, point lookups and deletes of
// int32 keys with record IDs, at the default page size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "engine/storage/btree_memory_page_store.h"
#include "engine/storage/btree_record_index.h"
#include "engine/storage/little_endian.h"

namespace estampo {
namespace {

// Builds a 5-byte record with byte 0 left zero and v stored by StoreLE at bytes 1 to 4, where
// kFields puts the key, so v = 7 fills bytes 1 to 4 and leaves byte 0 at 0.
std::vector<std::uint8_t> Record(std::int32_t v) {
  std::vector<std::uint8_t> r(5, 0);
  StoreLE(r.data() + 1, v);
  return r;
}

// Returns 0 to n-1 in a shuffled order from a fixed seed, so every run inserts the keys in the
// same order and results compare between runs.
std::vector<std::int32_t> Shuffled(int n) {
  std::vector<std::int32_t> keys(n);
  std::iota(keys.begin(), keys.end(), 0);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
  return keys;
}

// Declares one SignedInt32 key field whose 1 and 4 line up with the offset and width that Record
// writes.
const std::vector<TABSKeyFieldInfo> kFields{{"Value", TABSKeyValueType::SignedInt32, 1, 4}};

void BM_Insert(benchmark::State& state) {
  std::vector<std::int32_t> keys = Shuffled(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new store and index are built for each iteration, so each pass fills an empty tree, and
    // their construction and CreateIndex count in the timed time.
    TABSBTreeMemoryPageStore store(4096);
    TABSBTreeRecordIndex index(store, {{"Value"}}, kFields);
    index.CreateIndex();
    // Derives a distinct record ID from each key because k % 64 stays below 64, so k = 130 gives
    // MakeRecordID(2, 2).
    for (std::int32_t k : keys) index.InsertRecord(Record(k).data(), MakeRecordID(k / 64, k % 64));
    benchmark::DoNotOptimize(index.RootPageNo());
  }
  // One item per inserted key and iteration.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Lookup(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::vector<std::int32_t> keys = Shuffled(n);
  TABSBTreeMemoryPageStore store(4096);
  TABSBTreeRecordIndex index(store, {{"Value"}}, kFields);
  index.CreateIndex();
  for (std::int32_t k : keys) index.InsertRecord(Record(k).data(), MakeRecordID(k / 64, k % 64));
  // The tree is built once outside the loop, so only lookups are timed; i walks the shuffled keys
  // and wraps at n.
  std::size_t i = 0;
  for (auto _ : state) {
    std::int32_t k = keys[i++ % keys.size()];
    // The search key is built from a record on each lookup, so ShortKey's cost counts too.
    std::vector<std::uint8_t> key = index.KeyRef().ShortKey(Record(k).data());
    TABSKeyPath path;
    benchmark::DoNotOptimize(index.Tree().FindByCondition(true, key.data(), scEqual, path));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_InsertThenDeleteAll(benchmark::State& state) {
  std::vector<std::int32_t> keys = Shuffled(static_cast<int>(state.range(0)));
  std::vector<std::int32_t> order = keys;
  // A second seed gives a delete order that differs from the insert order.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (auto _ : state) {
    TABSBTreeMemoryPageStore store(4096);
    TABSBTreeRecordIndex index(store, {{"Value"}}, kFields);
    index.CreateIndex();
    for (std::int32_t k : keys) index.InsertRecord(Record(k).data(), MakeRecordID(k / 64, k % 64));
    // Each delete passes the same record ID as its insert.
    for (std::int32_t k : order) index.DeleteRecord(Record(k).data(), MakeRecordID(k / 64, k % 64));
    benchmark::DoNotOptimize(store.PageCount());
  }
  // Each key is inserted and then deleted, so 100,000 keys make 200,000 items per iteration.
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

BENCHMARK(BM_Insert)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_InsertThenDeleteAll)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace estampo

BENCHMARK_MAIN();
