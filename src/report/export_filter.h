// An export filter writes a prepared report to a file. What every filter shares: the target
// file name, whether the person is asked for the target first (ShowDialog: the caller asks,
// through the application's dialogs, before TReport::Export), the default folder put before a
// bare file name, and whether the written file is opened afterwards. TReport::Export drives a
// filter; Write does the writing and raises EReportError when the file cannot be written.
#pragma once

#include <functional>
#include <string>

#include "report/prepared_report.h"

namespace estampo {

class TReportExportFilter {
 public:
  virtual ~TReportExportFilter() = default;

  std::string FileName;
  bool ShowDialog = false;
  std::string DefaultPath;
  bool OpenAfterExport = false;
  // Opens a written file with the system's default program (replaced by tests).
  std::function<void(const std::string&)> Opener;

  void SetFileName(const std::string& name) { FileName = name; }

  virtual void Write(const PreparedReport& report, const std::string& path) = 0;
  // File dialog filter and the extension a chosen name without one gets (".pdf").
  virtual std::string DialogFilter() const = 0;
  virtual std::string Extension() const = 0;
};

// "cannot write PATH" and the reason: a plain one when there is one (a missing or read-only
// folder), else detail when given. The message of a failed Write, which names the file the
// person asked for.
std::string CannotWriteMessage(const std::string& path, const std::string& detail = "");

}  // namespace estampo
