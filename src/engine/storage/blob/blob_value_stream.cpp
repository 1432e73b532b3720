/*
 * Presents a blob's value as a seekable stream over its stored bytes. Without compression every
 * call goes straight to the stored stream. With compression the constructor walks and checks every
 * block header once and builds a table of block offsets; reads then binary-search that table and
 * decode one block at a time into a one-block cache. The first Write or SetSize copies the whole
 * value into an uncompressed working stream and empties the stored stream, and later reads and
 * writes use that copy. TakeStored compresses the copy back and hands the stored stream over, so
 * it must be the last call.
 */
#include "engine/storage/blob/blob_value_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/abs_exception.h"
#include "engine/storage/codec/blob_block_codec.h"
#include "engine/storage/codec/crc32.h"

namespace estampo {
namespace {

// Raised when the stored bytes end before a header or block the walk needs; `needed` is the offset
// the stream would have to reach.
[[noreturn]] void RaiseTooSmall(std::int64_t size, std::int64_t needed) {
  throw EABSException(10082, "Stream size = %d too small. Should be at least = %d", {size, needed});
}

// Raised when a decoded length disagrees with the expected one, both for a single block and for
// the sum over all blocks.
[[noreturn]] void RaiseWrongSize(std::int64_t size, std::int64_t expected) {
  throw EABSException(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                      {size, expected});
}

}  // namespace

TABSBlobValueStream::TABSBlobValueStream(std::unique_ptr<TABSStream> stored,
                                         const TABSBLOBDescriptor& descriptor,
                                         bool disableTempFiles)
    : stored_(std::move(stored)), descriptor_(descriptor), disable_temp_files_(disableTempFiles) {
  // Refused here because WalkBlocks compares block sizes against it, and Writable and TakeStored
  // size their buffers from it.
  if (descriptor_.BlockSize < 1) {
    throw EABSException(10420, "Stream block size = 0 is not allowed");
  }
  if (descriptor_.UncompressedSize < 0) throw EABSException(20248, "Invalid blob field size");
  // A compressed value is checked in full here, so damage fails at construction and not at a later
  // read; an uncompressed value is its stored bytes, so only the length must agree.
  if (Compressed()) {
    WalkBlocks();
  } else if (stored_->Size() != descriptor_.UncompressedSize) {
    RaiseWrongSize(stored_->Size(), descriptor_.UncompressedSize);
  }
}

// Follows the header chain from offset 0, each OffsetToNextHeader giving the next header, and
// records where each block's header sits and at which value offset its decoded bytes begin.
// Example: blocks decoding to 4096 and 1000 bytes record value offsets 0 and 4096, and the total
// of 5096 must equal UncompressedSize.
void TABSBlobValueStream::WalkBlocks() {
  const std::int64_t size = stored_->Size();
  std::int64_t at = 0;
  std::int64_t value = 0;
  std::uint8_t raw[kCompressedBlockHeaderSize];
  for (std::int64_t i = 0; i < descriptor_.NumBlocks; ++i) {
    stored_->SetPosition(at);
    // The remaining length is checked first, so a truncated header raises the too-small error with
    // the offset it needs instead of decoding a partial header.
    if (size - at < static_cast<std::int64_t>(kCompressedBlockHeaderSize) ||
        stored_->Read(raw, sizeof raw) != static_cast<std::int64_t>(sizeof raw)) {
      RaiseTooSmall(size, at + static_cast<std::int64_t>(kCompressedBlockHeaderSize));
    }
    const TABSCompressedStreamBlockHeader h = DecodeBlockHeader(raw);
    const std::int64_t blockEnd =
        static_cast<std::int64_t>(kCompressedBlockHeaderSize) + std::max(h.CompressedSize, 0);
    // The next header may lie past the block's bytes but never inside them, and no block decodes
    // to more than the block size, which bounds the cache DecodeBlock fills.
    const bool sane = h.CompressedSize >= 0 && h.UncompressedSize >= 0 &&
                      h.UncompressedSize <= descriptor_.BlockSize &&
                      h.OffsetToNextHeader >= blockEnd;
    // Comparing with size - at instead of computing at + offset keeps a huge offset read from
    // damaged bytes from overflowing.
    if (!sane || h.OffsetToNextHeader > size - at) {
      RaiseTooSmall(size, at + (sane ? h.OffsetToNextHeader : blockEnd));
    }
    blocks_.push_back({at, value, h});
    value += h.UncompressedSize;
    at += h.OffsetToNextHeader;
  }
  if (value != descriptor_.UncompressedSize) RaiseWrongSize(value, descriptor_.UncompressedSize);
}

// Reads one block's compressed bytes, decompresses them into cache_ and checks the CRC of the
// result; asking again for the cached block returns at once, so the many small reads ReadBlocks
// makes do not decode a block twice.
const TABSByteBuffer& TABSBlobValueStream::DecodeBlock(std::size_t index) {
  if (index == cached_block_) return cache_;
  const Block& block = blocks_[index];
  TABSByteBuffer packed(static_cast<std::size_t>(block.header.CompressedSize));
  stored_->SetPosition(block.headerOffset + static_cast<std::int64_t>(kCompressedBlockHeaderSize));
  stored_->Read(packed.data(), static_cast<std::int64_t>(packed.size()));
  const auto expected = static_cast<std::size_t>(block.header.UncompressedSize);
  std::size_t actual = 0;
  // The cache is marked empty before decoding, so a throw below leaves no index pointing at
  // half-written cache contents.
  cached_block_ = SIZE_MAX;
  switch (DecompressBlock(descriptor_.CompressionAlgorithm, packed, expected, cache_, actual)) {
    case TABSBlockDecodeResult::Damaged:
      throw EABSException(
          10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
          {int(descriptor_.CompressionAlgorithm), static_cast<std::int64_t>(packed.size()),
           static_cast<std::int64_t>(expected)});
    case TABSBlockDecodeResult::WrongSize:
      RaiseWrongSize(static_cast<std::int64_t>(actual), block.header.UncompressedSize);
    case TABSBlockDecodeResult::Ok:
      break;
  }
  // The CRC covers the decompressed bytes, the same bytes TakeStored computes it from.
  const std::uint32_t crc = ABSCrc32(cache_.data(), cache_.size());
  if (crc != block.header.Crc32) {
    throw EABSException(10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d",
                        {std::int64_t{crc}, std::int64_t{block.header.Crc32}});
  }
  cached_block_ = index;
  return cache_;
}

// Copies up to count value bytes from position_ onward across as many blocks as needed, without
// moving position_. The count is first trimmed to what the value holds, so the loop ends inside
// the last block.
std::int64_t TABSBlobValueStream::ReadBlocks(std::uint8_t* out, std::int64_t count) {
  const std::int64_t size = descriptor_.UncompressedSize;
  if (position_ >= size || count <= 0) return 0;
  count = std::min(count, size - position_);
  // upper_bound finds the first block starting after position_, and the block before it holds
  // position_. Example: value offsets 0, 4096 and 8192 with position 5000 give index 1, read from
  // byte 904. The first block starts at value offset 0, so the index does not underflow.
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), position_,
                             [](std::int64_t p, const Block& b) { return p < b.valueOffset; });
  auto index = static_cast<std::size_t>(it - blocks_.begin()) - 1;
  std::int64_t copied = 0;
  while (copied < count) {
    const TABSByteBuffer& data = DecodeBlock(index);
    const auto from = static_cast<std::size_t>(position_ + copied - blocks_[index].valueOffset);
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(count - copied, static_cast<std::int64_t>(data.size() - from)));
    std::memcpy(out + copied, data.data() + from, n);
    copied += static_cast<std::int64_t>(n);
    ++index;
  }
  return copied;
}

