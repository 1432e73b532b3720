/*
 * Implements the file stream over POSIX descriptors. Reads and writes go through pread and pwrite
 * at a position the stream keeps itself, so Seek only changes that number and never touches the
 * descriptor's offset. A temporary file is created with mkostemp in the given folder and unlinked
 * right away, leaving the open descriptor as its only reference.
 */
#include "engine/storage/stream/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "engine/base/abs_exception.h"

namespace estampo {

std::string TemporaryFolder() {
  // An empty TMPDIR counts as unset.
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

TABSFileStream::TABSFileStream(const std::string& fileName, TABSFileStreamMode mode,
                               bool isTemporary)
    : FFileName(fileName), FMode(mode), FIsTemporary(isTemporary) {
  if (isTemporary) {
    std::string pattern = fileName + "/ABSXXXXXX";
    // mkostemp replaces the six X's in place, so it needs a writable, null-terminated copy of the
    // pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FHandle = ::mkostemp(name.data(), O_CLOEXEC);
    if (FHandle >= 0) {
      // On failure the name stays the folder, so the error below names the folder.
      FFileName = name.data();
      ::unlink(FFileName.c_str());
    }
  } else {
    // fmCreate truncates an existing file; the 0600 mode applies only when a file is created.
    const int flags = mode == fmCreate     ? O_RDWR | O_CREAT | O_TRUNC
                      : mode == fmOpenRead ? O_RDONLY
                                           : O_RDWR;
    FHandle = ::open(fileName.c_str(), flags | O_CLOEXEC, 0600);
  }
  if (FHandle < 0) throw EABSException(10104, "Cannot create file. FileName = %s", {FFileName});
}

TABSFileStream::~TABSFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

std::int64_t TABSFileStream::Read(void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(FHandle, static_cast<char*>(buffer) + done,
                              static_cast<std::size_t>(count - done), position_ + done);
    // An interrupted call is retried; end of file (0) or any other error ends the loop with a
    // short count.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  // The position moves by the bytes actually transferred, not by the count asked for.
  position_ += done;
  return done;
}

std::int64_t TABSFileStream::Write(const void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(FHandle, static_cast<const char*>(buffer) + done,
                               static_cast<std::size_t>(count - done), position_ + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  position_ += done;
  return done;
}

std::int64_t TABSFileStream::Seek(std::int64_t offset, TABSSeekOrigin origin) {
  // soEnd is measured from the file's current size, and a result below 0 is clamped to 0.
  const std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : Size();
  position_ = std::max<std::int64_t>(0, base + offset);
  return position_;
}

std::int64_t TABSFileStream::Size() {
  struct stat info {};
  // A failed fstat is reported as size 0.
  if (::fstat(FHandle, &info) != 0) return 0;
  return info.st_size;
}

void TABSFileStream::SetSize(std::int64_t size) {
  // The kept position is not changed, so after shrinking it can lie past the end.
  if (::ftruncate(FHandle, size) != 0) {
    throw EABSException(10125, "Error writing to stream");
  }
}

}  // namespace estampo
