/*
 * Keeps bit n at bit n % 64 of word n / 64 (bit 70 is bit 6 of word 1), and SetBit and SetAllBits
 * update the set-bit count as they go. Bits at or beyond the size stay clear in every word, so
 * whole-word popcounts and scans never need to mask the tail.
 */
#include "engine/sql/bits_array.h"

#include <bit>

#include "engine/base/abs_exception.h"

namespace estampo {

namespace {

constexpr std::size_t WordOf(std::int64_t bitNo) { return static_cast<std::size_t>(bitNo / 64); }
constexpr std::uint64_t MaskOf(std::int64_t bitNo) { return std::uint64_t{1} << (bitNo % 64); }

}  // namespace

void TABSBitsArray::Reset(std::int64_t bitCount) {
  // 100 bits take (100 + 63) / 64 = 2 words.
  FBits.assign(static_cast<std::size_t>((bitCount + 63) / 64), 0);
  FBitCount = bitCount;
  FNonZeroBitCount = 0;
}

void TABSBitsArray::Grow(std::int64_t bitCount) {
  if (bitCount <= FBitCount) return;
  // New words are zero, so the set-bit count stays right.
  FBits.resize(static_cast<std::size_t>((bitCount + 63) / 64), 0);
  FBitCount = bitCount;
}

void TABSBitsArray::CheckBitNo(std::int64_t bitNo) const {
  if (bitNo < 0 || bitNo >= FBitCount)
    throw EABSException(10395, "Invalid bit no = %d, number of bits = %d", {bitNo, FBitCount});
}

bool TABSBitsArray::GetBit(std::int64_t bitNo) const {
  CheckBitNo(bitNo);
  return (FBits[WordOf(bitNo)] & MaskOf(bitNo)) != 0;
}

void TABSBitsArray::SetBit(std::int64_t bitNo, bool value) {
  CheckBitNo(bitNo);
  std::uint64_t& word = FBits[WordOf(bitNo)];
  const bool was = (word & MaskOf(bitNo)) != 0;
  if (was == value) return;
  word ^= MaskOf(bitNo);
  FNonZeroBitCount += value ? 1 : -1;
}

void TABSBitsArray::SetAllBits() {
  for (auto& word : FBits) word = ~std::uint64_t{0};
  // With 100 bits the last word keeps only its low 36 bits, which keeps the tail clear.
  if (FBitCount % 64 != 0) FBits.back() = (std::uint64_t{1} << (FBitCount % 64)) - 1;
  FNonZeroBitCount = FBitCount;
}

std::int64_t TABSBitsArray::GetBitNoByBitPosition(std::int64_t position) const {
  if (position < 0 || position >= FNonZeroBitCount)
    throw EABSException(10428, "Invalid bit no = %d, number of bits = %d",
                        {position, FNonZeroBitCount});
  std::int64_t left = position;
  for (std::size_t w = 0; w < FBits.size(); ++w) {
    std::uint64_t word = FBits[w];
    const int count = std::popcount(word);
    if (left >= count) {
      left -= count;
      continue;
    }
    // Each step clears the lowest set bit: word 0b10110 with one step left becomes 0b10100, giving
    // bit 2 of that word.
    for (; left > 0; --left) word &= word - 1;
    return static_cast<std::int64_t>(w) * 64 + std::countr_zero(word);
  }
  return -1;  // unreachable: the running count says the bit exists
}

std::int64_t TABSBitsArray::GetBitPositionByBitNo(std::int64_t bitNo) const {
  CheckBitNo(bitNo);
  std::int64_t count = 0;
  const std::size_t last = WordOf(bitNo);
  for (std::size_t w = 0; w < last; ++w) count += std::popcount(FBits[w]);
  // For bit 70 this counts all of word 0, then bits 0 to 5 of word 1.
  return count + std::popcount(FBits[last] & (MaskOf(bitNo) - 1));
}

std::int64_t TABSBitsArray::Find(bool restart, bool goForward, std::int64_t curBitNo) const {
  if (FBitCount == 0) return -1;
  // Without restart the search starts one step past curBitNo, so it skips the current bit.
  std::int64_t from = restart ? (goForward ? 0 : FBitCount - 1) : curBitNo + (goForward ? 1 : -1);
  if (goForward) {
    if (from < 0) from = 0;
    for (std::size_t w = WordOf(from); w < FBits.size(); ++w) {
      std::uint64_t word = FBits[w];
      // Drops the bits below the start; a start past the last word finds nothing.
      if (w == WordOf(from)) word &= ~(MaskOf(from) - 1);
      if (word) return static_cast<std::int64_t>(w) * 64 + std::countr_zero(word);
    }
    return -1;
  }
  if (from >= FBitCount) from = FBitCount - 1;
  if (from < 0) return -1;
  for (std::size_t w = WordOf(from) + 1; w-- > 0;) {
    std::uint64_t word = FBits[w];
    // Keeps the bits up to the start, then scans the words down to word 0.
    if (w == WordOf(from) && from % 64 != 63) word &= (MaskOf(from) << 1) - 1;
    if (word) return static_cast<std::int64_t>(w) * 64 + 63 - std::countl_zero(word);
  }
  return -1;
}

}  // namespace estampo
