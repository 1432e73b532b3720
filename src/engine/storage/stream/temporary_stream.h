// TABSTemporaryStream: a stream that stays in memory up to FMemoryLimit (1 MiB) and moves into
// a temporary file (TABSFileStream) at the first write that would take the size past it, keeping
// content and position; it stays in the file for the rest of its life. With temporary files
// disabled it stays in memory whatever its size.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/stream/file_stream.h"
#include "engine/storage/stream/memory_stream.h"

namespace estampo {

inline constexpr std::int64_t kTemporaryStreamMemoryLimit = 1048576;

class TABSTemporaryStream : public TABSStream {
 public:
  explicit TABSTemporaryStream(bool disableTempFiles,
                               std::int64_t memoryLimit = kTemporaryStreamMemoryLimit);

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TABSSeekOrigin origin) override;
  std::int64_t Size() override;
  void SetSize(std::int64_t size) override;

  bool InMemory() const { return FInMemory; }
  // Whether anything was written or the size set since creation or the last ClearModified.
  bool Modified() const { return modified_; }
  void ClearModified() { modified_ = false; }
  bool DisableTempFiles() const { return FDisableTempFiles; }

 private:
  TABSStream& Current();
  void MoveToFile();

  std::int64_t FMemoryLimit;
  std::unique_ptr<TABSMemoryStream> FMemoryStream;
  std::unique_ptr<TABSFileStream> FFileStream;
  bool FInMemory = true;
  bool FDisableTempFiles;
  bool modified_ = false;
};

}  // namespace estampo
