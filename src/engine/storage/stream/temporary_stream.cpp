/*
 * Forwards every stream call to whichever stream is current: the memory one, until MoveToFile
 * swaps in a temporary file. Only Write checks the limit and can start the move. Both Write and
 * SetSize set modified_.
 */
#include "engine/storage/stream/temporary_stream.h"

#include "engine/base/abs_exception.h"

namespace estampo {

TABSTemporaryStream::TABSTemporaryStream(bool disableTempFiles, std::int64_t memoryLimit)
    : FMemoryLimit(memoryLimit),
      FMemoryStream(std::make_unique<TABSMemoryStream>()),
      FDisableTempFiles(disableTempFiles) {}

TABSStream& TABSTemporaryStream::Current() {
  if (FInMemory) return *FMemoryStream;
  return *FFileStream;
}

// Content and position are carried over before anything is swapped. A short copy raises 10125 and
// the stream stays in memory.
void TABSTemporaryStream::MoveToFile() {
  auto file = TABSFileStream::CreateTemporary();
  const std::int64_t position = FMemoryStream->Position();
  FMemoryStream->SetPosition(0);
  if (CopyStream(*FMemoryStream, *file, FMemoryStream->Size()) != FMemoryStream->Size()) {
    throw EABSException(10125, "Error writing to stream");
  }
  file->SetPosition(position);
  FFileStream = std::move(file);
  FMemoryStream.reset();
  FInMemory = false;
}

std::int64_t TABSTemporaryStream::Read(void* buffer, std::int64_t count) {
  return Current().Read(buffer, count);
}

std::int64_t TABSTemporaryStream::Write(const void* buffer, std::int64_t count) {
  // Size plus count is compared whatever the position: at size 1048570, a 10-byte write anywhere
  // moves the stream to the file.
  if (FInMemory && !FDisableTempFiles && FMemoryStream->Size() + count > FMemoryLimit) {
    MoveToFile();
  }
  modified_ = true;
  return Current().Write(buffer, count);
}

std::int64_t TABSTemporaryStream::Seek(std::int64_t offset, TABSSeekOrigin origin) {
  return Current().Seek(offset, origin);
}

std::int64_t TABSTemporaryStream::Size() { return Current().Size(); }

void TABSTemporaryStream::SetSize(std::int64_t size) {
  modified_ = true;
  Current().SetSize(size);
}

}  // namespace estampo
