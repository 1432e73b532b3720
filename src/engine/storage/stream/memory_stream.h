// TABSMemoryStream: a stream in one memory-manager block. FBufferSize is the logical size,
// FAllocatedBufferSize what the block holds. A write past the end makes the size position +
// count; growing past the block reallocates to twice the new size (a stream without a block
// takes exactly the size); size 0 frees the block; the position stays within the size.
#pragma once

#include <cstdint>

#include "engine/storage/stream/abs_stream.h"

namespace estampo {

class TABSMemoryStream : public TABSStream {
 public:
  // Over an existing memory-manager block (which the stream then owns, taking its size as the
  // stream's), or empty with defaultAllocatedSize bytes reserved.
  explicit TABSMemoryStream(void* buffer = nullptr, std::int64_t defaultAllocatedSize = 0);
  ~TABSMemoryStream() override;
  TABSMemoryStream(const TABSMemoryStream&) = delete;
  TABSMemoryStream& operator=(const TABSMemoryStream&) = delete;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TABSSeekOrigin origin) override;
  std::int64_t Size() override { return FBufferSize; }
  void SetSize(std::int64_t size) override;

  std::int64_t AllocatedSize() const { return FAllocatedBufferSize; }
  const std::uint8_t* Memory() const { return FBuffer; }

 private:
  std::uint8_t* FBuffer = nullptr;
  std::int64_t FBufferSize = 0;
  std::int64_t FAllocatedBufferSize = 0;
  std::int64_t FPosition = 0;
};

}  // namespace estampo
