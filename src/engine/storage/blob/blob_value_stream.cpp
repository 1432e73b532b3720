#include "engine/storage/blob/blob_value_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/abs_exception.h"
#include "engine/storage/codec/blob_block_codec.h"
#include "engine/storage/codec/crc32.h"

namespace estampo {
namespace {

[[noreturn]] void RaiseTooSmall(std::int64_t size, std::int64_t needed) {
  throw EABSException(10082, "Stream size = %d too small. Should be at least = %d", {size, needed});
}

[[noreturn]] void RaiseWrongSize(std::int64_t size, std::int64_t expected) {
  throw EABSException(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                      {size, expected});
}

}  // namespace

TABSBlobValueStream::TABSBlobValueStream(std::unique_ptr<TABSStream> stored,
                                         const TABSBLOBDescriptor& descriptor,
                                         bool disableTempFiles)
    : FStored(std::move(stored)), FDescriptor(descriptor), FDisableTempFiles(disableTempFiles) {
  if (FDescriptor.BlockSize < 1) {
    throw EABSException(10420, "Stream block size = 0 is not allowed");
  }
  if (FDescriptor.UncompressedSize < 0) throw EABSException(20248, "Invalid blob field size");
  if (Compressed()) {
    WalkBlocks();
  } else if (FStored->Size() != FDescriptor.UncompressedSize) {
    RaiseWrongSize(FStored->Size(), FDescriptor.UncompressedSize);
  }
}

void TABSBlobValueStream::WalkBlocks() {
  const std::int64_t size = FStored->Size();
  std::int64_t at = 0;
  std::int64_t value = 0;
  std::uint8_t raw[kCompressedBlockHeaderSize];
  for (std::int64_t i = 0; i < FDescriptor.NumBlocks; ++i) {
    FStored->SetPosition(at);
    if (size - at < static_cast<std::int64_t>(kCompressedBlockHeaderSize) ||
        FStored->Read(raw, sizeof raw) != static_cast<std::int64_t>(sizeof raw)) {
      RaiseTooSmall(size, at + static_cast<std::int64_t>(kCompressedBlockHeaderSize));
    }
    const TABSCompressedStreamBlockHeader h = DecodeBlockHeader(raw);
    const std::int64_t blockEnd =
        static_cast<std::int64_t>(kCompressedBlockHeaderSize) + std::max(h.CompressedSize, 0);
    const bool sane = h.CompressedSize >= 0 && h.UncompressedSize >= 0 &&
                      h.UncompressedSize <= FDescriptor.BlockSize &&
                      h.OffsetToNextHeader >= blockEnd;
    if (!sane || h.OffsetToNextHeader > size - at) {
      RaiseTooSmall(size, at + (sane ? h.OffsetToNextHeader : blockEnd));
    }
    FBlocks.push_back({at, value, h});
    value += h.UncompressedSize;
    at += h.OffsetToNextHeader;
  }
  if (value != FDescriptor.UncompressedSize) RaiseWrongSize(value, FDescriptor.UncompressedSize);
}

const std::vector<std::uint8_t>& TABSBlobValueStream::DecodeBlock(std::size_t index) {
  if (index == FCachedBlock) return FCache;
  const Block& block = FBlocks[index];
  std::vector<std::uint8_t> packed(static_cast<std::size_t>(block.header.CompressedSize));
  FStored->SetPosition(block.headerOffset + static_cast<std::int64_t>(kCompressedBlockHeaderSize));
  FStored->Read(packed.data(), static_cast<std::int64_t>(packed.size()));
  const auto expected = static_cast<std::size_t>(block.header.UncompressedSize);
  std::size_t actual = 0;
  FCachedBlock = SIZE_MAX;
  switch (DecompressBlock(FDescriptor.CompressionAlgorithm, packed, expected, FCache, actual)) {
    case TABSBlockDecodeResult::Damaged:
      throw EABSException(
          10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
          {int(FDescriptor.CompressionAlgorithm), static_cast<std::int64_t>(packed.size()),
           static_cast<std::int64_t>(expected)});
    case TABSBlockDecodeResult::WrongSize:
      RaiseWrongSize(static_cast<std::int64_t>(actual), block.header.UncompressedSize);
    case TABSBlockDecodeResult::Ok:
      break;
  }
  const std::uint32_t crc = ABSCrc32(FCache.data(), FCache.size());
  if (crc != block.header.Crc32) {
    throw EABSException(10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d",
                        {std::int64_t{crc}, std::int64_t{block.header.Crc32}});
  }
  FCachedBlock = index;
  return FCache;
}

std::int64_t TABSBlobValueStream::ReadBlocks(std::uint8_t* out, std::int64_t count) {
  const std::int64_t size = FDescriptor.UncompressedSize;
  if (FPosition >= size || count <= 0) return 0;
  count = std::min(count, size - FPosition);
  auto it = std::upper_bound(FBlocks.begin(), FBlocks.end(), FPosition,
                             [](std::int64_t p, const Block& b) { return p < b.valueOffset; });
  auto index = static_cast<std::size_t>(it - FBlocks.begin()) - 1;
  std::int64_t copied = 0;
  while (copied < count) {
    const std::vector<std::uint8_t>& data = DecodeBlock(index);
    const auto from = static_cast<std::size_t>(FPosition + copied - FBlocks[index].valueOffset);
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(count - copied, static_cast<std::int64_t>(data.size() - from)));
    std::memcpy(out + copied, data.data() + from, n);
    copied += static_cast<std::int64_t>(n);
    ++index;
  }
  return copied;
}

