// Bounded memory of the PPM model: 8-byte cells addressed by 32-bit index, taken from chunks that
// are allocated as the model grows and reused after a restart. Cells never move, no block
// straddles two chunks (so a block's cells are contiguous), and the chunks never add up to more
// than the limit, rounded down to whole chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace estampo {

class PpmArena {
 public:
  struct Unit {
    std::uint32_t lo;
    std::uint32_t hi;
  };
  static constexpr int kChunkBits = 15;
  static constexpr std::uint32_t kChunkUnits = 1u << kChunkBits;  // 256 KB

  explicit PpmArena(std::size_t limit_units)
      : limit_units_(limit_units / kChunkUnits * kChunkUnits) {}

  Unit& operator[](std::uint32_t index) {
    return chunks_[index >> kChunkBits][index & (kChunkUnits - 1)];
  }
  const Unit& operator[](std::uint32_t index) const {
    return chunks_[index >> kChunkBits][index & (kChunkUnits - 1)];
  }
  // The first cell of a block; the block's other cells follow it.
  Unit* Block(std::uint32_t index) { return &(*this)[index]; }
  const Unit* Block(std::uint32_t index) const { return &(*this)[index]; }

  // Cells handed out since the last Clear(), chunk tails skipped over included.
  std::size_t size() const { return end_; }
  std::size_t limit() const { return limit_units_; }
  void Clear() { end_ = 0; }

  // Hands out `units` (at most kChunkUnits) contiguous, uninitialised cells. A block that would
  // cross into the next chunk starts there instead, wasting the rest of the current one.
  std::uint32_t Allocate(std::uint32_t units) {
    std::size_t start = end_;
    if ((start & (kChunkUnits - 1)) + units > kChunkUnits) start = (start | (kChunkUnits - 1)) + 1;
    if (start + units > limit_units_) throw std::logic_error("PPM model outgrew its memory limit");
    if ((start >> kChunkBits) == chunks_.size()) {
      chunks_.push_back(std::make_unique_for_overwrite<Unit[]>(kChunkUnits));
    }
    end_ = start + units;
    return static_cast<std::uint32_t>(start);
  }

 private:
  const std::size_t limit_units_;
  std::vector<std::unique_ptr<Unit[]>> chunks_;
  std::size_t end_ = 0;
};

}  // namespace estampo
