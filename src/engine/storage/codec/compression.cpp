#include "engine/storage/codec/compression.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <limits>

namespace estampo {

std::string_view CompressionAlgorithmName(int algorithm) {
  switch (algorithm) {
    case acaNone:
      return "acaNone";
    case acaZLIB:
      return "acaZLIB";
    case acaBZIP:
      return "acaBZIP";
    case acaPPM:
      return "acaPPM";
    default:
      return "unknown";
  }
}

std::optional<std::vector<std::uint8_t>> CompressBuffer(int algorithm, int level,
                                                        const std::uint8_t* data,
                                                        std::size_t size) {
  if (size > std::numeric_limits<unsigned>::max() / 2) return std::nullopt;
  switch (algorithm) {
    case acaNone:
      return std::vector<std::uint8_t>(data, data + size);
    case acaZLIB: {
      uLongf length = compressBound(static_cast<uLong>(size));
      std::vector<std::uint8_t> out(length);
      if (compress2(out.data(), &length, data, static_cast<uLong>(size), std::clamp(level, 0, 9)) !=
          Z_OK) {
        return std::nullopt;
      }
      out.resize(length);
      return out;
    }
    case acaBZIP: {
      unsigned length = static_cast<unsigned>(size + size / 100 + 600);
      std::vector<std::uint8_t> out(length);
      if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                   const_cast<char*>(reinterpret_cast<const char*>(data)),
                                   static_cast<unsigned>(size), std::clamp(level, 1, 9), 0,
                                   0) != BZ_OK) {
        return std::nullopt;
      }
      out.resize(length);
      return out;
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> DecompressBuffer(int algorithm, const std::uint8_t* data,
                                                          std::size_t size,
                                                          std::size_t decompressedSize,
                                                          std::string& error) {
  std::vector<std::uint8_t> out(decompressedSize);
  switch (algorithm) {
    case acaNone:
      if (size != decompressedSize) {
        error = "stored size differs";
        return std::nullopt;
      }
      return std::vector<std::uint8_t>(data, data + size);
    case acaZLIB: {
      uLongf length = static_cast<uLongf>(decompressedSize);
      const int result = uncompress(out.data(), &length, data, static_cast<uLong>(size));
      if (result != Z_OK || length != decompressedSize) {
        error = result == Z_OK ? "size mismatch" : zError(result);
        return std::nullopt;
      }
      return out;
    }
    case acaBZIP: {
      unsigned length = static_cast<unsigned>(decompressedSize);
      const int result =
          BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &length,
                                     const_cast<char*>(reinterpret_cast<const char*>(data)),
                                     static_cast<unsigned>(size), 0, 0);
      if (result != BZ_OK || length != decompressedSize) {
        error = result == BZ_OK ? "size mismatch" : "bzip2 error " + std::to_string(result);
        return std::nullopt;
      }
      return out;
    }
    default:
      error = "unsupported algorithm " + std::string(CompressionAlgorithmName(algorithm));
      return std::nullopt;
  }
}

}  // namespace estampo
