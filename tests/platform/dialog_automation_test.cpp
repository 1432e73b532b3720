/*
 * Tests AutomatedDialogs, a Dialogs implementation driven by a comma-separated list of answers
 * that logs one line per box. Each line holds the kind, the title, a third text field and the
 * outcome, separated by bars, with newlines escaped as \n. The tests check that answers are used
 * in order, what a box gets once the list runs out or an answer does not fit it, and that
 * passwords are never written.
 */
#include "platform/dialog_automation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace estampo {
namespace {

// A missing log gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AutomatedDialogs, LogsEachBoxAndAnswersInOrder) {
  const std::string log = (std::filesystem::path(::testing::TempDir()) / "dialogs.log").string();
  // Removes any earlier log so the comparison below sees only the lines this test writes.
  std::filesystem::remove(log);
  AutomatedDialogs automated(log, "yes,/tmp/out.pdf,cancel,no");
  // Calls go through the Dialogs base reference, the way callers of the interface use it.
  Dialogs& d = automated;
  // Information boxes take no answer from the list: "yes" is still left for the next question, and
  // the log records "ok".
  d.Info("Estampo", "line 1\nline 2");
  EXPECT_EQ(d.Question("Q", "Continuer ?"), DialogAnswer::Yes);
  EXPECT_EQ(d.SaveFile("Enregistrer", "/tmp", "devis.pdf", "PDF (*.pdf)"), "/tmp/out.pdf");
  EXPECT_EQ(d.Question("Q", "Annuler ?", true), DialogAnswer::Cancel);
  EXPECT_EQ(d.OpenFile("Ouvrir", "/tmp", ""), std::nullopt);  // "no" cancels a file dialog
  d.Warning("W", "attention");
  d.Error("E", "erreur");
  // The list is used up: a question is answered no, a file dialog cancelled.
  EXPECT_EQ(d.Question("Q", "Encore ?"), DialogAnswer::No);
  EXPECT_EQ(d.OpenFile("Ouvrir", "/tmp", ""), std::nullopt);
  d.WindowShown("Configuration - V", "agence=A\nutilisateur=U");

  EXPECT_EQ(ReadAll(log),
            "info|Estampo|line 1\\nline 2|ok\n"
            "question|Q|Continuer ?|yes\n"
            "save-file|Enregistrer|devis.pdf|/tmp/out.pdf\n"
            "question|Q|Annuler ?|cancel\n"
            "open-file|Ouvrir|/tmp|cancel\n"
            "warning|W|attention|ok\n"
            "error|E|erreur|ok\n"
            "question|Q|Encore ?|no\n"
            "open-file|Ouvrir|/tmp|cancel\n"
            "window|Configuration - V|agence=A\\nutilisateur=U|shown\n");
}

TEST(AutomatedDialogs, PasswordEntryIsAnsweredButNeverLogged) {
  const std::string log = (std::filesystem::path(::testing::TempDir()) / "password.log").string();
  std::filesystem::remove(log);
  AutomatedDialogs automated(log, "s3cret,cancel");
  Dialogs& d = automated;
  EXPECT_EQ(d.Password("Database authentication", "", "Password:"), "s3cret");
  // The second call takes "cancel"; the third finds the list used up. Both give nullopt, and the
  // log records "entered" rather than the text typed.
  EXPECT_EQ(d.Password("Database authentication", "", "Password:"), std::nullopt);
  EXPECT_EQ(d.Password("Database authentication", "", "Password:"), std::nullopt);
  EXPECT_EQ(ReadAll(log),
            "password|Database authentication||entered\n"
            "password|Database authentication||cancel\n"
            "password|Database authentication||cancel\n");
}

TEST(AutomatedDialogs, CancelWithoutCancelButtonIsNo) {
  // With no cancel button offered, the third argument being left out, a "cancel" answer is turned
  // into No.
  AutomatedDialogs automated("", "cancel");
  Dialogs& d = automated;
  EXPECT_EQ(d.Question("Q", "Oui ou non ?"), DialogAnswer::No);
}

}  // namespace
}  // namespace estampo
