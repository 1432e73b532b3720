/*
 * Builds and checks paths with '/' as separator. Folders are returned with one trailing separator,
 * so callers can append a name directly.
 */
#include "platform/paths.h"

#include <filesystem>
#include <system_error>

namespace estampo {

std::string ExecutableFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When /proc/self/exe cannot be read, the working folder stands in.
  if (ec) return IncludeTrailingDelimiter(std::filesystem::current_path().string());
  return IncludeTrailingDelimiter(exe.parent_path().string());
}

std::string IncludeTrailingDelimiter(const std::string& folder) {
  if (folder.empty() || folder.back() == kPathDelimiter) return folder;
  return folder + kPathDelimiter;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  std::string tail = name;
  while (!tail.empty() && tail.front() == kPathDelimiter) tail.erase(0, 1);
  return IncludeTrailingDelimiter(folder) + tail;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace estampo
