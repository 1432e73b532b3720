// Helpers of the report tests: templates written to a temporary folder, the French regional
// settings pinned, and poppler's tools run on written PDFs.
#pragma once

#include <QTemporaryDir>
#include <string>

#include "report/report.h"

namespace estampo::testing {

class TemplateFolder {
 public:
  // Writes text (UTF-8) as name in the folder; returns the path.
  std::string Write(const std::string& name, const std::string& text);
  std::string Path(const std::string& name) const;

 private:
  QTemporaryDir dir_;
};

// Runs a command line and returns its standard output; exit code in *status when given.
std::string RunCommand(const std::string& command, int* status = nullptr);

// Shell-quotes a path.
std::string Quoted(const std::string& path);

}  // namespace estampo::testing
