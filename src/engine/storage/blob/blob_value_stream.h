// TABSBlobValueStream: a blob value read and written as a stream over its stored bytes (the
// compressed blob stream format), so that the value is never held whole in memory: the stored
// bytes live in a stream of their own (usually a TABSTemporaryStream, spilling to a temporary
// file past 1 MiB) and compressed blocks are decoded one at a time as they are read.
//
// Without compression the stored bytes are the value, and reads and writes go straight to them.
// With compression the first change copies the value, block by block, into an uncompressed
// working stream (spilling like the stored one); TakeStored compresses it back block by block.
// Damaged stored bytes raise the block errors of the compressed blob stream (10082, 10087,
// 10088, 10089); a block size below 1 raises "Stream block size = 0 is not allowed" (10420).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/codec/compressed_blob_stream.h"
#include "engine/storage/stream/abs_stream.h"
#include "engine/storage/stream/memory_allocator.h"
#include "engine/storage/stream/temporary_stream.h"

namespace estampo {

class TABSBlobValueStream : public TABSStream {
 public:
  // `stored` holds the stored bytes from offset 0; the descriptor gives the field's block size,
  // algorithm and mode and the stored value's NumBlocks and UncompressedSize.
  TABSBlobValueStream(std::unique_ptr<TABSStream> stored, const TABSBLOBDescriptor& descriptor,
                      bool disableTempFiles);

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TABSSeekOrigin origin) override;
  std::int64_t Size() override;
  void SetSize(std::int64_t size) override;

  bool Modified() const { return modified_; }
  // The stored bytes of the current value (positioned at 0) with the descriptor's NumBlocks and
  // UncompressedSize set; the stream is spent afterwards. Raises "Compress buffer failed..."
  // (10085) when a block does not compress.
  std::unique_ptr<TABSStream> TakeStored(TABSBLOBDescriptor& descriptor);

 private:
  struct Block {
    std::int64_t headerOffset;
    std::int64_t valueOffset;
    TABSCompressedStreamBlockHeader header;
  };
  bool Compressed() const { return descriptor_.CompressionAlgorithm != acaNone; }
  void WalkBlocks();
  const TABSByteBuffer& DecodeBlock(std::size_t index);
  std::int64_t ReadBlocks(std::uint8_t* out, std::int64_t count);
  // The stream that takes changes: the stored bytes themselves without compression, else the
  // uncompressed working copy (made on first need).
  TABSStream& Writable();

  std::unique_ptr<TABSStream> stored_;
  TABSBLOBDescriptor descriptor_;
  bool disable_temp_files_;
  std::unique_ptr<TABSTemporaryStream> working_;
  std::vector<Block> blocks_;
  std::int64_t position_ = 0;
  bool modified_ = false;
  std::size_t cached_block_ = SIZE_MAX;
  TABSByteBuffer cache_;
};

// A blob value given to a cursor's record buffer and kept until the record is posted: its stored
// bytes (the compressed blob stream format; null for a null value) and their descriptor.
struct TABSPendingBlob {
  std::unique_ptr<TABSStream> Stored;
  TABSBLOBDescriptor Descriptor;
};

}  // namespace estampo
