/*
 * Chooses the window for an upper-cased mode word. EXPORTER and CONFIGURATION have their own
 * windows, and every other word goes to the print manager, with DOCUMENT adding document items and
 * a price label. Only a DOCUMENT job whose TypeImpression has no label keeps the start-up window
 * open.
 */
#include "launcher/job_dispatch.h"

#include "launcher/price_mode.h"

namespace estampo {

DispatchOutcome DispatchMode(const std::string& mode, const Job& job, const std::string& jobPath,
                             const std::string& exeFolder, ModeWindows& windows, Dialogs& dialogs) {
  if (mode == "EXPORTER") {
    windows.RunExporter(job, jobPath, mode);
    return DispatchOutcome::CloseStartup;
  }
  if (mode == "CONFIGURATION") {
    // A missing installation file ends the run after its notice, unlike an unknown print type.
    const auto paths = ReadInstallationPaths(exeFolder);
    if (!paths) {
      dialogs.Info(kApplicationTitle, kMsgMissingInstallation);
      return DispatchOutcome::CloseStartup;
    }
    windows.RunConfig(job, *paths);
    return DispatchOutcome::CloseStartup;
  }
  // The inputs start without document items and with an empty label; only DOCUMENT fills these
  // two.
  PrintManagerInputs inputs{job, jobPath, mode, false, ""};
  if (mode == "DOCUMENT") {
    const auto label = PriceModeLabel(job.typeImpression);
    if (!label) {
      dialogs.Info(kApplicationTitle, kMsgUnknownPrintType);
      return DispatchOutcome::WaitForUser;
    }
    inputs.documentItems = true;
    inputs.priceModeLabel = *label;
  }
  windows.RunPrintManager(inputs);
  return DispatchOutcome::CloseStartup;
}

}  // namespace estampo
