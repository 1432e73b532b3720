// TABSBitsArray: a fixed number of bits with a running count of the set ones, so that counting
// is free and ranks (the n-th set bit, the set bits before a bit) cost one pass over 64-bit words.
// Bit numbers beyond the size raise "Invalid bit no = %d, number of bits = %d" (10395; 10428 for
// a rank beyond the count of set bits).
#pragma once

#include <cstdint>
#include <vector>

namespace estampo {

class TABSBitsArray {
 public:
  // Resizes to `bitCount` bits, every one clear.
  void Reset(std::int64_t bitCount);
  // Grows to at least `bitCount` bits, keeping the bits there are.
  void Grow(std::int64_t bitCount);
  std::int64_t BitCount() const { return FBitCount; }
  std::int64_t NonZeroBitCount() const { return FNonZeroBitCount; }

  bool GetBit(std::int64_t bitNo) const;
  void SetBit(std::int64_t bitNo, bool value);
  void SetAllBits();

  // The bit number of the set bit at 0-based rank `position`.
  std::int64_t GetBitNoByBitPosition(std::int64_t position) const;
  // How many set bits precede `bitNo`.
  std::int64_t GetBitPositionByBitNo(std::int64_t bitNo) const;
  // The next set bit after (forward) or before `curBitNo`, or from the first (last) bit when
  // restarting; -1 when there is none.
  std::int64_t Find(bool restart, bool goForward, std::int64_t curBitNo) const;

 private:
  void CheckBitNo(std::int64_t bitNo) const;

  std::vector<std::uint64_t> FBits;
  std::int64_t FBitCount = 0;
  std::int64_t FNonZeroBitCount = 0;
};

}  // namespace estampo
