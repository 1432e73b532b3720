/*
 * Tests DispatchMode, which picks the window for a mode word, and PriceModeLabel, which maps a
 * TypeImpression value to its price label. RecordingWindows stands in for the windows: it stores
 * which one was asked for and what it was given. RecordingDialogs keeps the text of each info box
 * instead of showing it. Each test sets fields of job_, calls Run with a mode word, then checks
 * the returned outcome, the window opened and the boxes shown. The fixture's folder is the
 * installation folder DispatchMode receives, so an Estampo.ini written there decides the
 * CONFIGURATION case.
 */
#include "launcher/job_dispatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "launcher/price_mode.h"
#include "platform/dialog_automation.h"

namespace estampo {
namespace {

// Each override records only its most recent call. opened names the window that was asked for.
struct RecordingWindows : ModeWindows {
  std::string opened;
  PrintManagerInputs printInputs;
  InstallationPaths configPaths;
  void RunExporter(const Job&, const std::string&, const std::string& mode) override {
    opened = "exporter:" + mode;
  }
  void RunConfig(const Job&, const InstallationPaths& paths) override {
    opened = "config";
    configPaths = paths;
  }
  void RunPrintManager(const PrintManagerInputs& inputs) override {
    opened = "print";
    printInputs = inputs;
  }
};

// Records the boxes shown, answering nothing.
struct RecordingDialogs : AutomatedDialogs {
  // The base is given an empty log path and an empty answer list. Info is overridden so message
  // texts land in shown.
  RecordingDialogs() : AutomatedDialogs("", "") {}
  std::vector<std::string> shown;
  void Info(const std::string&, const std::string& text) override { shown.push_back(text); }
};

TEST(PriceMode, Labels) {
  // Types 0 to 4 have labels. 5, -1 and -3 give nullopt.
  const std::pair<int, const char*> cases[] = {{0, "Prix nets"},    {1, "Prix tarifs et remises"},
                                               {2, "Prix marges"},  {3, "Prix TTC"},
                                               {4, "Prix publics"}, {5, nullptr},
                                               {-1, nullptr},       {-3, nullptr}};
  for (const auto& [type, label] : cases) {
    SCOPED_TRACE(type);
    EXPECT_EQ(PriceModeLabel(type), label ? std::optional<std::string>(label) : std::nullopt);
  }
}

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder per test: ctest runs the tests of this suite in parallel processes.
    folder_ = (std::filesystem::path(::testing::TempDir()) /
               ("estampo_dispatch_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
                  .string() +
              "/";
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  DispatchOutcome Run(const std::string& mode) {
    // The job path is passed as "job.ini" and folder_ as the installation folder.
    return DispatchMode(mode, job_, "job.ini", folder_, windows_, dialogs_);
  }
  std::string folder_;
  Job job_;
  RecordingWindows windows_;
  RecordingDialogs dialogs_;
};

TEST_F(Dispatch, DocumentWithKnownPriceModeHandsOverDocumentItems) {
  // Type 3 must reach the print manager as the label "Prix TTC".
  job_.typeImpression = 3;
  EXPECT_EQ(Run("DOCUMENT"), DispatchOutcome::CloseStartup);
  EXPECT_EQ(windows_.opened, "print");
  EXPECT_TRUE(windows_.printInputs.documentItems);
  EXPECT_EQ(windows_.printInputs.priceModeLabel, "Prix TTC");
  EXPECT_EQ(windows_.printInputs.mode, "DOCUMENT");
  EXPECT_TRUE(dialogs_.shown.empty());
}

TEST_F(Dispatch, DocumentWithUnknownPriceModeWaitsWithoutWindow) {
  // The default -1, and 5 and -3 outside the range: each run shows one box, three in all.
  for (int type : {-1, 5, -3}) {
    SCOPED_TRACE(type);
    job_.typeImpression = type;
    windows_.opened.clear();
    EXPECT_EQ(Run("DOCUMENT"), DispatchOutcome::WaitForUser);
    EXPECT_EQ(windows_.opened, "");
  }
  EXPECT_EQ(dialogs_.shown, std::vector<std::string>(3, "Type d'impression non reconnu"));
}

TEST_F(Dispatch, OtherWordsOpenPrintManagerWithoutDocumentItems) {
  job_.typeImpression = -1;  // not judged outside DOCUMENT
  // Any other word, even an empty one, opens the print manager with the mode passed on unchanged.
  for (const char* mode : {"RAPPORT", "AUTRE", ""}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(Run(mode), DispatchOutcome::CloseStartup);
    EXPECT_EQ(windows_.opened, "print");
    EXPECT_FALSE(windows_.printInputs.documentItems);
    EXPECT_EQ(windows_.printInputs.mode, mode);
  }
  EXPECT_TRUE(dialogs_.shown.empty());
}

TEST_F(Dispatch, Exporter) {
  EXPECT_EQ(Run("EXPORTER"), DispatchOutcome::CloseStartup);
  EXPECT_EQ(windows_.opened, "exporter:EXPORTER");
}

TEST_F(Dispatch, ConfigurationNeedsInstallationFile) {
  // Without Estampo.ini the message is shown, yet the outcome is still CloseStartup, unlike an
  // unknown price type.
  EXPECT_EQ(Run("CONFIGURATION"), DispatchOutcome::CloseStartup);
  EXPECT_EQ(windows_.opened, "");
  EXPECT_EQ(dialogs_.shown, std::vector<std::string>{
                                "Fichier ini introuvable, veuillez vérifier votre installation !"});

  // The Documents value, trailing backslash included, is appended to the folder. With no Database
  // section, the database is Estampo.abs in the folder.
  std::ofstream(folder_ + "Estampo.ini") << "[Templates]\nDocuments=Modeles\\\n";
  EXPECT_EQ(Run("CONFIGURATION"), DispatchOutcome::CloseStartup);
  EXPECT_EQ(windows_.opened, "config");
  EXPECT_EQ(windows_.configPaths.documentsFolder, folder_ + "Modeles\\");
  EXPECT_EQ(windows_.configPaths.settingsDatabase, folder_ + "Estampo.abs");
}

}  // namespace
}  // namespace estampo
