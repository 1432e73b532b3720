/*
 * Copies between streams through one bounded buffer.
 */
#include "engine/storage/stream/abs_stream.h"

#include <algorithm>

#include "engine/storage/stream/memory_allocator.h"

namespace estampo {

std::int64_t CopyStream(TABSStream& source, TABSStream& target, std::int64_t count) {
  constexpr std::int64_t kChunk = 64 * 1024;
  if (count <= 0) return 0;
  // The buffer is at most 64 KiB, and only as large as a shorter copy needs: 100 bytes for a count
  // of 100.
  TABSByteBuffer chunk(static_cast<std::size_t>(std::min(count, kChunk)));
  std::int64_t copied = 0;
  while (copied < count) {
    const std::int64_t want = std::min(kChunk, count - copied);
    const std::int64_t got = source.Read(chunk.data(), want);
    if (got <= 0) break;
    // A short write ends the copy; `copied` counts only bytes fully written.
    if (target.Write(chunk.data(), got) != got) break;
    copied += got;
  }
  return copied;
}

}  // namespace estampo
