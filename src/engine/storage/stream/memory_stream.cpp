/*
 * Keeps a stream's bytes in one memory-manager block that grows by doubling and is given back only
 * at size 0. Write extends the logical size through SetSize before copying. Read and Seek never
 * move past that size, so FPosition stays within 0..FBufferSize. The destructor returns the block
 * without throwing.
 */
#include "engine/storage/stream/memory_stream.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/storage/stream/memory_manager.h"

namespace estampo {

TABSMemoryStream::TABSMemoryStream(void* buffer, std::int64_t defaultAllocatedSize) {
  if (buffer != nullptr) {
    FBuffer = static_cast<std::uint8_t*>(buffer);
    FBufferSize = FAllocatedBufferSize = MemoryManager().GetMemoryBufferSize(buffer);
  } else if (defaultAllocatedSize > 0) {
    FBuffer = MemoryManager().GetMemAs<std::uint8_t>(defaultAllocatedSize);
    FAllocatedBufferSize = defaultAllocatedSize;
  }
}

// ReleaseMem records guard damage rather than raising it, since a destructor must not throw.
TABSMemoryStream::~TABSMemoryStream() { MemoryManager().ReleaseMem(FBuffer); }

std::int64_t TABSMemoryStream::Read(void* buffer, std::int64_t count) {
  // With size 10, position 8 and count 5, this reads 2 bytes and leaves the position at 10.
  const std::int64_t n = std::clamp<std::int64_t>(FBufferSize - FPosition, 0, count);
  if (n > 0) std::memcpy(buffer, FBuffer + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

std::int64_t TABSMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const std::int64_t position = FPosition;
  if (position + count > FBufferSize) SetSize(position + count);
  std::memcpy(FBuffer + position, buffer, static_cast<std::size_t>(count));
  FPosition = position + count;
  return count;
}

std::int64_t TABSMemoryStream::Seek(std::int64_t offset, TABSSeekOrigin origin) {
  const std::int64_t base = origin == soBeginning ? 0
                            : origin == soCurrent ? FPosition
                                                  : FBufferSize;
  // A seek past either end stops at it: size 10, soEnd and offset 5 give 10, so a seek never
  // extends the stream.
  FPosition = std::clamp<std::int64_t>(base + offset, 0, FBufferSize);
  return FPosition;
}

void TABSMemoryStream::SetSize(std::int64_t size) {
  assert(size >= 0);
  if (size == 0) {
    MemoryManager().FreeAndNil(FBuffer);
    FAllocatedBufferSize = 0;
  } else if (size > FAllocatedBufferSize) {
    // A stream that already has a block grows to twice the asked size: 64 allocated and a size of
    // 100 reallocate 200. Realloc leaves the tail as it is, since only the bytes up to size are
    // zeroed below.
    const std::int64_t allocate = FBuffer == nullptr ? size : size * 2;
    MemoryManager().Realloc(FBuffer, allocate, false);
    FAllocatedBufferSize = allocate;
  }
  // Bytes between the old and the new size read as zeros.
  if (size > FBufferSize) {
    std::memset(FBuffer + FBufferSize, 0, static_cast<std::size_t>(size - FBufferSize));
  }
  FBufferSize = size;
  FPosition = std::min(FPosition, FBufferSize);
}

}  // namespace estampo
