/*
 * Writes and reads the stored form of a blob value. Encode cuts a value into BlockSize chunks and
 * compresses each one. It prefixes each with a little-endian header holding its sizes, the CRC of
 * its uncompressed bytes and the distance to the next header. The constructor walks those headers
 * once, recording where each block is stored and at which value offset it starts, then checks the
 * totals against the descriptor. Read binary-searches that list and decompresses blocks one at a
 * time, keeping the last decoded block in a one-entry cache. Without compression the stored bytes
 * are served directly.
 */
#include "engine/storage/codec/compressed_blob_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/codec/blob_block_codec.h"
#include "engine/storage/codec/crc32.h"

namespace estampo {
namespace {

void CheckBlockSize(std::int32_t blockSize) {
  // Negative block sizes raise the same error.
  if (blockSize < 1) throw EABSException(20149, "Stream block size = 0 is not allowed");
}

[[noreturn]] void RaiseTooSmall(std::size_t size, std::size_t needed) {
  throw EABSException(10082, "Stream size = %d too small. Should be at least = %d",
                      {static_cast<std::int64_t>(size), static_cast<std::int64_t>(needed)});
}

[[noreturn]] void RaiseWrongSize(std::int64_t size, std::int64_t expected) {
  throw EABSException(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                      {size, expected});
}

}  // namespace

// Byte offsets 0, 4, 12 and 20 hold the numeric fields, 28 and 29 the algorithm and mode;
// DecodeBLOBDescriptor ignores the two reserved bytes.
void EncodeBLOBDescriptor(const TABSBLOBDescriptor& d, std::uint8_t* out) {
  StoreLE<std::int32_t>(out, d.BlockSize);
  StoreLE<std::int64_t>(out + 4, d.NumBlocks);
  StoreLE<std::int64_t>(out + 12, d.UncompressedSize);
  StoreLE<std::int64_t>(out + 20, d.StartPosition);
  out[28] = d.CompressionAlgorithm;
  out[29] = d.CompressionMode;
  out[30] = 0;
  out[31] = 0;
}

TABSBLOBDescriptor DecodeBLOBDescriptor(const std::uint8_t* in) {
  TABSBLOBDescriptor d;
  d.BlockSize = LoadLE<std::int32_t>(in);
  d.NumBlocks = LoadLE<std::int64_t>(in + 4);
  d.UncompressedSize = LoadLE<std::int64_t>(in + 12);
  d.StartPosition = LoadLE<std::int64_t>(in + 20);
  d.CompressionAlgorithm = in[28];
  d.CompressionMode = in[29];
  return d;
}

// 4 + 4 + 4 + 8 bytes make up the 20-byte kCompressedBlockHeaderSize.
void EncodeBlockHeader(const TABSCompressedStreamBlockHeader& h, std::uint8_t* out) {
  StoreLE<std::int32_t>(out, h.CompressedSize);
  StoreLE<std::int32_t>(out + 4, h.UncompressedSize);
  StoreLE<std::uint32_t>(out + 8, h.Crc32);
  StoreLE<std::int64_t>(out + 12, h.OffsetToNextHeader);
}

TABSCompressedStreamBlockHeader DecodeBlockHeader(const std::uint8_t* in) {
  TABSCompressedStreamBlockHeader h;
  h.CompressedSize = LoadLE<std::int32_t>(in);
  h.UncompressedSize = LoadLE<std::int32_t>(in + 4);
  h.Crc32 = LoadLE<std::uint32_t>(in + 8);
  h.OffsetToNextHeader = LoadLE<std::int64_t>(in + 12);
  return h;
}

TABSByteBuffer TABSCompressedBLOBStream::Encode(std::span<const std::uint8_t> value,
                                                TABSBLOBDescriptor& descriptor) {
  // Set before the acaNone return so both branches record the value length.
  descriptor.UncompressedSize = static_cast<std::int64_t>(value.size());
  if (descriptor.CompressionAlgorithm == acaNone) {
    descriptor.NumBlocks = 0;
    return TABSByteBuffer(value.begin(), value.end());
  }
  CheckBlockSize(descriptor.BlockSize);
  TABSByteBuffer stored;
  std::int64_t blocks = 0;
  // Example: 250000 bytes with BlockSize 102400 give blocks of 102400, 102400 and 45600 bytes, so
  // NumBlocks is 3. An empty value gives no blocks and empty stored bytes.
  for (std::size_t at = 0; at < value.size(); at += descriptor.BlockSize, ++blocks) {
    const std::span<const std::uint8_t> block =
        value.subspan(at, std::min<std::size_t>(descriptor.BlockSize, value.size() - at));
    std::optional<std::vector<std::uint8_t>> packed =
        CompressBlock(descriptor.CompressionAlgorithm, descriptor.CompressionMode, block);
    // The header stores CompressedSize as int32, so larger output cannot be recorded.
    if (!packed || packed->size() > std::size_t(std::numeric_limits<std::int32_t>::max())) {
      throw EABSException(
          10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
          {int(descriptor.CompressionAlgorithm), int(descriptor.CompressionMode),
           static_cast<std::int64_t>(block.size()), 0});
    }
    TABSCompressedStreamBlockHeader header;
    header.CompressedSize = static_cast<std::int32_t>(packed->size());
    header.UncompressedSize = static_cast<std::int32_t>(block.size());
    header.Crc32 = ABSCrc32(block.data(), block.size());
    // Offsets written here make headers contiguous; WalkBlocks also accepts larger offsets,
    // skipping the gap.
    header.OffsetToNextHeader =
        static_cast<std::int64_t>(kCompressedBlockHeaderSize + packed->size());
    const std::size_t headerAt = stored.size();
    // Grow first so the header can be encoded in place before its compressed bytes are appended.
    stored.resize(headerAt + kCompressedBlockHeaderSize);
    EncodeBlockHeader(header, stored.data() + headerAt);
    stored.insert(stored.end(), packed->begin(), packed->end());
  }
  descriptor.NumBlocks = blocks;
  return stored;
}

TABSCompressedBLOBStream::TABSCompressedBLOBStream(std::span<const std::uint8_t> stored,
                                                   const TABSBLOBDescriptor& descriptor,
                                                   bool forRepair)
    : stored_(stored), descriptor_(descriptor) {
  if (descriptor.UncompressedSize < 0) throw EABSException(20248, "Invalid blob field size");
  if (descriptor.CompressionAlgorithm == acaNone) {
    size_ = static_cast<std::int64_t>(stored.size());
    // Repair mode accepts whatever length is stored.
    if (!forRepair && size_ != descriptor.UncompressedSize) {
      RaiseWrongSize(size_, descriptor.UncompressedSize);
    }
    return;
  }
  CheckBlockSize(descriptor.BlockSize);
  // Fills blocks_ and size_; in repair mode it stops quietly at the first short or implausible
  // header.
  WalkBlocks(forRepair);
  if (forRepair) return;
  // Whole blocks missing at the end make the stream short of what its descriptor counts.
  if (BlockCount() < descriptor.NumBlocks) {
    // The reported minimum is one header beyond what is stored, since at least one more block was
    // expected.
    RaiseTooSmall(stored.size(), stored.size() + kCompressedBlockHeaderSize);
  }
  if (size_ != descriptor.UncompressedSize) RaiseWrongSize(size_, descriptor.UncompressedSize);
}

void TABSCompressedBLOBStream::WalkBlocks(bool forRepair) {
  std::size_t at = 0;
  while (at < stored_.size()) {
    const std::size_t left = stored_.size() - at;
    // A tail shorter than a header cannot be decoded.
    if (left < kCompressedBlockHeaderSize) {
      if (forRepair) return;
      RaiseTooSmall(stored_.size(), at + kCompressedBlockHeaderSize);
    }
    const TABSCompressedStreamBlockHeader h = DecodeBlockHeader(stored_.data() + at);
    // Clamping a negative CompressedSize to 0 keeps blockEnd at least the header size.
    const std::int64_t blockEnd =
        static_cast<std::int64_t>(kCompressedBlockHeaderSize) + std::max(h.CompressedSize, 0);
    // A header whose sizes cannot be right is treated as the end of the readable stream.
    const bool sane = h.CompressedSize >= 0 && h.UncompressedSize >= 0 &&
                      h.UncompressedSize <= descriptor_.BlockSize &&
                      h.OffsetToNextHeader >= blockEnd;
    // A sane header can still point past the buffer's end.
    if (!sane || h.OffsetToNextHeader > static_cast<std::int64_t>(left)) {
      if (forRepair) return;
      // The reported minimum always exceeds the stored size. For example, at 100 with 50 bytes
      // left and an insane header whose blockEnd is 30, it is max(30, 51) + 100 = 151 against 150
      // stored.
      const std::int64_t claimed = sane ? h.OffsetToNextHeader : blockEnd;
      RaiseTooSmall(stored_.size(),
                    at + static_cast<std::size_t>(std::max(claimed, std::int64_t(left) + 1)));
    }
    // valueOffset is the value length before this block, so offsets never decrease and the first
    // block starts at 0.
    blocks_.push_back({at, size_, h});
    size_ += h.UncompressedSize;
    // The sanity check makes each offset at least 20, so `at` always advances and the walk ends.
    at += static_cast<std::size_t>(h.OffsetToNextHeader);
  }
}

const TABSByteBuffer& TABSCompressedBLOBStream::DecodeBlock(std::size_t index) {
  // Repeated reads inside one block reuse the decoded bytes.
  if (index == cachedBlock_) return cache_;
  const Block& block = blocks_[index];
  const std::span<const std::uint8_t> packed =
      stored_.subspan(block.headerOffset + kCompressedBlockHeaderSize, block.header.CompressedSize);
  const std::size_t expected = static_cast<std::size_t>(block.header.UncompressedSize);
  std::size_t actual = 0;
  // Invalidated before decoding, because a throw below may leave cache_ partly overwritten.
  cachedBlock_ = SIZE_MAX;
  switch (DecompressBlock(descriptor_.CompressionAlgorithm, packed, expected, cache_, actual)) {
    case TABSBlockDecodeResult::Damaged:
      throw EABSException(
          10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
          {int(descriptor_.CompressionAlgorithm), static_cast<std::int64_t>(packed.size()),
           static_cast<std::int64_t>(expected)});
    case TABSBlockDecodeResult::WrongSize:
      // RaiseWrongSize never returns, so control cannot fall into the Ok case.
      RaiseWrongSize(static_cast<std::int64_t>(actual), block.header.UncompressedSize);
    case TABSBlockDecodeResult::Ok:
      break;
  }
  // The CRC covers the decoded bytes, catching damage that still decompresses to the right size.
  const std::uint32_t crc = ABSCrc32(cache_.data(), cache_.size());
  if (crc != block.header.Crc32) {
    throw EABSException(10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d",
                        {std::int64_t{crc}, std::int64_t{block.header.Crc32}});
  }
  cachedBlock_ = index;
  return cache_;
}

std::size_t TABSCompressedBLOBStream::Read(std::int64_t position, std::uint8_t* out,
                                           std::size_t count) {
  // Out-of-range positions and empty requests copy nothing rather than raise.
  if (position < 0 || position >= size_ || count == 0) return 0;
  // Clamped so the request ends at the value's end.
  count = static_cast<std::size_t>(std::min<std::int64_t>(count, size_ - position));
  if (descriptor_.CompressionAlgorithm == acaNone) {
    // Here size_ equals the stored length, so the clamped range lies inside stored_.
    std::memcpy(out, stored_.data() + position, count);
    return count;
  }
  // The last block that starts at or before the position.
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), position,
                             [](std::int64_t p, const Block& b) { return p < b.valueOffset; });
  // Since position < size_, at least one block exists, and the first starts at 0, so upper_bound
  // never returns begin().
  std::size_t index = static_cast<std::size_t>(it - blocks_.begin()) - 1;
  std::size_t copied = 0;
  // Example: 100-byte blocks, position 150, count 100. Block 1 gives 50 bytes from offset 50, then
  // block 2 gives 50 from offset 0. Empty blocks give 0 bytes and are skipped.
  while (copied < count) {
    const TABSByteBuffer& data = DecodeBlock(index);
    const std::size_t from =
        static_cast<std::size_t>(position + copied - blocks_[index].valueOffset);
    const std::size_t n = std::min(count - copied, data.size() - from);
    std::memcpy(out + copied, data.data() + from, n);
    copied += n;
    ++index;
  }
  return copied;
}

TABSByteBuffer TABSCompressedBLOBStream::ReadAll() {
  // Decodes every block in order; with the one-entry cache each is decompressed once.
  TABSByteBuffer value(static_cast<std::size_t>(size_));
  Read(0, value.data(), value.size());
  return value;
}

}  // namespace estampo
