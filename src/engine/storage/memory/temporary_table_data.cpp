/*
 * Connects a temporary table to its storage: it builds the record and page managers with the
 * table's memory limits and keeps blob values in one append-only stream. StoreBlob appends a
 * descriptor and the stored bytes, then puts the descriptor's position in the record's slot.
 * ReadStoredBlob follows that position back, checks the sizes against the stream and copies the
 * bytes into a new stream. NewBLOBFile runs after creation and on emptying, replacing the stream
 * and discarding every stored value.
 */
#include "engine/storage/memory/temporary_table_data.h"

#include <cstring>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/page/temporary_page_manager.h"
#include "engine/storage/stream/memory_stream.h"
#include "engine/storage/stream/temporary_stream.h"

namespace estampo {
namespace {

[[noreturn]] void RaiseCannotSeek(int code, std::int64_t to, TABSStream& stream) {
  throw EABSException(code, "Cannot set stream position to %d. Position = %d, Size = %d",
                      {to, stream.Position(), stream.Size()});
}

}  // namespace

const TABSStoreTableData::TABSStoreCodes& TABSTemporaryTableData::Codes() const {
  // Static, so the returned reference stays valid after the call.
  static const TABSStoreCodes codes{10132, 30058, 10124, 10134, 10135, 10127};
  return codes;
}

std::unique_ptr<TABSPageManager> TABSTemporaryTableData::NewPageManager() {
  return std::make_unique<TABSTemporaryPageManager>(FDisableTempFiles, FMaxMemoryPageCount);
}

std::unique_ptr<TABSBaseRecordManager> TABSTemporaryTableData::NewRecordManager() {
  // The table's cache limit is passed as is; a negative one makes the record manager size its
  // cache from free memory.
  return std::make_unique<TABSTemporaryRecordManager>(format_.MemoryBufferSize(), FDisableTempFiles,
                                                      FMaxCachedRecordCount);
}

void TABSTemporaryTableData::NewBLOBFile() {
  FBLOBFile.reset();
  // Without blob fields no stream exists, and StoreBlob and ReadStoredBlob raise their nil-pointer
  // errors.
  if (!HasBlobFields()) return;
  if (FDisableTempFiles) {
    FBLOBFile = std::make_unique<TABSMemoryStream>(nullptr, kTemporaryBLOBFileReserve);
  } else {
    FBLOBFile = std::make_unique<TABSTemporaryStream>(false);
  }
}

void TABSTemporaryTableData::StoreBlob(std::uint8_t* slot, TABSPendingBlob& pending) {
  if (!FBLOBFile) throw EABSException(10144, "Nil pointer occured");
  TABSStream& stored = *pending.Stored;
  const std::int64_t size = stored.Size();
  // Values are always appended. On an empty stream, a value of 100 stored bytes puts its
  // descriptor at 0 and its bytes at 20 to 119, and the next value starts at 120.
  const std::int64_t position = FBLOBFile->Seek(0, soEnd);
  std::uint8_t descriptor[kPartialTemporaryBLOBDescriptorSize];
  StoreLE<std::int32_t>(descriptor, static_cast<std::int32_t>(pending.Descriptor.NumBlocks));
  StoreLE<std::int64_t>(descriptor + 4, pending.Descriptor.UncompressedSize);
  StoreLE<std::int64_t>(descriptor + 12, size);
  auto raiseShortWrite = [&](std::int64_t block, std::int64_t written) {
    // The part written is cut off again so the file holds only whole values.
    FBLOBFile->SetSize(position);
    throw EABSException(10145,
                        "Cannot write to stream. Position = %d, Stream size = %d, Block size = "
                        "%d, Bytes Write = %d",
                        {position, FBLOBFile->Size(), block, written});
  };
  const std::int64_t written = FBLOBFile->Write(descriptor, sizeof descriptor);
  if (written != static_cast<std::int64_t>(sizeof descriptor)) {
    raiseShortWrite(sizeof descriptor, written);
  }
  stored.SetPosition(0);
  const std::int64_t copied = CopyStream(stored, *FBLOBFile, size);
  if (copied != size) raiseShortWrite(size, copied);
  // The slot is written only after the whole value is in the stream, so a failed store leaves it
  // as it was.
  StoreLE<std::int64_t>(slot, position);
}

std::unique_ptr<TABSStream> TABSTemporaryTableData::ReadStoredBlob(const std::uint8_t* slot,
                                                                   TABSBLOBDescriptor& descriptor) {
  if (!FBLOBFile) throw EABSException(10140, "Nil pointer occured");
  const std::int64_t position = LoadLE<std::int64_t>(slot);
  if (position < 0 || position > FBLOBFile->Size()) RaiseCannotSeek(10141, position, *FBLOBFile);
  FBLOBFile->SetPosition(position);
  std::uint8_t raw[kPartialTemporaryBLOBDescriptorSize];
  const std::int64_t read = FBLOBFile->Read(raw, sizeof raw);
  const std::int64_t compressedSize = LoadLE<std::int64_t>(raw + 12);
  // The stored size is checked against what is left in the stream before copying, so a damaged
  // descriptor cannot ask for more bytes than exist.
  if (read != static_cast<std::int64_t>(sizeof raw) || compressedSize < 0 ||
      compressedSize > FBLOBFile->Size() - FBLOBFile->Position()) {
    throw EABSException(10142,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = "
                        "%d, Bytes Read = %d",
                        {position, FBLOBFile->Size(), static_cast<std::int64_t>(sizeof raw), read});
  }
  descriptor.NumBlocks = LoadLE<std::int32_t>(raw);
  descriptor.UncompressedSize = LoadLE<std::int64_t>(raw + 4);
  auto stream = std::make_unique<TABSTemporaryStream>(FDisableTempFiles);
  if (CopyStream(*FBLOBFile, *stream, compressedSize) != compressedSize) {
    throw EABSException(10142,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = "
                        "%d, Bytes Read = %d",
                        {position, FBLOBFile->Size(), compressedSize, std::int64_t{0}});
  }
  // Rewound so the caller reads the value from its start.
  stream->SetPosition(0);
  return stream;
}

}  // namespace estampo
