// Page reads and writes of 4096-byte pages through the disk page manager, plain and encrypted,
// against raw pread/pwrite of the same pages in the same run. Prints the ratio of each engine
// figure to the raw figure (CPU time, which the other loads of a shared machine disturb less than
// wall time); the aim is an encrypted read within 3x of the raw read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/page/disk_page_manager.h"

namespace estampo {
namespace {

constexpr int kPageSize = 4096;
constexpr int kPages = 256;

std::string BenchFile(const std::string& tag) {
  return (std::filesystem::temp_directory_path() /
          ("estampo_bench_" + std::to_string(::getpid()) + "_" + tag + ".abs"))
      .string();
}

// A database of kPages written pages, open for the benchmark.
struct Database {
  std::string name;
  TABSDiskPageManager manager;

  Database(const std::string& tag, const std::string& password, TABSCryptoAlgorithm algorithm)
      : name(BenchFile(tag)) {
    manager.CreateAndOpenDatabase(name, TABSPassword{password, algorithm}, kPageSize, 8);
    manager.ExtendFile(kPages);
    manager.WriteDBHeader();
    for (int n = 0; n < kPages; ++n) {
      TABSPage page;
      page.FPageNo = n;
      page.AllocPageBuffer(kPageSize);
      for (std::size_t i = 0; i < page.DataSize(); ++i)
        page.Data()[i] = static_cast<std::uint8_t>(i ^ n);
      manager.InternalWritePage(page);
    }
  }
  ~Database() {
    manager.CloseDatabase();
    std::filesystem::remove(name);
  }
};

Database& DatabaseFor(int algorithm) {
  static std::map<int, std::unique_ptr<Database>> databases;
  auto& db = databases[algorithm];
  if (!db) {
    db = algorithm < 0 ? std::make_unique<Database>("plain", "", craRijndael_128)
                       : std::make_unique<Database>(std::string(CryptoAlgorithmName(algorithm)),
                                                    "bench password",
                                                    static_cast<TABSCryptoAlgorithm>(algorithm));
  }
  return *db;
}

// Pages 0 and 1 are map pages, never encrypted: the loop uses pages 2 ... kPages - 1.
std::int32_t PageAt(std::int64_t i) { return static_cast<std::int32_t>(2 + i % (kPages - 2)); }

void BM_RawPread(benchmark::State& state) {
  Database& db = DatabaseFor(-1);
  const int fd = ::open(db.name.c_str(), O_RDONLY);
  std::vector<std::uint8_t> buffer(kPageSize);
  std::int64_t i = 0;
  for (auto _ : state) {
    const off_t at = static_cast<off_t>(db.manager.PagePosition(PageAt(i++)));
    if (::pread(fd, buffer.data(), kPageSize, at) != kPageSize) {
      state.SkipWithError("short read");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  ::close(fd);
}

void BM_RawPwrite(benchmark::State& state) {
  Database& db = DatabaseFor(-1);
  const int fd = ::open(db.name.c_str(), O_WRONLY);
  std::vector<std::uint8_t> buffer(kPageSize, 7);
  std::int64_t i = 0;
  for (auto _ : state) {
    const off_t at = static_cast<off_t>(db.manager.PagePosition(PageAt(i++)));
    if (::pwrite(fd, buffer.data(), kPageSize, at) != kPageSize) {
      state.SkipWithError("short write");
      break;
    }
  }
  ::close(fd);
}

// state.range(0): -1 for a plain database, else the TABSCryptoAlgorithm.
void BM_ReadPage(benchmark::State& state) {
  Database& db = DatabaseFor(static_cast<int>(state.range(0)));
  TABSPage page;
  std::int64_t i = 0;
  for (auto _ : state) {
    page.FPageNo = PageAt(i++);
    // A page that fails its check (or decrypts wrongly) reads as not valid.
    if (!db.manager.InternalReadPage(page)) {
      state.SkipWithError("page not read");
      break;
    }
  }
}

void BM_WritePage(benchmark::State& state) {
  Database& db = DatabaseFor(static_cast<int>(state.range(0)));
  TABSPage page;
  page.AllocPageBuffer(kPageSize);
  std::int64_t i = 0;
  for (auto _ : state) {
    page.FPageNo = PageAt(i++);
    db.manager.InternalWritePage(page);
  }
}

const std::vector<std::int64_t> kVariants = {-1, craRijndael_128, craTwofish_256, craBlowfish};

BENCHMARK(BM_RawPread);
BENCHMARK(BM_RawPwrite);
BENCHMARK(BM_ReadPage)->ArgsProduct({kVariants});
BENCHMARK(BM_WritePage)->ArgsProduct({kVariants});

// Keeps every figure so that the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // With --benchmark_repetitions the medians count, otherwise the single runs.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[name] = run.GetAdjustedCPUTime();
        medians_.insert(name);
      } else if (run.run_type == Run::RT_Iteration && medians_.count(name) == 0) {
        times_[name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    const auto raw = [&](const char* name) {
      const auto it = times_.find(name);
      return it == times_.end() ? 0.0 : it->second;
    };
    std::printf("\nRatio to the raw system call on the same pages (CPU time):\n");
    for (const auto& [name, time] : times_) {
      const bool read = name.rfind("BM_ReadPage/", 0) == 0;
      const bool write = name.rfind("BM_WritePage/", 0) == 0;
      if (!read && !write) continue;
      const double base = raw(read ? "BM_RawPread" : "BM_RawPwrite");
      const int variant = std::stoi(name.substr(name.find('/') + 1));
      const std::string label = variant < 0 ? "plain" : std::string(CryptoAlgorithmName(variant));
      std::printf("  %-6s %-16s %6.2fx\n", read ? "read" : "write", label.c_str(),
                  base > 0 ? time / base : 0.0);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace
}  // namespace estampo

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  estampo::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
