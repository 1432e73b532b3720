// What the launcher hands the print manager once the job file is read. Only a DOCUMENT job
// carries the document items: type and sub-type, price presentation, orientation and the display
// options; other modes leave them at the window's own defaults.
#pragma once

#include <string>

#include "job/job_file.h"

namespace estampo {

struct PrintManagerInputs {
  Job job;
  std::string jobPath;
  std::string mode;
  bool documentItems = false;
  std::string priceModeLabel;  // set with the document items
};

}  // namespace estampo
