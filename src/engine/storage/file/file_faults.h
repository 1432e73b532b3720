// A seam in the engine's file I/O for tests that make the disk fail: while an injector is
// installed, every write, size change and flush of a database file or of its batch journal, and
// the folder sync that makes a new journal's entry durable, asks it first and fails with the error
// it answers instead of reaching the file. Nothing is installed outside tests; each operation then
// pays one pointer load.
//
// The injector is process-wide and called from whichever thread does the I/O; install it only
// while no other thread works on a file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace estampo {

// kSyncFolder names the file whose entry in its folder is being made durable.
enum class FileOperation { kWrite, kResize, kFlush, kSyncFolder };

struct FileOperationCall {
  FileOperation operation = FileOperation::kWrite;
  const std::string& path;
  const void* data = nullptr;  // the bytes of a write, else null
  std::size_t count = 0;       // the length of a write
  std::uint64_t position = 0;  // the offset of a write, the new size of a resize
};

class FileFaultInjector {
 public:
  virtual ~FileFaultInjector() = default;
  // 0 lets the operation run; any other value is the errno it fails with.
  virtual int Before(const FileOperationCall& call) = 0;
};

namespace file_faults_detail {
inline std::atomic<FileFaultInjector*> installed{nullptr};
}  // namespace file_faults_detail

// Installs `injector` (null removes it); the caller keeps it alive while installed.
inline void SetFileFaultInjector(FileFaultInjector* injector) {
  file_faults_detail::installed.store(injector, std::memory_order_release);
}

// The error the installed injector answers for `call`, 0 when none is installed.
inline int InjectedFileFault(const FileOperationCall& call) {
  FileFaultInjector* injector = file_faults_detail::installed.load(std::memory_order_acquire);
  return injector == nullptr ? 0 : injector->Before(call);
}

}  // namespace estampo
