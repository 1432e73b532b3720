// The toolkit's message boxes and file dialogs behind the Dialogs interface, and the modal run of
// the program's windows. UseApplicationDialogs installs the automation log instead when the
// environment asks for it (ESTAMPO_DIALOG_LOG), so that no box waits for a person.
#pragma once

#include <string>

#include "platform/dialogs.h"

class QDialog;

namespace estampo {

class QtDialogs : public Dialogs {
 public:
  void Info(const std::string& title, const std::string& text) override;
  void Warning(const std::string& title, const std::string& text) override;
  void Error(const std::string& title, const std::string& text) override;
  void Notice(const std::string& title, const std::string& text) override;
  DialogAnswer Question(const std::string& title, const std::string& text,
                        bool withCancel) override;
  std::optional<std::string> OpenFile(const std::string& title, const std::string& folder,
                                      const std::string& filter) override;
  std::optional<std::string> SaveFile(const std::string& title, const std::string& folder,
                                      const std::string& name, const std::string& filter) override;
  // A modal box: the message centred, the label, the masked entry (empty), "OK" and "Cancel".
  std::optional<std::string> Password(const std::string& title, const std::string& message,
                                      const std::string& label) override;
  void WindowShown(const std::string&, const std::string&) override {}
};

// Installs the automation log when ESTAMPO_DIALOG_LOG is set, the toolkit's dialogs otherwise.
// Needs a QApplication.
void UseApplicationDialogs();

// Shows the window modally and returns when it closes. The application's dialogs are told the
// window was shown, with details; when ESTAMPO_AUTOCLOSE holds a number of milliseconds, the
// window closes itself that long after it was shown (unattended runs and the demo).
int RunModal(QDialog& window, const std::string& details);

// The same without the notice, for a window that tells the dialogs itself once it has loaded
// what its details report.
int ExecModal(QDialog& window);

// Milliseconds of ESTAMPO_AUTOCLOSE, or -1 when it is unset or not a number.
int AutoCloseDelay();

}  // namespace estampo