// Seek moves only position_, so the underlying stream is repositioned on every read.
std::int64_t TABSBlobValueStream::Read(void* buffer, std::int64_t count) {
  std::int64_t n = 0;
  if (!Compressed() || working_) {
    TABSStream& source = Compressed() ? *working_ : *stored_;
    source.SetPosition(position_);
    n = source.Read(buffer, count);
  } else {
    n = ReadBlocks(static_cast<std::uint8_t*>(buffer), count);
  }
  position_ += n;
  return n;
}

// The value is decoded in chunks of one block size capped at 1 MiB, with position_ borrowed for
// the copy and restored afterwards. The block table and cache are then dropped and the stored
// stream truncated, leaving the working stream as the only copy.
TABSStream& TABSBlobValueStream::Writable() {
  if (!Compressed()) return *stored_;
  if (!working_) {
    auto working = std::make_unique<TABSTemporaryStream>(disable_temp_files_);
    TABSByteBuffer chunk(
        static_cast<std::size_t>(std::min<std::int64_t>(descriptor_.BlockSize, 1 << 20)));
    const std::int64_t position = position_;
    position_ = 0;
    while (position_ < descriptor_.UncompressedSize) {
      const std::int64_t n = ReadBlocks(chunk.data(), static_cast<std::int64_t>(chunk.size()));
      working->Write(chunk.data(), n);
      position_ += n;
    }
    position_ = position;
    working_ = std::move(working);
    blocks_.clear();
    cached_block_ = SIZE_MAX;
    stored_->SetSize(0);
  }
  return *working_;
}

