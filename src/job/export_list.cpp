#include "job/export_list.h"

#include "platform/ini_file.h"

namespace estampo {

std::vector<ExportEntry> ReadExportList(const std::string& jobPath) {
  const TIniFile ini(jobPath);
  std::vector<ExportEntry> list;
  const int count = ini.ReadInteger("Export", "Nombre", 0);
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    ExportEntry e{ini.ReadString("Export", "Rapport" + n, ""),
                  ini.ReadString("Export", "Xml" + n, ""),
                  ini.ReadString("Export", "Export" + n, "")};
    if (!e.templateFile.empty() && !e.dataFile.empty() && !e.pdfFile.empty()) {
      list.push_back(std::move(e));
    }
  }
  return list;
}

}  // namespace estampo
