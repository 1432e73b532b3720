// Blob values of a table on a database file with 4096-byte pages, without compression: writing
// a batch of values and committing it, and reading them back through the page cache, in bytes
// per second of the values. Sizes: shared-page blobs (20 B), short chains (5000 B), 1 MB chains.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <vector>

#include "engine/storage/blob/blob_store.h"
#include "engine/storage/btree/btree_page_cache_store.h"
#include "engine/storage/page/disk_page_manager.h"

namespace estampo {
namespace {

constexpr int kSession = 0;
constexpr std::int32_t kTableID = 3;
// Bytes of values per batch, whatever the size of one value.
constexpr std::size_t kBatchBytes = 4 << 20;

// A database file in a fresh folder with one table's blob page index, removed afterwards.
class ScratchBlobs {
 public:
  ScratchBlobs() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "estampo_blob_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    manager.CreateAndOpenDatabase((dir_ / "bench.abs").string(), TABSPassword{}, 4096, 8);
    index.CreateIndex();
    manager.ApplyChanges(kSession);
  }
  ~ScratchBlobs() {
    manager.CloseDatabase();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TABSDiskPageManager manager;
  TABSBTreePageCacheStore pages{manager, kSession, kTableID};
  TABSBTreeBlobPageIndex index{pages};
  TABSDiskBlobStore store{manager, kSession, kTableID, index};

 private:
  std::filesystem::path dir_;
};

std::vector<std::uint8_t> Value(std::size_t size) {
  std::mt19937 random(1);
  std::vector<std::uint8_t> value(size);
  for (std::uint8_t& b : value) b = static_cast<std::uint8_t>(random());
  return value;
}

void BM_WriteAndCommit(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> value = Value(size);
  const std::size_t count = kBatchBytes / size;
  ScratchBlobs db;
  std::vector<TABSPageItemID> refs;
  for (auto _ : state) {
    refs.clear();
    for (std::size_t i = 0; i < count; ++i) refs.push_back(db.store.WriteBlob(value, {}));
    db.manager.ApplyChanges(kSession);
    state.PauseTiming();
    for (const TABSPageItemID& ref : refs) db.store.DeleteBlob(ref);
    db.manager.ApplyChanges(kSession);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * size));
}

void BM_Read(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> value = Value(size);
  const std::size_t count = kBatchBytes / size;
  ScratchBlobs db;
  std::vector<TABSPageItemID> refs;
  for (std::size_t i = 0; i < count; ++i) refs.push_back(db.store.WriteBlob(value, {}));
  db.manager.ApplyChanges(kSession);
  for (auto _ : state) {
    for (const TABSPageItemID& ref : refs) benchmark::DoNotOptimize(db.store.ReadBlob(ref, {}));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * size));
}

BENCHMARK(BM_WriteAndCommit)->Arg(20)->Arg(5000)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Arg(20)->Arg(5000)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace estampo

BENCHMARK_MAIN();
