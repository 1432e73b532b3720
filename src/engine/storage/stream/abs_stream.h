// TABSStream: the byte streams of the memory and temporary stores (memory, file, spilling
// temporary stream). A stream has a size and a position; reads stop at the end and answer the
// count read, writes at the position extend the stream and answer the count written.
#pragma once

#include <cstdint>

namespace estampo {

enum TABSSeekOrigin { soBeginning, soCurrent, soEnd };

class TABSStream {
 public:
  virtual ~TABSStream() = default;

  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Answers the new position. A memory stream keeps its position within its size.
  virtual std::int64_t Seek(std::int64_t offset, TABSSeekOrigin origin) = 0;
  virtual std::int64_t Size() = 0;
  virtual void SetSize(std::int64_t size) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, soBeginning); }
};

// Copies `count` bytes from the source's position to the target's in chunks, so that neither
// stream is held whole; answers the count copied (short when the source ends first).
std::int64_t CopyStream(TABSStream& source, TABSStream& target, std::int64_t count);

}  // namespace estampo