// A count of zero or less returns before Writable, so it neither makes the working copy nor marks
// the value modified.
std::int64_t TABSBlobValueStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  TABSStream& target = Writable();
  target.SetPosition(position_);
  const std::int64_t n = target.Write(buffer, count);
  position_ += n;
  modified_ = true;
  return n;
}

// Any other origin counts from the end, and the result is clamped to 0..Size(). Example: with size
// 100, an offset of -30 from the end gives 70, and a further +50 from the current position is
// clamped to 100.
std::int64_t TABSBlobValueStream::Seek(std::int64_t offset, TABSSeekOrigin origin) {
  const std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : Size();
  position_ = std::clamp<std::int64_t>(base + offset, 0, Size());
  return position_;
}

std::int64_t TABSBlobValueStream::Size() {
  if (!Compressed()) return stored_->Size();
  return working_ ? working_->Size() : descriptor_.UncompressedSize;
}

// Shrinking pulls position_ back to the new end; on a compressed value this makes the working copy
// first.
void TABSBlobValueStream::SetSize(std::int64_t size) {
  Writable().SetSize(size);
  position_ = std::min(position_, size);
  modified_ = true;
}

// Untouched compressed values keep their original bytes and counts, uncompressed values report
// NumBlocks 0, and changed compressed values are recompressed.
std::unique_ptr<TABSStream> TABSBlobValueStream::TakeStored(TABSBLOBDescriptor& descriptor) {
  descriptor = descriptor_;
  if (!Compressed()) {
    descriptor.NumBlocks = 0;
    descriptor.UncompressedSize = stored_->Size();
  } else if (working_) {
    // Compress the working copy back, one block at a time.
    stored_->SetSize(0);
    stored_->SetPosition(0);
    working_->SetPosition(0);
    // Each block takes at most BlockSize value bytes, the limit WalkBlocks checks when the bytes
    // are read back. Example: 10000 bytes with block size 4096 give blocks of 4096, 4096 and 1808.
    TABSByteBuffer block(static_cast<std::size_t>(descriptor_.BlockSize));
    descriptor.NumBlocks = 0;
    descriptor.UncompressedSize = 0;
    for (;;) {
      const std::int64_t n = working_->Read(block.data(), descriptor_.BlockSize);
      if (n <= 0) break;
      const std::span<const std::uint8_t> data(block.data(), static_cast<std::size_t>(n));
      std::optional<std::vector<std::uint8_t>> packed =
          CompressBlock(descriptor_.CompressionAlgorithm, descriptor_.CompressionMode, data);
      // The limit keeps the cast into the 32-bit CompressedSize exact.
      if (!packed || packed->size() > std::size_t(std::numeric_limits<std::int32_t>::max())) {
        throw EABSException(
            10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
            {int(descriptor_.CompressionAlgorithm), int(descriptor_.CompressionMode), n, 0});
      }
      TABSCompressedStreamBlockHeader header;
      header.CompressedSize = static_cast<std::int32_t>(packed->size());
      header.UncompressedSize = static_cast<std::int32_t>(n);
      header.Crc32 = ABSCrc32(data.data(), data.size());
      // Blocks are written back to back, so each next header starts right after its block's
      // compressed bytes.
      header.OffsetToNextHeader =
          static_cast<std::int64_t>(kCompressedBlockHeaderSize + packed->size());
      std::uint8_t raw[kCompressedBlockHeaderSize];
      EncodeBlockHeader(header, raw);
      stored_->Write(raw, sizeof raw);
      stored_->Write(packed->data(), static_cast<std::int64_t>(packed->size()));
      ++descriptor.NumBlocks;
      descriptor.UncompressedSize += n;
    }
    working_.reset();
  }
  stored_->SetPosition(0);
  // stored_ is moved out, so this object must not be used afterwards.
  return std::move(stored_);
}

}  // namespace estampo
