// The example quote and report of examples/data, loaded as the print manager loads them, and the
// estampo-doc tool run on them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>

#include <unistd.h>

#include "document/read_xml.h"
#include "platform/regional_settings.h"

namespace estampo {
namespace {

// Ends with a slash so that file names can be appended directly.
const std::string kData = std::string(EXAMPLES_DIR) + "/data/";

class ExampleDocumentTest : public ::testing::Test {
 protected:
  // Returns what LoadDocument reports: empty for the quote, and the template file name for the
  // report.
  std::string Load(const std::string& file) {
    // Links descriptions to lines, so the descriptions table shows only the records of the current
    // line. The quote test undoes this at the end to count every description.
    descriptions_.SetMasterSource(&lines_);
    TReadXml reader;
    reader.SetFileName(kData + file);
    reader.SetTables(&header_, &lines_, &descriptions_);
    reader.SetDataSets(&headerSet_, &lineSet_, &descriptionSet_);
    return reader.LoadDocument();
  }

  // Declared first, so the French settings are in force before the tables are built and until
  // after they are destroyed. The example files hold comma decimals and day-first dates, which
  // fail under en_US.
  ScopedRegionalSettings french_{FrenchFormatSettings()};
  TMemTable header_{"memTableHeader"};
  TMemTable lines_{"memTableMaster"};
  TMemTable descriptions_{"memTableDescription"};
  // Each data set pairs a display name with its table, and alias lookups below go through these
  // sets.
  TReportDataSet headerSet_{"Données du dossier", &header_};
  TReportDataSet lineSet_{"Données des lignes produits", &lines_};
  TReportDataSet descriptionSet_{"Description des lignes produits", &descriptions_};
};

TEST_F(ExampleDocumentTest, QuoteLoadsWithTypesAliasesOrderAndDescriptions) {
  EXPECT_EQ(Load("devis_menuiserie.xml"), "");
  headerSet_.Refresh();
  lineSet_.Refresh();
  descriptionSet_.Refresh();

  ASSERT_EQ(header_.RecordCount(), 1);
  EXPECT_EQ(header_.FieldByName("typeDocNom").AsString(), "Devis");
  EXPECT_EQ(header_.FieldByName("clientNom").AsString(), "Hélène et François Lefèvre");
  EXPECT_EQ(header_.FieldByName("clientMail").AsString(), "helene.lefevre@exemple.fr");
  // The date is printed under the French settings of the fixture.
  EXPECT_EQ(header_.FieldByName("dateDocument").AsString(), "12/03/2024");
  EXPECT_EQ(header_.FieldByName("delaiSemaines").DataType(), TFieldType::ftInteger);
  EXPECT_TRUE(header_.FieldByName("poseIncluse").AsBoolean());
  EXPECT_EQ(headerSet_.FieldNameOfAlias("Référence chantier"), "referenceChantier");

  const std::map<std::string, TFieldType> lineTypes = {
      {"Id", TFieldType::ftInteger},       {"Modele", TFieldType::ftString},
      {"Quantite", TFieldType::ftInteger}, {"TotalTVACorse", TFieldType::ftFloat},
      {"Motorise", TFieldType::ftBoolean}, {"descriptifTechnique", TFieldType::ftString},
      {"Croquis", TFieldType::ftGraphic}};
  for (const auto& [name, type] : lineTypes) {
    EXPECT_EQ(lines_.FieldByName(name).DataType(), type) << name;
  }
  EXPECT_EQ(lineSet_.AliasOfField("TotalTVACorse"), "Total TTC");
  // A field with no alias gives back its own name.
  EXPECT_EQ(lineSet_.AliasOfField("Gamme"), "Gamme");

  // Lines in Id order; the line totals add up to the header's; every sketch loaded as a PNG;
  // each line shows its own descriptions, in order.
  double total = 0;
  int previousId = 0, lines = 0, sketches = 0, descriptions = 0;
  // For each line, the inner loop sees only that line's descriptions, through the master source
  // set in Load, and their Ordre must run 1, 2, 3 and so on.
  for (lines_.First(); !lines_.Eof(); lines_.Next()) {
    const int id = lines_.FieldByName("Id").AsInteger();
    EXPECT_GT(id, previousId);
    previousId = id;
    ++lines;
    total += lines_.FieldByName("TotalHT").AsFloat();
    const TBytes sketch = lines_.FieldByName("Croquis").AsBytes();
    if (!sketch.empty()) {
      ++sketches;
      // The first four bytes must be the PNG signature.
      EXPECT_EQ(std::string(sketch.begin(), sketch.begin() + 4), "\x89PNG");
    }
    int order = 0;
    for (descriptions_.First(); !descriptions_.Eof(); descriptions_.Next()) {
      EXPECT_EQ(descriptions_.FieldByName("Id").AsInteger(), id);
      EXPECT_EQ(descriptions_.FieldByName("Ordre").AsInteger(), ++order);
      ++descriptions;
    }
  }
  EXPECT_EQ(lines, 20);
  EXPECT_EQ(sketches, 18);
  // A tolerance of half a cent absorbs rounding in the summed line totals.
  EXPECT_NEAR(total, header_.FieldByName("totalHT").AsFloat(), 0.005);
  descriptions_.SetMasterSource(nullptr);
  // With the link removed, RecordCount covers all descriptions.
  EXPECT_EQ(descriptions, descriptions_.RecordCount());  // none is left without its line
  EXPECT_GT(descriptions, 20);
}

TEST_F(ExampleDocumentTest, ReportNamesItsTemplateAndHasNoDocumentType) {
  EXPECT_EQ(Load("rapport_planning_poses.xml"), "Planning des poses.fr3");
  // The report has no document-type field, and its description table is never opened.
  EXPECT_EQ(header_.FindField("typeDocNom"), nullptr);
  EXPECT_FALSE(descriptions_.Active());
  lines_.First();
  EXPECT_EQ(lines_.FieldByName("DatePose").AsString(), "18/03/2024");
  EXPECT_EQ(lines_.FieldByName("Heure").AsString(), "08:00");
  lines_.Last();
  EXPECT_EQ(lines_.FieldByName("Client").AsString(), "Hélène et François Lefèvre");
}

// Runs estampo-doc; returns its exit code, with stdout and stderr.
int RunTool(const std::string& arguments, std::string& out, std::string& err) {
  // One file per process: ctest runs the tests of this file side by side.
  const std::string errFile =
      ::testing::TempDir() + "estampo_doc_stderr_" + std::to_string(getpid()) + ".txt";
  // popen reads only stdout, so stderr is redirected to a file in the same shell command. The
  // arguments go through the shell, which is why callers quote the paths.
  const std::string command = std::string(ESTAMPO_DOC_EXE) + " " + arguments + " 2>" + errFile;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::array<char, 4096> buffer;
  out.clear();
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  // pclose returns the wait status, which is decoded below.
  const int status = pclose(pipe);
  err.clear();
  if (FILE* file = std::fopen(errFile.c_str(), "rb")) {
    while ((n = fread(buffer.data(), 1, buffer.size(), file)) > 0) err.append(buffer.data(), n);
    std::fclose(file);
  }
  // The temporary file is removed whether or not it could be read.
  std::remove(errFile.c_str());
  // A tool killed by a signal also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EstampoDocTool, DumpsTheDocumentAsJson) {
  std::string out, err;
  // The path is quoted for the shell.
  ASSERT_EQ(RunTool("dump '" + kData + "rapport_planning_poses.xml' --locale fr_FR", out, err), 0)
      << err;
  // rfind with position 0 tests that the output starts with this text.
  EXPECT_EQ(out.rfind("{\n  \"template\": \"Planning des poses.fr3\",\n  \"tables\": {\n", 0), 0u)
      << out;
  EXPECT_NE(out.find(R"({"name": "DatePose", "type": "date", "size": 0, "alias": "Date de pose"})"),
            std::string::npos);
  // Dates are written in ISO form and numbers with a point, although the input used French
  // formats.
  EXPECT_NE(out.find(R"("DatePose": "2024-03-18", "Heure": "08:00", "Equipe": "Équipe Paoli", )"
                     R"("DureeJours": 1.5,)"),
            std::string::npos);
  EXPECT_EQ(out.find("\"ligne_description\""), std::string::npos);  // no definitions: absent

  ASSERT_EQ(RunTool("dump '" + kData + "devis_menuiserie.xml' --locale fr_FR", out, err), 0) << err;
  // A binary field is shown only by its byte count.
  EXPECT_NE(out.find(R"("Croquis": {"bytes": 353}})"), std::string::npos);
  EXPECT_NE(out.find(R"("Motorise": true,)"), std::string::npos);
}

TEST(EstampoDocTool, ErrorsGoToStderrWithExitCodeOne) {
  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"dump '" + kData + "devis_menuiserie.xml' --locale en_US",
       "Cannot convert '10,00' to double for field 'tauxTVA' of table 'header'"},
      {"dump '" + kData + "absent.xml'", "not found"},
      {"dump '" + kData + "devis_menuiserie.xml' --locale xx_YY", "Unknown locale: xx_YY"},
      {"show '" + kData + "devis_menuiserie.xml'", "usage: estampo-doc dump"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(RunTool(c.arguments, out, err), 1) << c.arguments;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // On error nothing at all goes to stdout.
    EXPECT_EQ(out, "") << c.arguments;
  }
}

}  // namespace
}  // namespace estampo
