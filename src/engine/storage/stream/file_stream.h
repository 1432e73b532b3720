// TABSFileStream: a stream over a file. A temporary file gets a unique name with the prefix
// "ABS" in the temporary folder (TMPDIR, else /tmp), is created for reading and writing, private
// to the process, and is unlinked at once, so it vanishes when the stream closes, whatever ends
// the process. Failing to create it raises "Cannot create file. FileName = %s" (10104).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/stream/abs_stream.h"

namespace estampo {

enum TABSFileStreamMode { fmCreate, fmOpenRead, fmOpenReadWrite };

// The folder temporary files go to.
std::string TemporaryFolder();

class TABSFileStream : public TABSStream {
 public:
  // With isTemporary the name is only the folder the file is made in.
  TABSFileStream(const std::string& fileName, TABSFileStreamMode mode, bool isTemporary);
  ~TABSFileStream() override;
  TABSFileStream(const TABSFileStream&) = delete;
  TABSFileStream& operator=(const TABSFileStream&) = delete;

  static std::unique_ptr<TABSFileStream> CreateTemporary() {
    return std::make_unique<TABSFileStream>(TemporaryFolder(), fmCreate, true);
  }

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TABSSeekOrigin origin) override;
  std::int64_t Size() override;
  void SetSize(std::int64_t size) override;

  const std::string& FileName() const { return FFileName; }
  bool IsTemporary() const { return FIsTemporary; }

 private:
  int FHandle = -1;
  std::string FFileName;
  TABSFileStreamMode FMode;
  bool FIsTemporary;
  std::int64_t position_ = 0;
};

}  // namespace estampo
