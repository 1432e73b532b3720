// The job file, the export list and the installation file read from real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "job/export_list.h"
#include "job/installation_file.h"
#include "job/job_file.h"

namespace estampo {
namespace {

namespace fs = std::filesystem;

// Gives each test its own empty folder under the gtest temporary directory, named after the test,
// so tests never read one another's files.
class RunFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("estampo_run_files_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A folder left over from an earlier interrupted run is removed first, so every test starts
    // from an empty folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The error_code overload reports a failed removal in the code instead of throwing out of
    // TearDown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Binary mode writes each "\n" unchanged. The temporary ofstream is flushed and closed at the
  // end of the statement, so the file is complete before its full path is returned to the reader
  // under test.
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  // Ends with a slash, so tests build paths as Folder() + "absent.ini" and pass it whole as an
  // installation folder.
  std::string Folder() const { return dir_.string() + "/"; }

  fs::path dir_;
};

// Each case writes a job text, reads it back through ReadJobFile and checks the Job with its own
// lambda. Every read, even of an empty file, must report exactly six progress steps.
TEST_F(RunFiles, JobFileCases) {
  using Check = void (*)(const Job&);
  struct Case {
    const char* name;
    const char* text;
    Check check;
  };
  const Case cases[] = {
      {"all defaults", "",
       [](const Job& j) {
         EXPECT_EQ(j.agence, "");
         EXPECT_TRUE(j.rights.empty());
         EXPECT_TRUE(j.attachments.empty());
         // -1 is the default print type, outside the values the price mode labels cover.
         EXPECT_EQ(j.typeImpression, -1);
         EXPECT_TRUE(j.croquis);
         EXPECT_TRUE(j.dimensions);
         // Absent keys take their defaults: nomFournisseur off, while croquis, dimensions and uw
         // are on.
         EXPECT_FALSE(j.nomFournisseur);
         EXPECT_TRUE(j.uw);
       }},
      {"names in other letter case",
       "[configuration]\nagence=AG1\nUTILISATEUR=jdupont\n[documents]\ntypeimpression=4\n"
       "TYPEDOCUMENT=Devis\n",
       [](const Job& j) {
         // Sections and keys are found whatever their letter case: "[configuration]",
         // "UTILISATEUR" and "typeimpression" all match.
         EXPECT_EQ(j.agence, "AG1");
         EXPECT_EQ(j.utilisateur, "jdupont");
         EXPECT_EQ(j.typeImpression, 4);
         EXPECT_EQ(j.typeDocument, "Devis");
       }},
      {"gap in attachments",
       "[PiecesJointes]\nNombre=3\nFichier1=a.pdf\nFichier2=\nFichier3=c.pdf\n",
       [](const Job& j) {
         // An empty Fichier2 is skipped rather than kept as an empty name, so Nombre=3 yields two
         // attachments.
         EXPECT_EQ(j.attachments, (std::vector<std::string>{"a.pdf", "c.pdf"}));
       }},
      {"attachments beyond Nombre ignored",
       "[PiecesJointes]\nNombre=2\nFichier1=a\nFichier2=b\nFichier3=c\n",
       [](const Job& j) {
         // Only numbers 1 to Nombre are looked up, so Fichier3 is ignored when Nombre=2.
         EXPECT_EQ(j.attachments, (std::vector<std::string>{"a", "b"}));
       }},
      {"the largest Nombre reads the keys there are",
       "[PiecesJointes]\nNombre=2147483647\nFichier1=a\nfichier3=c\nFichier02=x\nFichier0=y\n"
       "Fichier=z\nFichier-1=w\n",
       [](const Job& j) {
         // Only the keys a lookup of Fichier1, Fichier2... would name, in number order.
         EXPECT_EQ(j.attachments, (std::vector<std::string>{"a", "c"}));
       }},
      {"attachments in number order, not file order",
       "[PiecesJointes]\nNombre=10\nFichier10=j\nFichier2=b\nFichier1=a\n",
       [](const Job& j) {
         // With Nombre=10 the keys Fichier1, Fichier2 and Fichier10 give a, b, j in number order,
         // although the file lists Fichier10 first. The numbers 3 to 9 have no key and add
         // nothing.
         EXPECT_EQ(j.attachments, (std::vector<std::string>{"a", "b", "j"}));
       }},
      {"attachments in key number order, whatever the file order",
       "[PiecesJointes]\nNombre=3\nFichier3=c\nFichier1=a\nFichier01=not a key of the list\n",
       [](const Job& j) {
         // Fichier01 is not the key name Fichier1, so it does not count as entry 1.
         EXPECT_EQ(j.attachments, (std::vector<std::string>{"a", "c"}));
       }},
      {"the largest Nombre costs only the keys present",
       "[PiecesJointes]\nNombre=2147483647\nFichier2=b\nFichier1=a\nFichier2147483647=z\n",
       [](const Job& j) {
         // Fichier2147483647 sits at the very top of the allowed range and is still read. The case
         // also has to finish, so the reader must not look up every number up to Nombre.
         EXPECT_EQ(j.attachments, (std::vector<std::string>{"a", "b", "z"}));
       }},
      {"negative Nombre reads nothing", "[PiecesJointes]\nNombre=-1\nFichier1=a\n",
       [](const Job& j) { EXPECT_TRUE(j.attachments.empty()); }},
      {"booleans", "[Documents]\nCroquis=0\nDimensions=vrai\nUW=0\nNomFournisseur=5\n",
       [](const Job& j) {
         // Croquis=0 turns off a flag whose default is on.
         EXPECT_FALSE(j.croquis);
         EXPECT_TRUE(j.dimensions);  // a word is not an integer: the default
         EXPECT_FALSE(j.uw);
         // Any nonzero integer counts as true: NomFournisseur=5 turns the flag on.
         EXPECT_TRUE(j.nomFournisseur);
       }},
      {"a word on keys whose default is false",
       "[Impression_Configuration]\nDroits=vrai\n[Documents]\nNomFournisseur=vrai\nCroquis=vrai\n",
       [](const Job& j) {
         // A word that is not an integer keeps the default here as well: Droits and NomFournisseur
         // stay off and Croquis stays on.
         EXPECT_TRUE(j.rights.empty());
         EXPECT_FALSE(j.nomFournisseur);
         EXPECT_TRUE(j.croquis);
       }},
      {"malformed TypeImpression", "[Documents]\nTypeImpression=deux\n",
       [](const Job& j) { EXPECT_EQ(j.typeImpression, -1); }},
      {"two signs in TypeImpression", "[Documents]\nTypeImpression=+-3\n",
       [](const Job& j) { EXPECT_EQ(j.typeImpression, -1); }},
      {"rights", "[Impression_Configuration]\nDroits=1\n",
       [](const Job& j) {
         // Droits=1 adds to rights the name of the section that holds the key.
         EXPECT_EQ(j.rights, (std::vector<std::string>{"Impression_Configuration"}));
       }},
      {"rights off", "[Impression_Configuration]\nDroits=0\n",
       [](const Job& j) { EXPECT_TRUE(j.rights.empty()); }},
      {"paths kept as written",
       "[FichierXml]\nPath=\"C:\\Devis\\D 001.xml\"\n[Documents]\nOrientation=Paysage\n"
       "TypeSousDocument=Standard\n",
       [](const Job& j) {
         // The surrounding double quotes are removed, while the backslashes and the space inside
         // the path are kept.
         EXPECT_EQ(j.xmlPath, "C:\\Devis\\D 001.xml");
         EXPECT_EQ(j.orientation, "Paysage");
         EXPECT_EQ(j.typeSousDocument, "Standard");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int steps = 0;
    // Each case overwrites the same job.ini. The lambda counts the progress callbacks the reader
    // makes.
    c.check(ReadJobFile(Write("job.ini", c.text), [&steps] { ++steps; }));
    EXPECT_EQ(steps, 6);
  }
}

// Paths ReadJobFile may be unable to open must still produce default values and all six progress
// steps.
TEST_F(RunFiles, UnreadableJobFileGivesDefaultsAndAllSteps) {
  // A directory named like a job file cannot be read as text.
  fs::create_directories(dir_ / "dossier.ini");
  const std::string locked = Write("interdit.ini", "[Documents]\nTypeImpression=2\n");
  // perms::none clears every permission bit, but a process running as root can still open the
  // file.
  fs::permissions(locked, fs::perms::none);
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing", Folder() + "absent.ini"},
      {"a folder", Folder() + "dossier.ini"},
      // Root reads it all the same; then it is an ordinary job file.
      {"no permission", locked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int steps = 0;
    const Job job = ReadJobFile(c.path, [&steps] { ++steps; });
    EXPECT_EQ(steps, 6);
    // Only the locked file can turn out readable, and only under root. In that case its
    // TypeImpression=2 must be read; in every other case the default -1 must come back.
    const bool readable = std::ifstream(c.path).good() && c.path == locked;
    EXPECT_EQ(job.typeImpression, readable ? 2 : -1);
    EXPECT_TRUE(job.croquis);
  }
}

// ReadExportList keeps only entries whose Rapport, Xml and Export keys are all non-empty, in
// number order.
TEST_F(RunFiles, ExportListKeepsCompleteEntriesInOrder) {
  const std::string job = Write("job.ini",
                                "[Export]\nNombre=4\n"
                                "Rapport1=r1.fr3\nXml1=d1.xml\nExport1=o1.pdf\n"
                                "Rapport2=r2.fr3\nXml2=\nExport2=o2.pdf\n"
                                "Rapport3=r3.fr3\nXml3=d3.xml\nExport3=o3.pdf\n"
                                "Rapport5=r5.fr3\nXml5=d5.xml\nExport5=o5.pdf\n");
  // Entry 2 has an empty Xml2 and is dropped. Entry 5 lies beyond Nombre=4 and is never read. That
  // leaves entries 1 and 3.
  const auto list = ReadExportList(job);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].templateFile, "r1.fr3");
  EXPECT_EQ(list[1].templateFile, "r3.fr3");
  EXPECT_EQ(list[1].dataFile, "d3.xml");
  EXPECT_EQ(list[1].pdfFile, "o3.pdf");
  // A missing file gives an empty list, not an error.
  EXPECT_TRUE(ReadExportList(Folder() + "absent.ini").empty());

  // Entries come by number, and the largest Nombre does not make the reader count to it.
  const std::string large = Write("large.ini",
                                  "[Export]\nNombre=2147483647\n"
                                  "Rapport9=r9\nXml9=d9\nExport9=o9\n"
                                  "Rapport2=r2\nXml2=d2\nExport2=o2\n"
                                  "Rapport4=r4\nXml4=d4\n");
  // Entry 4 has no Export4 and is dropped. Entries 2 and 9 remain, ordered by number even though 9
  // comes first in the file.
  const auto byNumber = ReadExportList(large);
  ASSERT_EQ(byNumber.size(), 2u);
  EXPECT_EQ(byNumber[0].pdfFile, "o2");
  EXPECT_EQ(byNumber[1].pdfFile, "o9");
}

TEST_F(RunFiles, InstallationPaths) {
  // With no Estampo.ini in the folder there are no paths at all.
  EXPECT_EQ(ReadInstallationPaths(Folder()), std::nullopt);

  Write("Estampo.ini", "[Database]\nFichier=\n[Templates]\nDocuments=Modeles/Documents/\n");
  auto paths = ReadInstallationPaths(Folder());
  ASSERT_TRUE(paths);
  // An empty Fichier gives Estampo.abs inside the folder. The Documents value is appended to the
  // folder. With no Rapports key, the reports folder is the folder itself.
  EXPECT_EQ(paths->settingsDatabase, Folder() + "Estampo.abs");
  EXPECT_EQ(paths->documentsFolder, Folder() + "Modeles/Documents/");
  EXPECT_EQ(paths->reportsFolder, Folder());

  // A relative database path is used as written, not joined to the executable's folder.
  Write("Estampo.ini", "[database]\nfichier=data/Reglages.abs\n[Templates]\nRapports=R\n");
  paths = ReadInstallationPaths(Folder());
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->settingsDatabase, "data/Reglages.abs");
  // Rapports=R is appended directly after the folder's own trailing slash.
  EXPECT_EQ(paths->reportsFolder, Folder() + "R");
}

}  // namespace
}  // namespace estampo
