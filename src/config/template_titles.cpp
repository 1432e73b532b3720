/*
 * Lists the subfolder names with non-throwing filesystem calls; any error while opening, stepping
 * or testing an entry ends the list, keeping the titles found so far, which are then sorted in
 * byte order.
 */
#include "config/template_titles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/paths.h"

namespace estampo {

std::vector<std::string> TemplateTitles(const std::string& documentsFolder) {
  std::vector<std::string> titles;
  if (documentsFolder.empty()) return titles;
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator entries(fs::path(IncludeTrailingDelimiter(documentsFolder)), error);
  for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
    if (entries->is_directory(error)) titles.push_back(entries->path().filename().string());
  }
  std::sort(titles.begin(), titles.end());
  return titles;
}

}  // namespace estampo
