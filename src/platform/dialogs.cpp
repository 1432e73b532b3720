/*
 * Keeps the program's one Dialogs object in a function-local static, created on first use.
 * InstallDialogs replaces it, and AppDialogs hands out a reference to whichever object is
 * installed.
 */
#include "platform/dialogs.h"

#include "platform/dialog_automation.h"

namespace estampo {
namespace {

std::unique_ptr<Dialogs>& Installed() {
  static std::unique_ptr<Dialogs> dialogs = std::make_unique<AutomatedDialogs>("", "");
  return dialogs;
}

}  // namespace

Dialogs& AppDialogs() { return *Installed(); }

void InstallDialogs(std::unique_ptr<Dialogs> dialogs) { Installed() = std::move(dialogs); }

}  // namespace estampo
