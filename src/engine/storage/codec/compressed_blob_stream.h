// The stored form of a blob value and its reader. Without compression the stored bytes are the
// value itself. With compression the value is cut into blocks of BlockSize bytes (the last one
// shorter), each stored as a 20-byte block header followed by its compressed bytes:
//   0 CompressedSize (i32)   4 UncompressedSize (i32)   8 Crc32 (u32, of the uncompressed block)
//   12 OffsetToNextHeader (i64, from this header's start)
// Blocks are independent, so a reader decompresses only the blocks it reads. Damaged stored
// bytes raise EABSException (10082 short stream, 10087 undecodable block, 10088 wrong size,
// 10089 wrong checksum), never read outside the buffer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/codec/compression.h"
#include "engine/storage/stream/memory_allocator.h"

namespace estampo {

// Block size of a blob field that does not name one.
inline constexpr std::int32_t kDefaultBLOBBlockSize = 102400;

// Describes one stored blob stream; 32 bytes when written (see EncodeBLOBDescriptor).
struct TABSBLOBDescriptor {
  std::int32_t BlockSize = 0;
  std::int64_t NumBlocks = 0;
  std::int64_t UncompressedSize = 0;
  std::int64_t StartPosition = 0;
  std::uint8_t CompressionAlgorithm = acaNone;
  std::uint8_t CompressionMode = 0;

  bool operator==(const TABSBLOBDescriptor&) const = default;
};

inline constexpr std::size_t kBLOBDescriptorSize = 32;
// BlockSize, NumBlocks, UncompressedSize, StartPosition, algorithm, mode, 2 reserved zero bytes.
void EncodeBLOBDescriptor(const TABSBLOBDescriptor& descriptor, std::uint8_t* out);
TABSBLOBDescriptor DecodeBLOBDescriptor(const std::uint8_t* in);

struct TABSCompressedStreamBlockHeader {
  std::int32_t CompressedSize = 0;
  std::int32_t UncompressedSize = 0;
  std::uint32_t Crc32 = 0;
  std::int64_t OffsetToNextHeader = 0;
};

inline constexpr std::size_t kCompressedBlockHeaderSize = 20;
void EncodeBlockHeader(const TABSCompressedStreamBlockHeader& header, std::uint8_t* out);
TABSCompressedStreamBlockHeader DecodeBlockHeader(const std::uint8_t* in);

class TABSCompressedBLOBStream {
 public:
  // The stored bytes of `value` under the descriptor's algorithm, mode and block size; sets its
  // NumBlocks (0 without compression) and UncompressedSize. Raises "Stream block size = 0 is not
  // allowed" (20149) for a block size below 1 and "Compress buffer failed. CompAlg = %d,
  // CompMode = %d, InSize = %d, OutSize = %d" (10085) when a block does not compress.
  static TABSByteBuffer Encode(std::span<const std::uint8_t> value, TABSBLOBDescriptor& descriptor);

  // Opens stored bytes (kept by the caller while the stream lives) and walks the block headers.
  // The descriptor's UncompressedSize and NumBlocks must agree with them. `forRepair` cuts the
  // block list at the last whole block instead of raising for a short stream.
  TABSCompressedBLOBStream(std::span<const std::uint8_t> stored,
                           const TABSBLOBDescriptor& descriptor, bool forRepair = false);

  std::int64_t Size() const { return size_; }
  std::int64_t BlockCount() const { return static_cast<std::int64_t>(blocks_.size()); }

  // Copies up to `count` value bytes from `position`; answers the number copied.
  std::size_t Read(std::int64_t position, std::uint8_t* out, std::size_t count);
  TABSByteBuffer ReadAll();

 private:
  struct Block {
    std::size_t headerOffset;
    std::int64_t valueOffset;
    TABSCompressedStreamBlockHeader header;
  };

  void WalkBlocks(bool forRepair);
  const TABSByteBuffer& DecodeBlock(std::size_t index);

  std::span<const std::uint8_t> stored_;
  TABSBLOBDescriptor descriptor_;
  std::vector<Block> blocks_;
  std::int64_t size_ = 0;
  std::size_t cachedBlock_ = SIZE_MAX;
  TABSByteBuffer cache_;
};

}  // namespace estampo
