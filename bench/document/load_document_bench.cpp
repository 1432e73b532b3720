// Loading a generated 2,000-line quote end to end (read, decode, parse, define, convert, fill the
// three tables), beside pugixml's bare parse of the same bytes with the load's parse options, the
// limit the load can approach.
// Prints MB/s and rows/s for each and, at the end, the load's share of the bare parse rate (of
// the medians of the repetitions; rates are per CPU second).
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "document/read_xml.h"
#include "platform/regional_settings.h"

namespace estampo {
namespace {

constexpr int kLines = 2000;

std::string Value(const char* name, const char* type, const std::string& text) {
  return std::string("<") + name + " type=\"" + type + "\">" + text + "</" + name + ">";
}

// A quote as the host writes it: a header, kLines lines of 14 values, each with two nested
// descriptions, and one more description per line beside the lines. ISO-8859-1.
std::string GenerateQuote() {
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<document "
         "index_field_names_ligne=\"Id\" index_field_names_ligneDescription=\"Id;Ordre\">\n"
      << "<entete table=\"header\">" << Value("typeDocNom", "string", "Devis")
      << Value("clientNom", "string", "H\xE9l\xE8ne Lef\xE8vre")
      << Value("dateDocument", "date", "12/03/2024") << Value("totalHT", "double", "123456,78")
      << "</entete>\n<lignes>\n";
  std::ostringstream beside;
  for (int i = 1; i <= kLines; ++i) {
    const std::string id = std::to_string(i);
    xml << "<ligne table=\"ligne\">" << Value("Id", "int", id)
        << Value("Modele", "string", "Fen\xEAtre PVC 2 vantaux " + id)
        << Value("Piece", "string", "S\xE9jour") << Value("Largeur", "int", "1200")
        << Value("Hauteur", "int", "1350") << Value("Quantite", "int", "2")
        << Value("PrixUnitaireHT", "double", "689,00") << Value("Remise", "double", "10,00")
        << Value("TotalHT", "double", "1240,20") << Value("TotalTVACorse", "double", "1364,22")
        << Value("Couleur", "string", "Blanc") << Value("Motorise", "bool", "False")
        << Value("DateLivraison", "date", "26/03/2024")
        << Value("descriptifTechnique", "string",
                 "Dormant 70 mm, ouvrant 5 chambres, vitrage 4/16/4 argon, pose en r\xE9novation.");
    for (int order = 1; order <= 2; ++order) {
      xml << "<description table=\"ligne_description\">" << Value("Id", "int", id)
          << Value("Ordre", "int", std::to_string(order))
          << Value("Texte", "string",
                   "Cr\xE9mone \xE0 galet, poign\xE9"
                   "e centr\xE9"
                   "e.")
          << "</description>";
    }
    xml << "</ligne>\n";
    beside << "<description table=\"ligne_description\">" << Value("Id", "int", id)
           << Value("Ordre", "int", "3") << Value("Texte", "string", "Habillage ext\xE9rieur.")
           << "</description>\n";
  }
  xml << "</lignes>\n<descriptions>\n" << beside.str() << "</descriptions>\n</document>\n";
  return xml.str();
}

const std::string& QuoteFile() {
  static const std::string path = [] {
    const std::string file = "/tmp/estampo_bench_quote.xml";
    std::ofstream(file, std::ios::binary) << GenerateQuote();
    return file;
  }();
  return path;
}

std::string FileBytes() {
  std::ifstream file(QuoteFile(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

constexpr double kRowsPerLoad = 1 + kLines + 3.0 * kLines;

void BM_LoadDocument(benchmark::State& state) {
  ScopedRegionalSettings french(FrenchFormatSettings());
  const size_t bytes = FileBytes().size();
  TMemTable header("memTableHeader"), lines("memTableMaster"), descriptions("memTableDescription");
  TReportDataSet headerSet("h", &header), lineSet("l", &lines), descriptionSet("d", &descriptions);
  descriptions.SetMasterSource(&lines);
  for (auto _ : state) {
    TReadXml reader;
    reader.SetFileName(QuoteFile());
    reader.SetTables(&header, &lines, &descriptions);
    reader.SetDataSets(&headerSet, &lineSet, &descriptionSet);
    benchmark::DoNotOptimize(reader.LoadDocument());
    headerSet.SetFieldAliases({});  // the reader only appends
    lineSet.SetFieldAliases({});
    descriptionSet.SetFieldAliases({});
  }
  if (lines.RecordCount() != kLines) state.SkipWithError("the lines did not all load");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["rows/s"] =
      benchmark::Counter(kRowsPerLoad * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_PugixmlBareParse(benchmark::State& state) {
  const std::string bytes = FileBytes();
  for (auto _ : state) {
    pugi::xml_document document;
    const auto result = document.load_buffer(bytes.data(), bytes.size(), TReadXml::ParseOptions());
    if (!result) state.SkipWithError(result.description());
    benchmark::DoNotOptimize(document.first_child());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["rows/s"] =
      benchmark::Counter(kRowsPerLoad * state.iterations(), benchmark::Counter::kIsRate);
}

// Medians of several runs: on a machine shared with other work single runs scatter.
BENCHMARK(BM_LoadDocument)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_PugixmlBareParse)->Unit(benchmark::kMillisecond)->Repetitions(7);

// Console output plus the ratio of the two byte rates once both have run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With --benchmark_repetitions the median counts; otherwise the single run.
    for (const Run& run : runs) {
      const auto found = run.counters.find("bytes_per_second");
      if (found == run.counters.end()) continue;
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        rates_[name] = found->second.value;
        medians_.insert(name);
      } else if (run.run_type == Run::RT_Iteration && medians_.count(name) == 0) {
        rates_[name] = found->second.value;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto load = rates_.find("BM_LoadDocument");
    const auto parse = rates_.find("BM_PugixmlBareParse");
    if (load == rates_.end() || parse == rates_.end() || parse->second <= 0) return;
    std::printf(
        "document size %.2f MB, %d lines; load at %.1f%% of the bare parse rate "
        "(aim: at least 60%%)\n",
        FileBytes().size() / 1e6, kLines, 100.0 * load->second / parse->second);
  }

 private:
  std::map<std::string, double> rates_;
  std::set<std::string> medians_;
};

}  // namespace
}  // namespace estampo

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  estampo::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::remove(estampo::QuoteFile().c_str());
  return 0;
}
