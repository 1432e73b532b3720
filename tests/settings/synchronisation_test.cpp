// The synchronisation on real folders: a host installation holding the reference settings file
// with Logo rows at several scopes, and a local installation with its own file and Images folder.
#include "settings/synchronisation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings_database.h"

namespace estampo::testing {
namespace {

namespace fs = std::filesystem;

// The whole file is read in binary. A missing file yields an empty string, so a content check
// fails instead of throwing.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SynchronisationTest : public ::testing::Test {
 protected:
  // The host gets Modules/Impression for the reference file, and local/Images already holds a logo
  // of its own. The local Marqueur row shows afterwards whether the local file was replaced (it
  // reads "<aucun>") or kept (it reads "ancien").
  void SetUp() override {
    root_ = TestFolder("synchro");
    host_ = root_ / "host";
    local_ = root_ / "local";
    fs::create_directories(host_ / "Modules" / "Impression");
    fs::create_directories(local_ / "Images");
    pictures_ = root_ / "pictures";
    fs::create_directories(pictures_);
    std::ofstream(pictures_ / "logo.png", std::ios::binary) << "PNG du siège";
    std::ofstream(local_ / "Images" / "__Devis_local.png", std::ios::binary) << "PNG local";
    // The local file: one marker row and a logo of its own.
    CreateSettingsDatabase(LocalDb());
    settings_.OpenSettings(LocalDb());
    settings_.SetString({"", "", "Local", "Marqueur"}, "ancien");
    settings_.SetString({"", "", "Devis", "Logo"}, Picture());
    settings_.CloseSettings();
  }
  void TearDown() override { settings_.CloseSettings(); }

  std::string LocalDb() const { return (local_ / "Estampo.abs").string(); }
  std::string Picture() const { return (pictures_ / "logo.png").string(); }
  // The trailing "/" lets expected paths be built by appending a file name.
  std::string Images() const { return (local_ / "Images").string() + "/"; }

  // The host's reference file with the given Logo rows.
  void WriteReference(const std::vector<std::pair<SettingKey, std::string>>& logos) {
    // The reference file has the same file name as the local one, inside the host's
    // Modules/Impression.
    const std::string path = (host_ / "Modules" / "Impression" / "Estampo.abs").string();
    CreateSettingsDatabase(path);
    settings_.OpenSettings(path);
    for (const auto& [key, value] : logos) settings_.SetString(key, value);
    settings_.CloseSettings();
  }
  // Each read opens and closes the local file, so nothing holds it open around
  // SynchroniseSettings; the fallback "<aucun>" marks a row that gives no value.
  std::string Read(const SettingKey& key) {
    settings_.OpenSettings(LocalDb());
    const std::string value = settings_.GetString(key, "<aucun>");
    settings_.CloseSettings();
    return value;
  }

  fs::path root_, host_, local_, pictures_;
  TDataModuleAbs settings_;
};

// Copies are named from agence, utilisateur and section followed by the source file name, such as
// "A1" + "_" + "" + "_" + "Devis" + "_" + "logo.png" giving "A1__Devis_logo.png". A logo whose
// file is absent keeps its path, and an empty Logo reads as the fallback.
TEST_F(SynchronisationTest, ReferenceReplacesTheLocalFileAndLogosPointAtLocalCopies) {
  const std::string inImages = Images() + "__Devis_local.png";
  WriteReference({{{"A1", "", "Devis", "Logo"}, Picture()},
                  {{"", "", "Devis", "Logo"}, Picture()},
                  {{"A1", "U1", "Facture", "Logo"}, inImages},
                  {{"", "", "Avoir", "Logo"}, (pictures_ / "absent.png").string()},
                  {{"", "", "Commande", "Logo"}, ""}});
  SynchroniseSettings(settings_, host_.string() + "/", local_.string() + "/");

  EXPECT_EQ(Read({"", "", "Local", "Marqueur"}), "<aucun>");
  struct Case {
    SettingKey key;
    std::string pointsAt;
    std::string content;
  };
  const std::vector<Case> cases = {
      {{"A1", "", "Devis", "Logo"}, Images() + "A1__Devis_logo.png", "PNG du siège"},
      {{"", "", "Devis", "Logo"}, Images() + "__Devis_logo.png", "PNG du siège"},
      // Already in Images: copied once more under a prefixed name.
      {{"A1", "U1", "Facture", "Logo"}, Images() + "A1_U1_Facture___Devis_local.png", "PNG local"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.key), c.pointsAt) << c.key.section;
    EXPECT_EQ(ReadAll(c.pointsAt), c.content) << c.pointsAt;
  }
  EXPECT_EQ(Read({"", "", "Avoir", "Logo"}), (pictures_ / "absent.png").string());
  EXPECT_EQ(Read({"", "", "Commande", "Logo"}), "<aucun>");
  // No ".part" file may remain beside the local database.
  EXPECT_FALSE(fs::exists(LocalDb() + ".part"));
}

TEST_F(SynchronisationTest, AMalformedHostFolderKeepsTheLocalFileWhoseLogosAreProcessed) {
  WriteReference({{{"", "", "Devis", "Logo"}, "/ailleurs/logo.png"}});
  // Without a final separator, the host file is not used, so the marker survives. The local Logo,
  // which points at pictures/logo.png, is still copied into Images.
  SynchroniseSettings(settings_, host_.string(), local_.string() + "/");  // no final separator
  EXPECT_EQ(Read({"", "", "Local", "Marqueur"}), "ancien");
  EXPECT_EQ(Read({"", "", "Devis", "Logo"}), Images() + "__Devis_logo.png");
  EXPECT_FALSE(fs::exists(LocalDb() + ".part"));
}

TEST_F(SynchronisationTest, ALogoThatCannotBeCopiedKeepsItsPath) {
  WriteReference({{{"", "", "Devis", "Logo"}, Picture()}});
  // Removing Images makes the copy fail. The reference still replaces the local file, so the
  // marker is gone, but the Logo keeps its original path.
  fs::remove_all(local_ / "Images");
  SynchroniseSettings(settings_, host_.string() + "/", local_.string() + "/");
  EXPECT_EQ(Read({"", "", "Local", "Marqueur"}), "<aucun>");
  EXPECT_EQ(Read({"", "", "Devis", "Logo"}), Picture());
}

}  // namespace
}  // namespace estampo::testing
