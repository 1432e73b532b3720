// Dialogs answered without a person. Each box or file dialog is appended to a log file as one
// line "kind|title|text|answer" (kind: info, warning, error, question, open-file, save-file,
// password, window; line breaks written as \n) and answered from a list taken in order: yes, no,
// ok, cancel, a path for a file dialog, the text for a password entry (logged as "entered", never
// as itself). Boxes with a single OK button take no answer from the list. When the list is used
// up a question is answered no and a file or password dialog is cancelled.
// Hosts select it with ESTAMPO_DIALOG_LOG (the log file) and ESTAMPO_DIALOG_ANSWERS (the list,
// comma-separated).
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "platform/dialogs.h"

namespace estampo {

class AutomatedDialogs : public Dialogs {
 public:
  // logPath may be empty: nothing is written.
  AutomatedDialogs(std::string logPath, std::string_view answers);

  // From ESTAMPO_DIALOG_LOG and ESTAMPO_DIALOG_ANSWERS; nullptr when ESTAMPO_DIALOG_LOG is unset.
  static std::unique_ptr<AutomatedDialogs> FromEnvironment();

  void Info(const std::string& title, const std::string& text) override;
  void Warning(const std::string& title, const std::string& text) override;
  void Error(const std::string& title, const std::string& text) override;
  DialogAnswer Question(const std::string& title, const std::string& text,
                        bool withCancel) override;
  std::optional<std::string> OpenFile(const std::string& title, const std::string& folder,
                                      const std::string& filter) override;
  std::optional<std::string> SaveFile(const std::string& title, const std::string& folder,
                                      const std::string& name, const std::string& filter) override;
  std::optional<std::string> Password(const std::string& title, const std::string& message,
                                      const std::string& label) override;
  void WindowShown(const std::string& caption, const std::string& details) override;

 private:
  std::optional<std::string> NextAnswer();
  std::optional<std::string> FileAnswer(const char* kind, const std::string& title,
                                        const std::string& text);
  void Log(std::string_view kind, const std::string& title, const std::string& text,
           std::string_view answer);

  std::string logPath_;
  std::deque<std::string> answers_;
};

}  // namespace estampo
