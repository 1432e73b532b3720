// An EXPORTER job of 100 quotes (the example quote, 20 lines, with the example installation's
// print configuration of agency LYON: logo, terms, footers), in a private copy of the example
// installation.
//   BM_ExporterJob   end to end: the built program started as the host starts it, timed from the
//                    process start to the last PDF written (its modification time); documents
//                    per second. The window's one-second start timer is part of that time, as it
//                    is of every real run.
//   BM_BatchRun      the same 100 entries through the batch run in this process, timed per step:
//                    documents per second and the share of the time spent in the report engine
//                    (template loading, layout and PDF writing) against reading the data and the
//                    settings.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "export/batch_export.h"
#include "settings_module.h"

extern char** environ;

namespace estampo {
namespace {

namespace fs = std::filesystem;

constexpr int kQuotes = 100;
const fs::path kExamples = EXAMPLES_DIR;

// The example installation in a temporary folder, with the job and its 100 entries.
struct Installation {
  fs::path dir;
  std::vector<ExportEntry> entries;

  Installation() {
    char pattern[] = "/tmp/estampo_export_bench_XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    fs::copy_file(ESTAMPO_EXE, dir / "estampo");
    fs::copy_file(kExamples / "Estampo.ini", dir / "Estampo.ini");
    fs::copy(kExamples / "Images", dir / "Images", fs::copy_options::recursive);
    fs::create_directories(dir / "exports");
    const std::string build =
        std::string(ESTAMPO_DB_EXE) + " sql " + (dir / "Estampo.abs").string() + " --password '" +
        SettingsPassword() + "' < " + (kExamples / "parametres.sql").string() + " > /dev/null";
    if (std::system(build.c_str()) != 0) throw std::runtime_error("cannot build Estampo.abs");
    std::ofstream job(dir / "export.ini");
    job << "[Configuration]\nAgence=LYON\nUtilisateur=MBERNARD\n[Export]\nNombre=" << kQuotes
        << "\n";
    const fs::path quote =
        kExamples / "templates/Documents/Devis/Standard/Caldrine/Portrait/Prix nets.fr3";
    for (int i = 1; i <= kQuotes; ++i) {
      ExportEntry e{quote.string(), (kExamples / "data/devis_menuiserie.xml").string(),
                    (dir / "exports" / ("devis_" + std::to_string(i) + ".pdf")).string()};
      job << "Rapport" << i << "=" << e.templateFile << "\nXml" << i << "=" << e.dataFile
          << "\nExport" << i << "=" << e.pdfFile << "\n";
      entries.push_back(e);
    }
    // The logo setting is relative to the installation folder, where the host starts the program.
    fs::current_path(dir);
  }
  ~Installation() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  void ClearExports() const {
    for (const ExportEntry& e : entries) fs::remove(e.pdfFile);
  }
};

Installation& Setup() {
  static Installation installation;
  return installation;
}

double Seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9; }

void BM_ExporterJob(benchmark::State& state) {
  const Installation& inst = Setup();
  const std::string exe = (inst.dir / "estampo").string();
  const std::string job = (inst.dir / "export.ini").string();
  for (auto _ : state) {
    inst.ClearExports();
    timespec start{};
    clock_gettime(CLOCK_REALTIME, &start);
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(job.c_str()),
                    const_cast<char*>("EXPORTER"), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot start the program");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    timespec end{};
    clock_gettime(CLOCK_REALTIME, &end);
    double last = 0;
    int written = 0;
    for (const ExportEntry& e : inst.entries) {
      struct stat info {};
      if (stat(e.pdfFile.c_str(), &info) != 0) continue;
      ++written;
      last = std::max(last, Seconds(info.st_mtim));
    }
    if (written != kQuotes) {
      state.SkipWithError("not every PDF was written");
      return;
    }
    const double elapsed = last - Seconds(start);
    state.SetIterationTime(elapsed);
    state.counters["process_s"] = Seconds(end) - Seconds(start);
    state.counters["to_last_pdf_s"] = elapsed;
    state.counters["docs_per_s"] = kQuotes / elapsed;
  }
}
BENCHMARK(BM_ExporterJob)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

// Time spent in each step of the run.
class StepClock : public BatchExportObserver {
 public:
  void StepStarted(int, BatchStep) override { started_ = Clock::now(); }
  void StepDone(int, BatchStep step) override {
    spent_[step] += std::chrono::duration<double>(Clock::now() - started_).count();
  }
  void EntryDone(int, const std::optional<std::string>& error) override {
    if (error) throw std::runtime_error(*error);
  }
  double Spent(BatchStep step) const {
    const auto it = spent_.find(step);
    return it == spent_.end() ? 0 : it->second;
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point started_;
  std::map<BatchStep, double> spent_;
};

void BM_BatchRun(benchmark::State& state) {
  const Installation& inst = Setup();
  const std::unique_ptr<SettingsStore> settings = NewSettingsModule();
  double total = 0;
  StepClock clock;
  for (auto _ : state) {
    inst.ClearExports();
    BatchExport batch(*settings, {(inst.dir / "Estampo.abs").string(), "LYON", "MBERNARD"});
    const auto start = std::chrono::steady_clock::now();
    const int written = batch.Run(inst.entries, clock);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (written != kQuotes) state.SkipWithError("not every PDF was written");
  }
  const double engine = clock.Spent(BatchStep::Template) + clock.Spent(BatchStep::Layout) +
                        clock.Spent(BatchStep::Pdf);
  const double documents = static_cast<double>(kQuotes) * state.iterations();
  state.counters["docs_per_s"] = documents / total;
  state.counters["engine_share"] = engine / total;
  state.counters["layout_share"] = clock.Spent(BatchStep::Layout) / total;
  state.counters["pdf_share"] = clock.Spent(BatchStep::Pdf) / total;
  state.counters["data_share"] = clock.Spent(BatchStep::Data) / total;
  state.counters["settings_share"] = clock.Spent(BatchStep::Configuration) / total;
}
BENCHMARK(BM_BatchRun)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace estampo

int main(int argc, char** argv) {
  // The example data is written under French regional settings; the program, started by the
  // benchmark, inherits these variables.
  setenv("LC_NUMERIC", "fr_FR.UTF-8", 1);
  setenv("LC_TIME", "fr_FR.UTF-8", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("ESTAMPO_AUTOCLOSE", "0", 1);
  setenv("ESTAMPO_DIALOG_LOG", "/dev/null", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
