/*
 * Builds the export list from the Export section, where Nombre gives how many numbered Rapport,
 * Xml and Export keys are read.
 */
#include "job/export_list.h"

#include "platform/ini_file.h"

namespace estampo {

std::vector<ExportEntry> ReadExportList(const std::string& jobPath) {
  const TIniFile ini(jobPath);
  std::vector<ExportEntry> list;
  const int count = ini.ReadInteger("Export", "Nombre", 0);
  const auto templates = ini.ReadNumberedStrings("Export", "Rapport", count);
  const auto dataFiles = ini.ReadNumberedStrings("Export", "Xml", count);
  const auto pdfFiles = ini.ReadNumberedStrings("Export", "Export", count);
  for (const auto& [number, templateFile] : templates) {
    const auto data = dataFiles.find(number);
    const auto pdf = pdfFiles.find(number);
    // A number missing any of its three values is skipped without a gap, so the later entries move
    // up and their run numbers can differ from their key numbers.
    if (templateFile.empty() || data == dataFiles.end() || data->second.empty() ||
        pdf == pdfFiles.end() || pdf->second.empty()) {
      continue;
    }
    list.push_back({templateFile, data->second, pdf->second});
  }
  return list;
}

}  // namespace estampo
