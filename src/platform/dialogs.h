// The one way the program talks to a person: message boxes, confirmations, file dialogs, and the
// notice that a window of a mode was shown. The application installs one implementation at start
// (the toolkit's boxes, or the automation log when a host runs Estampo unattended); tests install
// their own to answer and record. Nothing here blocks a test.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace estampo {

enum class DialogAnswer { Yes, No, Ok, Cancel };

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  virtual void Info(const std::string& title, const std::string& text) = 0;
  virtual void Warning(const std::string& title, const std::string& text) = 0;
  virtual void Error(const std::string& title, const std::string& text) = 0;
  // A message that takes no answer and must not hold up the work that goes on meanwhile (a
  // batch run reporting a document it skipped). The toolkit shows a box that is not modal; the
  // automation log records it as a warning.
  virtual void Notice(const std::string& title, const std::string& text) { Warning(title, text); }
  // A question with Yes and No, and Cancel when withCancel is set.
  virtual DialogAnswer Question(const std::string& title, const std::string& text,
                                bool withCancel = false) = 0;
  // File dialogs: the chosen path, or nullopt when the person cancels. filter is the toolkit's
  // filter text ("PDF (*.pdf)"), folder the starting folder, name the proposed file name.
  virtual std::optional<std::string> OpenFile(const std::string& title, const std::string& folder,
                                              const std::string& filter) = 0;
  virtual std::optional<std::string> SaveFile(const std::string& title, const std::string& folder,
                                              const std::string& name,
                                              const std::string& filter) = 0;
  // A masked text entry with OK and Cancel, asking for a password: `message` above it (may be
  // empty), `label` before the entry. The text entered on OK, or nullopt on Cancel.
  virtual std::optional<std::string> Password(const std::string& title, const std::string& message,
                                              const std::string& label) = 0;
  // A modal window of the program is about to run; details lists its inputs, one per line.
  virtual void WindowShown(const std::string& caption, const std::string& details) = 0;
};

// The application's dialogs. Until one is installed, every call goes to an automation log that
// writes nothing and answers as an empty answer list would (no, cancel).
Dialogs& AppDialogs();
void InstallDialogs(std::unique_ptr<Dialogs> dialogs);

}  // namespace estampo
