// An EXPORTER job run by the built program over the example quote: every kind of entry in one
// job, then each target checked for what the run left there.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "report/report_test_support.h"
#include "settings/settings_database.h"

namespace estampo {
namespace {

namespace fs = std::filesystem;
using testing::Quoted;
using testing::RunCommand;

const fs::path kExamples = EXAMPLES_DIR;
const fs::path kQuoteTemplate =
    kExamples / "templates/Documents/Devis/Standard/Caldrine/Portrait/Prix nets.fr3";
const fs::path kQuoteData = kExamples / "data/devis_menuiserie.xml";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Terms of sale of 270 characters, 309 bytes: a cut by bytes would lose "FIN-VISIBLE", the
// 255 characters kept end with "abcdefghijklm", and "COUPE-APRES" lies beyond them.
std::string LongTerms() {
  std::string terms = "DEBUT-CGV";
  for (int i = 0; i < 22; ++i) terms += " échéances";
  return terms + " FIN-VISIBLE abcdefghijklm COUPE-APRES";
}

// Share of the pixels of the strip where the first page's "Désignation" stands (found with
// pdftotext's word boxes, rendered at 72 dpi so that a pixel is a point) that are within a small
// distance of the colour: the line heading is white text on a #1F3A5F fill, and without the fill
// the strip is white.
double ShareOfColourBehindHeading(const fs::path& pdf, int r, int g, int b) {
  const std::string boxes = RunCommand("pdftotext -f 1 -l 1 -bbox " + Quoted(pdf.string()) + " -");
  const std::size_t word = boxes.find(">Désignation<");
  if (word == std::string::npos) return 0;
  const std::size_t line = boxes.rfind("<word", word);
  // pdftotext writes its coordinates with a "." whatever the locale.
  const auto attribute = [&](const char* name) {
    const char* at = boxes.c_str() + boxes.find(name, line) + std::strlen(name);
    double value = 0;
    std::from_chars(at, boxes.c_str() + boxes.size(), value);
    return value;
  };
  const int x0 = static_cast<int>(attribute("xMin=\"")),
            x1 = static_cast<int>(attribute("xMax=\""));
  const int y0 = static_cast<int>(attribute("yMin=\"")),
            y1 = static_cast<int>(attribute("yMax=\""));
  RunCommand("pdftoppm -r 72 -f 1 -l 1 -singlefile " + Quoted(pdf.string()) + " " +
             Quoted(pdf.string()));
  const fs::path image = pdf.string() + ".ppm";
  std::ifstream in(image, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, depth = 0;
  in >> magic >> width >> height >> depth;
  in.get();
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  fs::remove(image);
  int inside = 0, total = 0;
  for (int y = std::max(y0, 0); y <= y1 && y < height; ++y) {
    for (int x = std::max(x0, 0); x <= x1 && x < width; ++x) {
      const unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
      ++total;
      if (std::abs(p[0] - r) + std::abs(p[1] - g) + std::abs(p[2] - b) < 24) ++inside;
    }
  }
  return total == 0 ? 0 : static_cast<double>(inside) / total;
}

enum class Outcome { Written, Skipped, Failed };

struct Entry {
  const char* name;
  std::string rapport, xml, target;
  bool stale;  // an older file lies at the target before the run
  Outcome outcome;
  std::string shown;  // Written: a text of the PDF; Failed: a part of the reported error
};

class ExporterRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TestFolder("exporter");
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "out");
    fs::copy_file(ESTAMPO_EXE, dir_ / "bin" / "estampo");
    std::ofstream(dir_ / "bin" / "Estampo.ini") << "[Database]\nFichier=\n";
    const fs::path database = dir_ / "bin" / "Estampo.abs";
    testing::CreateSettingsDatabase(database);
    TDataModuleAbs settings;
    settings.OpenSettings(database.string());
    settings.SetMemo({"LYON", "", "Devis", "CGV"}, LongTerms());
    settings.SetString({"LYON", "", "Devis", "PiedDePage1"}, "PIED-AGENCE-LYON");
    settings.CloseSettings();
  }

