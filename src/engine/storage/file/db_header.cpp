/*
 * Converts the database and crypto headers to and from their packed little-endian byte forms at
 * fixed offsets, with no padding between fields. Encode starts from a zeroed array, so any byte it
 * does not write stays 0. Decode reads exactly 76 or 280 bytes from its pointer without checking
 * the signature or the size fields.
 */
#include "engine/storage/file/db_header.h"

#include <algorithm>

#include "engine/base/little_endian.h"

namespace estampo {

TABSDBHeader::Bytes TABSDBHeader::Encode() const {
  Bytes b{};
  std::copy(Signature.begin(), Signature.end(), b.begin());
  // HeaderSize fills bytes 16-17 and the 8-byte Version fills 18-25, so PageSize starts at 26.
  // Bytes 42 and 43 are single-byte fields, and Reserved fills 44 to 75.
  StoreLE(&b[16], HeaderSize);
  StoreLE(&b[18], Version);
  StoreLE(&b[26], PageSize);
  StoreLE(&b[28], PageCountInExtent);
  StoreLE(&b[30], TotalPageCount);
  StoreLE(&b[34], LastUsedPageNo);
  StoreLE(&b[38], State);
  b[42] = WriteChangesState;
  b[43] = Encrypted;
  std::copy(Reserved.begin(), Reserved.end(), b.begin() + 44);
  return b;
}

TABSDBHeader TABSDBHeader::Decode(const std::uint8_t* b) {
  TABSDBHeader h;
  std::copy_n(b, kSignatureSize, h.Signature.begin());
  h.HeaderSize = LoadLE<std::int16_t>(b + 16);
  h.Version = LoadLE<double>(b + 18);
  h.PageSize = LoadLE<std::uint16_t>(b + 26);
  h.PageCountInExtent = LoadLE<std::uint16_t>(b + 28);
  h.TotalPageCount = LoadLE<std::int32_t>(b + 30);
  h.LastUsedPageNo = LoadLE<std::int32_t>(b + 34);
  h.State = LoadLE<std::int32_t>(b + 38);
  h.WriteChangesState = b[42];
  h.Encrypted = b[43];
  std::copy_n(b + 44, h.Reserved.size(), h.Reserved.begin());
  return h;
}

TABSDBHeader InitDBHeader() {
  TABSDBHeader h;
  // Only the signature is set. The remaining fields keep their member defaults, such as version
  // 7.92 and LastUsedPageNo -1.
  std::copy(kDatabaseSignature.begin(), kDatabaseSignature.end(), h.Signature.begin());
  return h;
}

TABSCryptoHeader::Bytes TABSCryptoHeader::Encode() const {
  Bytes b{};
  StoreLE(&b[0], CryptoHeaderSize);
  b[2] = CryptoAlgorithm;
  b[3] = CryptoMode;
  std::copy(ControlBlock.begin(), ControlBlock.end(), b.begin() + 4);
  // The 256-byte control block ends at byte 259, leaving the CRC at 260-263 and the 16 reserved
  // bytes at 264-279.
  StoreLE(&b[260], ControlBlockCRC);
  std::copy(Reserverd.begin(), Reserverd.end(), b.begin() + 264);
  return b;
}

TABSCryptoHeader TABSCryptoHeader::Decode(const std::uint8_t* b) {
  TABSCryptoHeader h;
  h.CryptoHeaderSize = LoadLE<std::int16_t>(b);
  h.CryptoAlgorithm = b[2];
  h.CryptoMode = b[3];
  std::copy_n(b + 4, kControlBlockSize, h.ControlBlock.begin());
  h.ControlBlockCRC = LoadLE<std::uint32_t>(b + 260);
  std::copy_n(b + 264, h.Reserverd.size(), h.Reserverd.begin());
  return h;
}

TABSLockedBytes::Bytes TABSLockedBytes::Encode() const {
  Bytes b{};
  // Only the two size bytes are written; the other 18 stay zero.
  StoreLE(&b[0], LockedByteSize);
  return b;
}

}  // namespace estampo
