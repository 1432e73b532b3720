/*
 * Keeps the bits in a single memory-manager block that follows the bit count. SetBit keeps
 * FNonZeroBitCount in step with the bits, so FindBit can answer at once when no bit can hold the
 * value sought. SetSize clears the bits it cuts off before shrinking, while the old size still
 * lets SetBit accept them.
 */
#include "engine/storage/stream/memory_bits_array.h"

#include <bit>
#include <cassert>
#include <cstring>

#include "engine/base/abs_exception.h"
#include "engine/storage/stream/memory_manager.h"

namespace estampo {
namespace {

std::int64_t ByteCount(std::int64_t bitCount) { return (bitCount + 7) / 8; }

}  // namespace

TABSMemoryBitsArray::~TABSMemoryBitsArray() { MemoryManager().ReleaseMem(FBits); }

void TABSMemoryBitsArray::CheckBitNo(std::int64_t bitNo) const {
  if (bitNo < 0 || bitNo >= FBitCount) {
    throw EABSException(10394, "Invalid bit no = %d, number of bits = %d", {bitNo, FBitCount});
  }
}

void TABSMemoryBitsArray::SetSize(std::int64_t bitCount) {
  assert(bitCount >= 0);
  // Bits cut off leave the count; the bits past the size in the last byte are kept clear.
  for (std::int64_t i = bitCount; i < FBitCount; ++i) {
    if (GetBit(i)) SetBit(i, false);
  }
  const std::int64_t bytes = ByteCount(bitCount);
  if (bytes == 0) {
    MemoryManager().FreeAndNil(FBits);
  } else if (bytes != ByteCount(FBitCount) || FBits == nullptr) {
    MemoryManager().Realloc(FBits, bytes, true);
  }
  FBitCount = bitCount;
}

bool TABSMemoryBitsArray::GetBit(std::int64_t bitNo) const {
  CheckBitNo(bitNo);
  return (FBits[bitNo / 8] >> (bitNo % 8)) & 1;
}

void TABSMemoryBitsArray::SetBit(std::int64_t bitNo, bool value) {
  CheckBitNo(bitNo);
  std::uint8_t& byte = FBits[bitNo / 8];
  const std::uint8_t mask = static_cast<std::uint8_t>(1u << (bitNo % 8));
  // Writing the value a bit already holds returns early, so the count changes only on a real flip.
  if (((byte & mask) != 0) == value) return;
  byte ^= mask;
  FNonZeroBitCount += value ? 1 : -1;
}

std::int64_t TABSMemoryBitsArray::FindBit(bool value) const {
  // These shortcuts use the count alone: no set bit, or every bit set.
  if (value && FNonZeroBitCount == 0) return -1;
  if (!value && FNonZeroBitCount == FBitCount) return -1;
  const std::int64_t bytes = ByteCount(FBitCount);
  for (std::int64_t i = 0; i < bytes; ++i) {
    const unsigned byte = value ? FBits[i] : static_cast<std::uint8_t>(~FBits[i]);
    if (byte == 0) continue;
    // For false the byte is inverted, so 0x07 becomes 0xF8 and gives bit 3; a hit in the spare
    // bits of the last byte lies past the size and yields -1.
    const std::int64_t bitNo = i * 8 + std::countr_zero(byte);
    return bitNo < FBitCount ? bitNo : -1;
  }
  return -1;
}

}  // namespace estampo
