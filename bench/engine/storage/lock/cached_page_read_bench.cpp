// A cached page read (GetPage and PutPage of a page already in the shared cache) in multi-user
// mode while no other process writes, against the same read in single-user mode. In multi-user
// mode the session works with the page's table under a table state it loaded, so the currency
// check answers from memory; the third case shows what a read costs when every cached page is
// validated by its state on disk instead.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/lock/table_pages_cache_manager.h"
#include "engine/storage/page/disk_page_manager.h"
#include "engine/storage/page/page_types.h"

namespace estampo {
namespace {

constexpr int kPageSize = 4096;
constexpr int kSession = 1;
constexpr std::int32_t kTableID = 77;
constexpr std::int32_t kTableState = 5;

enum class Mode { kSingleUser, kMultiUser, kMultiUserWithoutCurrency };

// A database with 100 record pages of one table, opened in the mode asked.
class CachedPages {
 public:
  explicit CachedPages(Mode mode)
      : name_((std::filesystem::temp_directory_path() /
               ("estampo_currency_bench_" + std::to_string(::getpid()) + "_" +
                std::to_string(++instances_) + ".abs"))
                  .string()) {
    {
      TABSDiskPageManager creator;
      creator.CreateAndOpenDatabase(name_, TABSPassword{"pw", craRijndael_128}, kPageSize, 8);
      for (int i = 0; i < 100; ++i) {
        TABSPage* page = creator.AddPage(kSession, ptTableRecord);
        page->SetTableID(kTableID);
        pages_.push_back(page->FPageNo);
        creator.PutPage(page);
      }
      creator.ApplyChanges(kSession);
      creator.CloseDatabase();
    }
    TABSPassword password{"pw", craRijndael_128};
    bool readOnly = false;
    bool repair = false;
    bool multiUser = mode != Mode::kSingleUser;
    manager_.OpenDatabase(name_, password, readOnly, repair, false, multiUser);
    if (mode == Mode::kMultiUser) {
      currency_.TableIsSLocked(kSession, kTableID);
      currency_.BeginWorkWithTable(kSession, kTableID);
      currency_.SetIsMostUpdatedLoaded(kSession, kTableID, kTableState);
      manager_.SetTablePagesCacheManager(&currency_);
    }
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < pages_.size(); ++i) Read(i);
    }
  }

  ~CachedPages() {
    manager_.SetTablePagesCacheManager(nullptr);
    manager_.CloseDatabase();
    std::filesystem::remove(name_);
  }

  void Read(std::size_t i) {
    TABSPage* page = manager_.GetPage(kSession, pages_[i % pages_.size()], ptTableRecord, true);
    benchmark::DoNotOptimize(page->Data());
    manager_.PutPage(page);
  }

 private:
  static inline int instances_ = 0;
  std::string name_;
  TABSDiskPageManager manager_;
  TABSDiskTablePagesCacheManager currency_;
  std::vector<std::int32_t> pages_;
};

void ReadCachedPages(benchmark::State& state, Mode mode) {
  CachedPages pages(mode);
  std::size_t i = 0;
  for (auto _ : state) pages.Read(i++);
}

void BM_CachedPageRead_SingleUser(benchmark::State& state) {
  ReadCachedPages(state, Mode::kSingleUser);
}
void BM_CachedPageRead_MultiUser(benchmark::State& state) {
  ReadCachedPages(state, Mode::kMultiUser);
}
void BM_CachedPageRead_MultiUserValidatedOnDisk(benchmark::State& state) {
  ReadCachedPages(state, Mode::kMultiUserWithoutCurrency);
}
BENCHMARK(BM_CachedPageRead_SingleUser);
BENCHMARK(BM_CachedPageRead_MultiUser);
BENCHMARK(BM_CachedPageRead_MultiUserValidatedOnDisk);

// Both modes timed in one run, alternating in short stretches so that both meet the same load
// from the rest of the machine, on this thread's CPU clock: the counter is the multi-user time
// over the single-user time.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_CachedPageRead_MultiOverSingle(benchmark::State& state) {
  CachedPages single(Mode::kSingleUser);
  CachedPages multi(Mode::kMultiUser);
  constexpr int kStretches = 40;
  constexpr int kReads = 10000;
  double singleSeconds = 0;
  double multiSeconds = 0;
  auto time = [](CachedPages& pages) {
    const double start = ThreadSeconds();
    for (int i = 0; i < kReads; ++i) pages.Read(static_cast<std::size_t>(i));
    return ThreadSeconds() - start;
  };
  for (auto _ : state) {
    for (int stretch = 0; stretch < kStretches; ++stretch) {
      singleSeconds += time(single);
      multiSeconds += time(multi);
    }
  }
  state.counters["multi_over_single"] = multiSeconds / singleSeconds;
}
BENCHMARK(BM_CachedPageRead_MultiOverSingle)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace estampo

BENCHMARK_MAIN();
