// The fixed areas at the start of a database file and their little-endian byte forms:
//   header offset + 0    TABSDBHeader       76 bytes
//                 + 76   TABSCryptoHeader   280 bytes
//                 + 356  TABSLockedBytes    20 bytes (only their byte-range locks matter)
//                 + 376  last object ID     signed 32-bit
//                 + 380  pages 0, 1, 2 ...
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace estampo {

inline constexpr std::string_view kDatabaseSignature = "ESTAMPO DATABASE";
inline constexpr int kSignatureSize = 16;
inline constexpr int kDBHeaderSize = 76;
inline constexpr int kCryptoHeaderSize = 280;
inline constexpr int kLockedBytesSize = 20;
inline constexpr int kLastObjectIDSize = 4;
inline constexpr int kControlBlockSize = 256;
inline constexpr double kCreatedVersion = 7.92;
// Files of an older version are opened as needing repair.
inline constexpr double kMinimumSoundVersion = 2.99;
inline constexpr std::uint8_t kWriteChangesClean = 2;
inline constexpr std::uint8_t kWriteChangesInProgress = 1;

// Offsets inside the locked-bytes area of the bytes that serve as lock targets.
inline constexpr int kFSMByteOffset = 2;
inline constexpr int kTablesByteOffset = 3;
inline constexpr int kDBHeaderByteOffset = 4;

struct TABSDBHeader {
  std::array<char, kSignatureSize> Signature{};
  std::int16_t HeaderSize = kDBHeaderSize;
  double Version = kCreatedVersion;
  std::uint16_t PageSize = 0;
  std::uint16_t PageCountInExtent = 0;
  std::int32_t TotalPageCount = 0;
  std::int32_t LastUsedPageNo = -1;
  std::int32_t State = 0;
  std::uint8_t WriteChangesState = kWriteChangesClean;
  std::uint8_t Encrypted = 0;
  std::array<std::uint8_t, 32> Reserved{};

  using Bytes = std::array<std::uint8_t, kDBHeaderSize>;
  Bytes Encode() const;
  static TABSDBHeader Decode(const std::uint8_t* bytes);
  std::string_view SignatureText() const { return {Signature.data(), Signature.size()}; }
  bool HasSignature() const { return SignatureText() == kDatabaseSignature; }
};

// A header with the creation defaults and the signature.
TABSDBHeader InitDBHeader();

struct TABSCryptoHeader {
  std::int16_t CryptoHeaderSize = kCryptoHeaderSize;
  std::uint8_t CryptoAlgorithm = 0;
  std::uint8_t CryptoMode = 0;
  std::array<std::uint8_t, kControlBlockSize> ControlBlock{};
  std::uint32_t ControlBlockCRC = 0;
  std::array<std::uint8_t, 16> Reserverd{};

  using Bytes = std::array<std::uint8_t, kCryptoHeaderSize>;
  Bytes Encode() const;
  static TABSCryptoHeader Decode(const std::uint8_t* bytes);
};

struct TABSLockedBytes {
  std::int16_t LockedByteSize = kLockedBytesSize;

  using Bytes = std::array<std::uint8_t, kLockedBytesSize>;
  Bytes Encode() const;
};

}  // namespace estampo
