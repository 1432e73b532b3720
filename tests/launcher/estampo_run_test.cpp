// Runs the built program as the host does, with the automation log in place of a person.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "settings/settings_database.h"

namespace estampo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The version text the program puts in its window titles. The expected log lines below are built
// from it.
const std::string kVersion = "Version 1.70 du 14/05/2024 23:59";

// Reads a file's bytes whole. When the log file does not exist, nothing is inserted and the result
// is an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a private copy of the built program in a child process, with dialogs written to a log, and
// waits for it to finish.
class EstampoRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("estampo_run_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    // A private copy of the program, so that its folder holds exactly the installation we lay.
    exe_ = dir_ / "bin" / "estampo";
    // ESTAMPO_EXE is a path fixed at build time. Each test gets a fresh copy of the program under
    // its own bin folder.
    fs::copy_file(ESTAMPO_EXE, exe_);
    // The child is told where this log is through ESTAMPO_DIALOG_LOG in Start.
    log_ = dir_ / "dialogs.log";
  }
  void TearDown() override {
    // A child still running when a test ends is killed and reaped, so no process outlives the
    // folder being removed.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Every call overwrites the same dir_/job.ini and returns its path, ready to pass as the first
  // argument.
  fs::path WriteJob(const std::string& text) {
    std::ofstream(dir_ / "job.ini", std::ios::binary) << text;
    return dir_ / "job.ini";
  }

  void Start(const std::vector<std::string>& args, bool autoClose = true) {
    // Only the child sets the environment, so the test process's own environment is left
    // untouched. The QT_QPA_PLATFORM value selects Qt's offscreen platform, so no display is
    // needed.
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      setenv("ESTAMPO_DIALOG_LOG", log_.c_str(), 1);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      // ESTAMPO_AUTOCLOSE is set only when autoClose is true.
      // UnknownPrintTypeLeavesStartupWindowWaiting passes false so the program is left waiting.
      if (autoClose) setenv("ESTAMPO_AUTOCLOSE", "0", 1);
      // execv wants a null-terminated array of char*. argv[0] is the copy's path, followed by the
      // test's arguments.
      std::vector<char*> argv{const_cast<char*>(exe_.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(exe_.c_str(), argv.data());
      // Reached only if execv fails. _exit ends the child without running the parent's exit
      // handlers or gtest's cleanup.
      _exit(127);
    }
  }

  // The exit code, or nullopt while the program still runs after the wait.
  std::optional<int> Wait(std::chrono::milliseconds limit) {
    // Polls every 20 ms with WNOHANG. Once the child is reaped, pid_ is set to -1 so TearDown does
    // not kill it again.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // A death by signal is reported as 128 plus the signal number, as a shell does; SIGKILL
        // (9) gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  // Waits for the log to reach the expected text.
  std::string LogWhenItHas(size_t lines, std::chrono::milliseconds limit) {
    // Counts newlines, one per dialog, and returns the last text read even when the limit runs out
    // first.
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string log;
    while (std::chrono::steady_clock::now() < end) {
      log = ReadAll(log_);
      if (static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) >= lines) break;
      std::this_thread::sleep_for(20ms);
    }
    return log;
  }

  std::string Run(const std::vector<std::string>& args) {
    Start(args);
    // A run must end by itself with exit code 0 within a minute before its log is compared.
    EXPECT_EQ(Wait(60s), 0);
    return ReadAll(log_);
  }

  fs::path dir_, exe_, log_;
  pid_t pid_ = -1;
};

TEST_F(EstampoRun, WrongArgumentCountShowsParametersMessage) {
  // Zero, one and three arguments; only exactly two are accepted.
  const std::vector<std::vector<std::string>> cases = {{}, {"job.ini"}, {"a", "b", "c"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size());
    // The log is deleted before each run, so only this run's dialog is compared.
    fs::remove(log_);
    // The fields of a line are separated by "|". Line breaks inside a message appear as
    // backslash-n, so each dialog stays on a single line.
    EXPECT_EQ(Run(args),
              "info|Estampo|Verifiez vos paramètres !\\n1. Fichier de paramétrage.\\n"
              "2. Mode d'impression.|ok\n");
  }
}

// The mode word matches in any letter case. With a local Estampo.abs present, the run shows no
// dialog at all, so the log stays empty.
TEST_F(EstampoRun, SynchroInAnyCaseRunsWithoutWindow) {
  testing::CreateSettingsDatabase(dir_ / "bin" / "Estampo.abs");
  EXPECT_EQ(Run({"SyNcHrO", "/host/Folder"}), "");
}

TEST_F(EstampoRun, SynchroWithoutLocalDatabaseShowsTheStoresError) {
  // Without bin/Estampo.abs the single line must be an error box whose text names that file.
  const std::string log = Run({"SYNCHRO", "/host/Folder/"});
  EXPECT_EQ(log.rfind("error|Estampo|", 0), 0u) << log;
  EXPECT_NE(log.find("Estampo.abs"), std::string::npos) << log;
}

// A host installation with its reference settings file, and a local installation whose own file
// holds a marker row.
class SynchroRun : public EstampoRun {
 protected:
  void SetUp() override {
    EstampoRun::SetUp();
    host_ = dir_ / "host";
    fs::create_directories(host_ / "Modules" / "Impression");
    fs::create_directories(dir_ / "bin" / "Images");
    // The host's logo holds recognisable text, so the copy made by the program can be compared
    // byte for byte.
    std::ofstream(dir_ / "logo.png", std::ios::binary) << "PNG de l'hôte";
    // The reference file gets a logo path for agency A1 and a global CGV text. The local file gets
    // only a marker row.
    testing::CreateSettingsDatabase(Reference());
    settings_.OpenSettings(Reference());
    settings_.SetString({"A1", "", "Devis", "Logo"}, (dir_ / "logo.png").string());
    settings_.SetString({"", "", "Devis", "CGV"}, "Conditions de l'hôte");
    settings_.CloseSettings();
    testing::CreateSettingsDatabase(Local());
    settings_.OpenSettings(Local());
    settings_.SetString({"", "", "Local", "Marqueur"}, "ancien");
    settings_.CloseSettings();
  }
  fs::path Reference() const { return host_ / "Modules" / "Impression" / "Estampo.abs"; }
  fs::path Local() const { return dir_ / "bin" / "Estampo.abs"; }
  // Opens and closes the local file on every read, so it sees what the program wrote.
  std::string Read(const SettingKey& key) {
    settings_.OpenSettings(Local());
    const std::string value = settings_.GetString(key, "<aucun>");
    settings_.CloseSettings();
    return value;
  }

  fs::path host_;
  TDataModuleAbs settings_;
};

TEST_F(SynchroRun, ReplacesTheLocalDatabaseAndRepointsTheLogos) {
  EXPECT_EQ(Run({"SYNCHRO", host_.string() + "/"}), "");
  // The marker is gone, so the whole local file was replaced rather than merged.
  EXPECT_EQ(Read({"", "", "Local", "Marqueur"}), "<aucun>");
  const fs::path copy = dir_ / "bin" / "Images" / "A1__Devis_logo.png";
  // The logo was copied into bin/Images and the setting now points at the copy.
  EXPECT_EQ(Read({"A1", "", "Devis", "Logo"}), copy.string());
  EXPECT_EQ(ReadAll(copy), "PNG de l'hôte");
  settings_.OpenSettings(Local());
  EXPECT_EQ(settings_.GetMemo({"", "", "Devis", "CGV"}, ""), "Conditions de l'hôte");
  settings_.CloseSettings();
}

// The reference file arrives through a pipe, so that the copy can be caught halfway and killed.
TEST_F(SynchroRun, KilledDuringTheCopyLeavesTheOldDatabaseWhole) {
  // Both contents are captured before the reference file is replaced by a FIFO.
  const std::string reference = ReadAll(Reference());
  const std::string old = ReadAll(Local());
  fs::remove(Reference());
  // A FIFO makes the program's read block until a writer supplies data.
  ASSERT_EQ(mkfifo(Reference().c_str(), 0600), 0);
  Start({"SYNCHRO", host_.string() + "/"});
  int pipe = -1;
  // Opening a FIFO for writing with O_NONBLOCK fails while it has no reader. The loop therefore
  // polls, for up to 3000 × 20 ms = 60 s, until the program opens the reference file.
  for (int i = 0; i < 3000 && pipe < 0; ++i) {
    pipe = open(Reference().c_str(), O_WRONLY | O_NONBLOCK);
    if (pipe < 0) std::this_thread::sleep_for(20ms);
  }
  ASSERT_GE(pipe, 0) << "the program never read the reference file";
  const std::size_t half = reference.size() / 2;
  // Only half the bytes are sent, so the program's copy stalls partway with the pipe still open.
  ASSERT_EQ(write(pipe, reference.data(), half), static_cast<ssize_t>(half));
  // The copy is written to a ".part" file beside the local database. The test waits until that
  // file holds the half.
  const fs::path part = Local().string() + ".part";
  for (int i = 0; i < 3000 && (!fs::exists(part) || fs::file_size(part) < half); ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(fs::file_size(part), half);
  kill(pid_, SIGKILL);
  EXPECT_EQ(Wait(10s), 128 + SIGKILL);
  close(pipe);
  // After the kill, the local file is byte-for-byte the old one and its marker row still reads
  // "ancien".
  EXPECT_EQ(ReadAll(Local()) == old, true) << "the local database was changed";
  EXPECT_EQ(Read({"", "", "Local", "Marqueur"}), "ancien");
}

// Three job texts whose print type is unknown: absent (-1), 5 and -3.
TEST_F(EstampoRun, UnknownPrintTypeLeavesStartupWindowWaiting) {
  const std::pair<const char*, const char*> cases[] = {{"absent", ""},
                                                       {"5", "[Documents]\nTypeImpression=5\n"},
                                                       {"-3", "[Documents]\nTypeImpression=-3\n"}};
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    fs::remove(log_);
    // Without ESTAMPO_AUTOCLOSE, the program stays waiting after the message.
    Start({WriteJob(text).string(), "DOCUMENT"}, false);
    EXPECT_EQ(LogWhenItHas(1, 60s), "info|Estampo|Type d'impression non reconnu|ok\n");
    // No window opens and the start-up window stays until "Fermer".
    EXPECT_EQ(Wait(700ms), std::nullopt);
    // No second dialog was logged during the 700 ms wait.
    EXPECT_EQ(ReadAll(log_), "info|Estampo|Type d'impression non reconnu|ok\n");
    // The waiting program is killed, and Wait reaps it before the next case.
    kill(pid_, SIGKILL);
    Wait(10s);
  }
}

TEST_F(EstampoRun, UnknownPrintTypeEndsAnUnattendedRun) {
  // With ESTAMPO_AUTOCLOSE set, the same message ends the run with exit code 0.
  EXPECT_EQ(Run({WriteJob("[Documents]\nTypeImpression=9\n").string(), "DOCUMENT"}),
            "info|Estampo|Type d'impression non reconnu|ok\n");
}

TEST_F(EstampoRun, UnreadableJobFileGivesTheDefaults) {
  fs::create_directories(dir_ / "dossier.ini");
  // A directory read as a job file gives defaults, and the default print type -1 leads to the
  // unknown-type message.
  EXPECT_EQ(Run({(dir_ / "dossier.ini").string(), "DOCUMENT"}),
            "info|Estampo|Type d'impression non reconnu|ok\n");
}

// The prepared page count of the print manager's log entry, the only entry of the run.
int QuotePages(const std::string& log) {
  // The log must begin with the print manager's window line and contain exactly one line.
  EXPECT_EQ(log.rfind("window|Gestionnaire d'impression - ", 0), 0u) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  const std::size_t pages = log.find("\\npages=");
  if (pages == std::string::npos) {
    ADD_FAILURE() << log;
    return -1;
  }
  // 8 is the length of "\\npages=" as it appears in the log: a backslash, an n, then "pages=".
  // stoi stops at the first character that is not a digit.
  return std::stoi(log.substr(pages + 8));
}

// Runs the example quote twice, first with an empty settings table and then with the example
// settings, and compares the page counts.
TEST_F(EstampoRun, DocumentJobPrintsTheExampleQuoteWithItsStoredConfiguration) {
  const fs::path examples = EXAMPLES_DIR;
  const fs::path bin = dir_ / "bin";
  // The example templates, images and installation file are placed beside the program copy.
  fs::copy(examples / "templates", bin / "templates", fs::copy_options::recursive);
  fs::copy(examples / "Images", bin / "Images", fs::copy_options::recursive);
  fs::copy_file(examples / "Estampo.ini", bin / "Estampo.ini");
  const std::string job =
      WriteJob("[Configuration]\nAgence=LYON\nUtilisateur=MBERNARD\n[FichierXml]\nPath=" +
               (examples / "data" / "devis_menuiserie.xml").string() +
               "\n[Documents]\nTypeDocument=Devis\nTypeSousDocument=Standard\n"
               "Orientation=Portrait\nTypeImpression=0\n")
          .string();
  // The example data is written with French numbers and dates; the example's logo path is
  // relative to the installation folder, where the host starts the program.
  setenv("LC_NUMERIC", "fr_FR.UTF-8", 1);
  // Set in the test process, these variables pass through fork to each child.
  setenv("LC_TIME", "fr_FR.UTF-8", 1);
  const fs::path cwd = fs::current_path();
  // The working directory moves to bin for the runs and is restored afterwards.
  fs::current_path(bin);
  // Deletes the log, runs the DOCUMENT job and returns the page count read from the single log
  // line.
  auto pages = [&] {
    fs::remove(log_);
    return QuotePages(Run({job, "DOCUMENT"}));
  };
  // An empty settings table: every setting takes its default.
  testing::CreateSettingsDatabase(bin / "Estampo.abs");
  const int bare = pages();
  // The example settings: the agency's logo, terms of sale and footers.
  fs::remove(bin / "Estampo.abs");
  // Rebuilds Estampo.abs by feeding the example SQL to ESTAMPO_DB_EXE with the settings password,
  // discarding its output. system returns 0 only when the shell command exits 0.
  const std::string build = std::string(ESTAMPO_DB_EXE) + " sql Estampo.abs --password '" +
                            kSettingsPassword + "' <" + (examples / "parametres.sql").string() +
                            " >/dev/null";
  ASSERT_EQ(std::system(build.c_str()), 0);
  const int configured = pages();
  // The directory and the locale variables are restored so later tests in this process are
  // unaffected.
  fs::current_path(cwd);
  unsetenv("LC_NUMERIC");
  unsetenv("LC_TIME");
  EXPECT_GT(bare, 0);
  // The stored terms of sale and footers lengthen the quote.
  EXPECT_GT(configured, bare);
}

TEST_F(EstampoRun, ConfigurationWithoutInstallationFileEnds) {
  WriteJob("[Configuration]\nAgence=A1\n");
  // A job file is present, but bin holds no Estampo.ini, so CONFIGURATION ends with this message.
  EXPECT_EQ(Run({(dir_ / "job.ini").string(), "CONFIGURATION"}),
            "info|Estampo|Fichier ini introuvable, veuillez vérifier votre installation !|ok\n");
}

// The mode words "document", "rapport" and "Exporter" are accepted in any letter case, and each
// window logs its mode in upper case.
TEST_F(EstampoRun, LowerCaseModeWordsOpenTheirWindows) {
  std::ofstream(dir_ / "bin" / "Estampo.ini")
      << "[Database]\nFichier=\n[Templates]\nDocuments=Modeles/Documents/\n";
  testing::CreateSettingsDatabase(dir_ / "bin" / "Estampo.abs");
  const std::string job = WriteJob(
                              "[Configuration]\nAgence=AG\nUtilisateur=U1\n"
                              "[Impression_Configuration]\nDroits=1\n"
                              "[FichierXml]\nPath=/data/devis.xml\n"
                              "[PiecesJointes]\nNombre=2\nFichier1=/a.pdf\nFichier2=/b.pdf\n"
                              "[Documents]\nTypeDocument=Devis\nTypeSousDocument=Standard\n"
                              "Orientation=Portrait\nTypeImpression=0\nCroquis=0\n"
                              "NomFournisseur=1\n")
                              .string();
  // The folder with a trailing slash, the prefix of the paths the configuration window shows.
  const std::string bin = (dir_ / "bin").string() + "/";
  const std::string common = "job=" + job + "\\nmode=";
  // The fields the job gives to both print manager runs: agency, user, rights section, XML path
  // and attachments joined with ";".
  const std::string person =
      "agence=AG\\nutilisateur=U1\\nrights=Impression_Configuration\\nxml=/data/devis.xml\\n"
      "attachments=/a.pdf;/b.pdf\\n";
  struct Case {
    const char* mode;
    std::string expected;
  };
  // The data file does not exist: the window says so, then logs its empty report.
  const std::string missingData =
      "error|Estampo|TFicheImpression::FormActivate : Fichier de données introuvable : "
      "/data/devis.xml|ok\n";
  // DOCUMENT shows "Prix nets" for TypeImpression=0 and the job's Croquis=0. RAPPORT leaves the
  // document fields blank and shows every box at 1. EXPORTER gets only the agency and user.
  // CONFIGURATION shows the paths derived from Estampo.ini.
  const Case cases[] = {
      {"document", missingData + "window|Gestionnaire d'impression - " + kVersion + "|" + common +
                       "DOCUMENT\\n" + person +
                       "typeDocument=Devis\\ntypeSousDocument=Standard\\npriceMode=Prix nets\\n"
                       "orientation=Portrait\\nchkFournisseurs=1\\nchkCroquis=0\\n"
                       "chkDimensions=1\\nchkUw=1\\npages=0|shown\n"},
      {"rapport", missingData + "window|Gestionnaire d'impression - " + kVersion + "|" + common +
                      "RAPPORT\\n" + person +
                      "typeDocument=\\ntypeSousDocument=\\npriceMode=\\norientation=\\n"
                      "chkFournisseurs=1\\nchkCroquis=1\\nchkDimensions=1\\nchkUw=1\\n"
                      "pages=0|shown\n"},
      {"Exporter", "window|Gestionnaire d'impression PDF - " + kVersion + "|" + common +
                       "EXPORTER\\nagence=AG\\nutilisateur=U1|shown\n"},
      {"configuration", "window|Configuration - " + kVersion + "|agence=AG\\ndatabase=" + bin +
                            "Estampo.abs\\ndocuments=" + bin +
                            "Modeles/Documents/\\nutilisateur=U1|shown\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove(log_);
    EXPECT_EQ(Run({job, c.mode}), c.expected);
  }
}

}  // namespace
}  // namespace estampo