  // Runs the job from dir_, as the host starts the program from its installation; returns the
  // exit code (124 when the window never closed).
  int Run(const std::vector<Entry>& entries) {
    std::ostringstream job;
    job << "[Configuration]\nAgence=LYON\nUtilisateur=MBERNARD\n[Export]\nNombre=" << entries.size()
        << "\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      const std::size_t n = i + 1;
      if (!e.rapport.empty()) job << "Rapport" << n << "=" << e.rapport << "\n";
      if (!e.xml.empty()) job << "Xml" << n << "=" << e.xml << "\n";
      if (!e.target.empty()) job << "Export" << n << "=" << e.target << "\n";
      if (e.stale) std::ofstream(Target(e)) << "ancien contenu";
    }
    std::ofstream(dir_ / "job.ini") << job.str();
    const std::string command =
        "cd " + Quoted(dir_.string()) + " && ESTAMPO_DIALOG_LOG=" + Quoted(Log().string()) +
        " ESTAMPO_AUTOCLOSE=0 QT_QPA_PLATFORM=offscreen LC_NUMERIC=fr_FR.UTF-8 "
        "LC_TIME=fr_FR.UTF-8 timeout 600 bin/estampo job.ini EXPORTER >/dev/null 2>&1";
    int status = -1;
    RunCommand(command, &status);
    return status;
  }

  fs::path Target(const Entry& e) const {
    return fs::path(e.target).is_absolute() ? fs::path(e.target) : dir_ / e.target;
  }
  fs::path Log() const { return dir_ / "dialogs.log"; }

  fs::path dir_;
};

TEST_F(ExporterRun, WritesTheCompleteEntriesAndSkipsTheFailedOnesWithoutStopping) {
  const std::string quote = kQuoteTemplate.string();
  const std::string data = kQuoteData.string();
  const std::string out = (dir_ / "out").string() + "/";
  std::ofstream(dir_ / "casse.xml") << "<?xml version=\"1.0\"?><document><entete table=";
  // Entries are numbered among the complete ones: the incomplete second is not counted.
  const std::vector<Entry> entries = {
      {"first quote, terms cut", quote, data, out + "un.pdf", false, Outcome::Written,
       "FIN-VISIBLE abcdefghijklm"},
      {"no data file named", quote, "", out + "incomplet.pdf", false, Outcome::Skipped, ""},
      {"missing template", (dir_ / "absent.fr3").string(), data, out + "modele_absent.pdf", true,
       Outcome::Failed, "Exportation 2 (" + out + "modele_absent.pdf) : Modèle introuvable : "},
      {"missing data: the previous data again", quote, (dir_ / "absent.xml").string(),
       out + "donnees_absentes.pdf", false, Outcome::Written, "DEV-2024-0318"},
      {"existing target", quote, data, out + "existant.pdf", true, Outcome::Written,
       "PIED-AGENCE-LYON"},
      {"target folder missing", quote, data, (dir_ / "pas_de_dossier" / "x.pdf").string(), false,
       Outcome::Failed, "Exportation 5 (" + (dir_ / "pas_de_dossier" / "x.pdf").string() + ") : "},
      {"broken data file", quote, (dir_ / "casse.xml").string(), out + "casse.pdf", true,
       Outcome::Failed, "Exportation 6 (" + out + "casse.pdf) : "},
      {"no folder: the current one", quote, data, "sans_dossier.pdf", false, Outcome::Written,
       "DEV-2024-0318"},
  };
  ASSERT_EQ(Run(entries), 0) << ReadAll(Log());

  const std::string log = ReadAll(Log());
  std::istringstream lines(log);
  std::string line;
  std::vector<std::string> notices;
  while (std::getline(lines, line)) {
    if (line.rfind("window|", 0) == 0) continue;
    EXPECT_EQ(line.rfind("warning|Estampo|TFicheExporter::Timer1Timer : Exportation ", 0), 0u)
        << line;
    EXPECT_NE(line.find("\\nDocument ignoré, l'exportation continue.|ok"), std::string::npos)
        << line;
    notices.push_back(line);
  }
  std::size_t failed = 0;
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    const fs::path target = Target(e);
    if (e.outcome != Outcome::Written) {
      EXPECT_FALSE(fs::exists(target));
      if (e.outcome == Outcome::Failed && failed < notices.size()) {
        EXPECT_NE(notices[failed++].find(e.shown), std::string::npos) << log;
      }
      continue;
    }
    int status = -1;
    const std::string info = RunCommand("pdfinfo " + Quoted(target.string()) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Author:          Caldrine"), std::string::npos) << info;
    const std::string text = RunCommand("pdftotext " + Quoted(target.string()) + " -");
    EXPECT_NE(text.find(e.shown), std::string::npos) << text;
    EXPECT_NE(text.find("DEBUT-CGV"), std::string::npos);
    EXPECT_EQ(text.find("COUPE"), std::string::npos);
    EXPECT_GT(ShareOfColourBehindHeading(target, 0x1F, 0x3A, 0x5F), 0.5) << "the heading's fill";
  }
  EXPECT_EQ(failed, notices.size()) << log;
  EXPECT_EQ(failed, 3u) << log;
  // Nothing half-written is left beside the targets.
  std::vector<std::string> files;
  for (const auto& f : fs::directory_iterator(dir_ / "out")) files.push_back(f.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"donnees_absentes.pdf", "existant.pdf", "un.pdf"}));
}

}  // namespace
}  // namespace estampo
