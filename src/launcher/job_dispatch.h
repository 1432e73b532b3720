// Dispatch of an interactive run once the job file is read: which window the mode opens and what
// it receives. The windows themselves stay behind ModeWindows, so the choice runs without a
// display.
#pragma once

#include <string>

#include "job/installation_file.h"
#include "job/job_file.h"
#include "job/print_manager_inputs.h"
#include "platform/dialogs.h"

namespace estampo {

inline constexpr const char* kVersionText = "Version 1.70 du 14/05/2024 23:59";
inline constexpr const char* kApplicationTitle = "Estampo";
inline constexpr const char* kMsgUnknownPrintType = "Type d'impression non reconnu";
inline constexpr const char* kMsgMissingInstallation =
    "Fichier ini introuvable, veuillez vérifier votre installation !";

// Opens the window of a mode, hiding the start-up window meanwhile; each call returns when the
// window has closed.
class ModeWindows {
 public:
  virtual ~ModeWindows() = default;
  virtual void RunExporter(const Job& job, const std::string& jobPath, const std::string& mode) = 0;
  virtual void RunConfig(const Job& job, const InstallationPaths& paths) = 0;
  virtual void RunPrintManager(const PrintManagerInputs& inputs) = 0;
};

enum class DispatchOutcome {
  CloseStartup,  // the run is over: the start-up window closes and the program ends
  WaitForUser,   // the start-up window stays until its "Fermer" button is pressed
};

// mode is already upper-cased; exeFolder ends with a separator.
DispatchOutcome DispatchMode(const std::string& mode, const Job& job, const std::string& jobPath,
                             const std::string& exeFolder, ModeWindows& windows, Dialogs& dialogs);

}  // namespace estampo