std::int64_t TABSBlobValueStream::Read(void* buffer, std::int64_t count) {
  std::int64_t n = 0;
  if (!Compressed() || FWorking) {
    TABSStream& source = Compressed() ? *FWorking : *FStored;
    source.SetPosition(FPosition);
    n = source.Read(buffer, count);
  } else {
    n = ReadBlocks(static_cast<std::uint8_t*>(buffer), count);
  }
  FPosition += n;
  return n;
}

TABSStream& TABSBlobValueStream::Writable() {
  if (!Compressed()) return *FStored;
  if (!FWorking) {
    auto working = std::make_unique<TABSTemporaryStream>(FDisableTempFiles);
    std::vector<std::uint8_t> chunk(
        static_cast<std::size_t>(std::min<std::int64_t>(FDescriptor.BlockSize, 1 << 20)));
    const std::int64_t position = FPosition;
    FPosition = 0;
    while (FPosition < FDescriptor.UncompressedSize) {
      const std::int64_t n = ReadBlocks(chunk.data(), static_cast<std::int64_t>(chunk.size()));
      working->Write(chunk.data(), n);
      FPosition += n;
    }
    FPosition = position;
    FWorking = std::move(working);
    FBlocks.clear();
    FCachedBlock = SIZE_MAX;
    FStored->SetSize(0);
  }
  return *FWorking;
}

std::int64_t TABSBlobValueStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  TABSStream& target = Writable();
  target.SetPosition(FPosition);
  const std::int64_t n = target.Write(buffer, count);
  FPosition += n;
  FModified = true;
  return n;
}

std::int64_t TABSBlobValueStream::Seek(std::int64_t offset, TABSSeekOrigin origin) {
  const std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : Size();
  FPosition = std::clamp<std::int64_t>(base + offset, 0, Size());
  return FPosition;
}

std::int64_t TABSBlobValueStream::Size() {
  if (!Compressed()) return FStored->Size();
  return FWorking ? FWorking->Size() : FDescriptor.UncompressedSize;
}

void TABSBlobValueStream::SetSize(std::int64_t size) {
  Writable().SetSize(size);
  FPosition = std::min(FPosition, size);
  FModified = true;
}

std::unique_ptr<TABSStream> TABSBlobValueStream::TakeStored(TABSBLOBDescriptor& descriptor) {
  descriptor = FDescriptor;
  if (!Compressed()) {
    descriptor.NumBlocks = 0;
    descriptor.UncompressedSize = FStored->Size();
  } else if (FWorking) {
    // Compress the working copy back, one block at a time.
    FStored->SetSize(0);
    FStored->SetPosition(0);
    FWorking->SetPosition(0);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(FDescriptor.BlockSize));
    descriptor.NumBlocks = 0;
    descriptor.UncompressedSize = 0;
    for (;;) {
      const std::int64_t n = FWorking->Read(block.data(), FDescriptor.BlockSize);
      if (n <= 0) break;
      const std::span<const std::uint8_t> data(block.data(), static_cast<std::size_t>(n));
      std::optional<std::vector<std::uint8_t>> packed =
          CompressBlock(FDescriptor.CompressionAlgorithm, FDescriptor.CompressionMode, data);
      if (!packed || packed->size() > std::size_t(std::numeric_limits<std::int32_t>::max())) {
        throw EABSException(
            10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
            {int(FDescriptor.CompressionAlgorithm), int(FDescriptor.CompressionMode), n, 0});
      }
      TABSCompressedStreamBlockHeader header;
      header.CompressedSize = static_cast<std::int32_t>(packed->size());
      header.UncompressedSize = static_cast<std::int32_t>(n);
      header.Crc32 = ABSCrc32(data.data(), data.size());
      header.OffsetToNextHeader =
          static_cast<std::int64_t>(kCompressedBlockHeaderSize + packed->size());
      std::uint8_t raw[kCompressedBlockHeaderSize];
      EncodeBlockHeader(header, raw);
      FStored->Write(raw, sizeof raw);
      FStored->Write(packed->data(), static_cast<std::int64_t>(packed->size()));
      ++descriptor.NumBlocks;
      descriptor.UncompressedSize += n;
    }
    FWorking.reset();
  }
  FStored->SetPosition(0);
  return std::move(FStored);
}

}  // namespace estampo
