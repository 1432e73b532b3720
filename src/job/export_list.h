// The list of documents a batch export writes, from the Export section of the job file: entry i
// is Rapport i, Xml i and Export i, kept only when all three are non-empty, in file order.
#pragma once

#include <string>
#include <vector>

namespace estampo {

struct ExportEntry {
  std::string templateFile;  // Rapport i
  std::string dataFile;      // Xml i
  std::string pdfFile;       // Export i
};

std::vector<ExportEntry> ReadExportList(const std::string& jobPath);

}  // namespace estampo
