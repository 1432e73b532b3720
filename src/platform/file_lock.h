// An exclusive advisory lock on a whole file, held by the process from construction to
// destruction: a second holder, in this or another process of the machine, waits until the first
// releases it or dies. It is a whole-file flock(2), independent of the byte-range locks a
// program takes on the same file. A file that cannot be opened is not locked (Held() is false).
#pragma once

#include <string>

namespace estampo {

class ExclusiveFileLock {
 public:
  explicit ExclusiveFileLock(const std::string& path);
  ~ExclusiveFileLock();
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

  bool Held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace estampo
