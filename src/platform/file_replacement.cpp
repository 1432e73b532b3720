/*
 * Replaces a file in three steps. The source is copied in 64 KiB chunks into the target's ".part"
 * name, that copy is flushed and closed, and only then is it renamed over the target. The rename
 * is followed by a sync of the folder's entry. A local descriptor owner closes every descriptor on
 * each early return.
 */
#include "platform/file_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/shared_file.h"

namespace estampo {
namespace {

// Closes the descriptor when the copy ends, however it ends.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  // Clears fd_ before closing so the destructor does not close the descriptor a second time. It
  // returns whether close succeeded, because close can report a write error the earlier calls did
  // not.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Loops because write may take fewer bytes than asked. A return of zero counts as failure, so a
// stuck descriptor cannot loop forever.
bool WriteAll(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, static_cast<std::size_t>(size));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

bool CopyBytes(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    // A read of 0 bytes is end of file and the only successful exit.
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(to, buffer.data(), got)) return false;
  }
}

bool WritePart(const std::string& source, const std::string& part) {
  FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (from.Get() < 0) return false;
  FileDescriptor to(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (to.Get() < 0) return false;
  // The copy, the fsync and a checked close must all succeed before the part file may replace the
  // target. Otherwise a rename could publish bytes that never reached the disk.
  return CopyBytes(from.Get(), to.Get()) && ::fsync(to.Get()) == 0 && to.Close();
}

}  // namespace

bool ReplaceFileWithCopy(const std::string& source, const std::string& target) {
  const std::string part = target + kPartialCopySuffix;
  // On any failure the part file is removed. The target is untouched because the rename either
  // never ran or failed.
  if (!WritePart(source, part) || std::rename(part.c_str(), target.c_str()) != 0) {
    std::remove(part.c_str());
    return false;
  }
  SyncFolderEntry(target);  // the rename reaches the disk only with the folder's entry
  return true;
}

}  // namespace estampo
