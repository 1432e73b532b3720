// TABSMemoryBitsArray: the bits array of the memory and temporary stores (their page maps; the
// SQL layer's record bitmaps have a TABSBitsArray of their own): a growable array of bits in one
// memory-manager block, bit i being bit (i mod 8) of byte (i div 8), least significant first. It
// counts its set bits. Reading or writing a bit at or past the size raises "Invalid bit no = %d,
// number of bits = %d" (10394).
#pragma once

#include <cstdint>

namespace estampo {

class TABSMemoryBitsArray {
 public:
  TABSMemoryBitsArray() = default;
  explicit TABSMemoryBitsArray(std::int64_t bitCount) { SetSize(bitCount); }
  ~TABSMemoryBitsArray();
  TABSMemoryBitsArray(const TABSMemoryBitsArray&) = delete;
  TABSMemoryBitsArray& operator=(const TABSMemoryBitsArray&) = delete;

  std::int64_t Size() const { return FBitCount; }
  std::int64_t NonZeroBitCount() const { return FNonZeroBitCount; }
  // New bits are cleared; bits cut off are forgotten.
  void SetSize(std::int64_t bitCount);
  bool GetBit(std::int64_t bitNo) const;
  void SetBit(std::int64_t bitNo, bool value);
  // The lowest bit number holding `value`, or -1 when there is none.
  std::int64_t FindBit(bool value) const;

 private:
  void CheckBitNo(std::int64_t bitNo) const;

  std::uint8_t* FBits = nullptr;
  std::int64_t FBitCount = 0;
  std::int64_t FNonZeroBitCount = 0;
};

}  // namespace estampo
