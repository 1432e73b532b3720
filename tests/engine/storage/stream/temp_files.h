// A private temporary folder for a test (TMPDIR points at it while the fixture lives), and a
// count of the temporary files the process holds open in it. Temporary files are unlinked when
// made, so an open one is seen only through /proc/self/fd, and it is gone once closed.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace estampo::testing {

class PrivateTempFolder {
 public:
  PrivateTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "estampo-tmpXXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    path_ = ::mkdtemp(name.data());
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) old_ = old;
    hadOld_ = old != nullptr;
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  ~PrivateTempFolder() {
    if (hadOld_) {
      ::setenv("TMPDIR", old_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string old_;
  bool hadOld_ = false;
};

// Open descriptors of this process naming an "ABS" file of `folder` (deleted or not).
inline int OpenTempFiles(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(folder + "/ABS", 0) == 0) ++count;
  }
  return count;
}

}  // namespace estampo::testing
