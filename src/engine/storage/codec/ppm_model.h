// Adaptive order-N context model of the PPM family, shared by the compressor and the
// decompressor. Contexts form a tree with suffix links; each context lists the bytes seen after
// it with their counts and, per byte, the one-byte-longer context it leads to. A byte is coded in
// the longest known context; when it is missing there, an escape is coded and the search goes on
// in the next shorter context with the bytes already ruled out excluded, down to a uniform
// distribution. Escape probabilities average two adaptive secondary estimates, one keyed by the
// shape of the context, one by the kind of the previous byte. Counts are updated only in the
// context that coded the byte; the longer contexts it escaped from learn the byte, with a starting
// count drawn from its probability where it was coded. The context order grows by at most one per
// byte.
//
// All nodes live in one arena bounded by the memory limit. Before each byte the model restarts
// from empty when the arena could not absorb that byte's worst-case growth; the decision depends
// only on the model's own state, so both directions restart at the same byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/storage/codec/ppm_arena.h"
#include "engine/storage/codec/range_coder.h"

namespace estampo {

class PpmModel {
 public:
  static constexpr int kMaxOrder = 16;

  // order in [1, kMaxOrder]; memory_bytes must leave room for one byte's worst-case growth.
  PpmModel(int order, std::size_t memory_bytes);

  void Encode(RangeEncoder& coder, std::uint8_t symbol);
  std::uint8_t Decode(RangeDecoder& coder);

  std::uint64_t restarts() const { return restarts_; }
  std::size_t peak_bytes() const { return peak_units_ * sizeof(Unit); }
  // Smallest memory limit the model accepts for `order`.
  static std::size_t MinimumMemory(int order);

  // An adaptive escape estimate.
  struct SeeCell {
    std::int32_t escape;  // escape probability scaled to 2^kSeePrecision
    std::int32_t seen;
  };
  static constexpr int kSeePrecision = 24;  // kept finely, so small probabilities keep adapting
  static constexpr int kSeeBits = 15;       // as coded

 private:
  // A symbol state is one arena unit: lo = symbol | count << 8, hi = next context. A context is
  // two units: {suffix, states}, {symbol count | capacity class << 9 | order << 13, total}.
  using Unit = PpmArena::Unit;
  static constexpr int kShapeCells = 8 * 8 * 5 * 2 * 2;
  static constexpr int kKindCells = 8 * 5 * 2 * 4;

  template <bool kDecoding, class Coder>
  std::uint8_t Code(Coder& coder, std::uint8_t symbol);
  template <bool kDecoding, class Coder>
  bool CodeEscape(Coder& coder, std::pair<SeeCell*, SeeCell*> cells, bool escape);
  // The bytes of one context that longer contexts did not rule out; their state indexes are in
  // open_.
  struct OpenStates {
    int size;
    std::uint32_t total;  // sum of their counts
    int wanted_at;        // position of the byte being encoded, -1 when absent
    std::uint32_t cum_before_wanted;
  };
  template <bool kDecoding, class Coder>
  int CodeInContext(Coder& coder, const Unit* states, const OpenStates& open);
  template <bool kDecoding, class Coder>
  std::uint8_t CodeUnseen(Coder& coder, std::uint8_t symbol);
  // Lists the open bytes of a context and rules them out for the shorter ones; the marks last for
  // the current byte only, so they do no harm when the byte is coded in this context. Looks for
  // `wanted` (-1: none) on the way.
  OpenStates TakeOpen(const Unit* states, int count, int wanted);
  void Update(std::uint32_t found_ctx, int found_index, std::uint8_t symbol);
  void AdvanceContext(std::uint32_t found_ctx, std::uint8_t symbol);
  void Restart();

  // Arena access.
  void Release(std::uint32_t index, int size_class);
  std::uint32_t NewContext(std::uint32_t suffix, int order);
  void AddSymbol(std::uint32_t ctx, std::uint8_t symbol, std::uint32_t count);
  void Rescale(std::uint32_t ctx);

  // Context fields, from the context's first unit (hot loops look a context up once).
  static std::uint32_t StatesOf(const Unit* node) { return node[0].hi; }
  static int SymbolsOf(const Unit* node) { return static_cast<int>(node[1].lo & 0x1FF); }
  std::uint32_t Suffix(std::uint32_t ctx) const { return arena_[ctx].lo; }
  std::uint32_t States(std::uint32_t ctx) const { return arena_[ctx].hi; }
  int NumSymbols(std::uint32_t ctx) const { return SymbolsOf(arena_.Block(ctx)); }
  int CapacityClass(std::uint32_t ctx) const { return (arena_[ctx + 1].lo >> 9) & 0xF; }
  int Order(std::uint32_t ctx) const { return static_cast<int>(arena_[ctx + 1].lo >> 13); }
  std::uint32_t Total(std::uint32_t ctx) const { return arena_[ctx + 1].hi; }
  void SetShape(std::uint32_t ctx, int symbols, int size_class, int order);

  static std::uint8_t StateSymbol(const Unit& s) { return static_cast<std::uint8_t>(s.lo); }
  static std::uint32_t StateCount(const Unit& s) { return s.lo >> 8; }

  std::pair<SeeCell*, SeeCell*> EscapeCells(std::uint32_t ctx, int symbols, std::uint32_t total,
                                            bool first);

  bool Excluded(std::uint8_t symbol) const { return excluded_[symbol] == stamp_; }

  const int max_order_;
  const std::size_t margin_units_;
  PpmArena arena_;
  std::array<std::uint32_t, 9> free_lists_{};  // per capacity class 2^k units, 0 = empty
  std::uint32_t root_ = 0;
  std::uint32_t current_ = 0;  // longest known context of the bytes coded so far
  bool last_hit_at_top_ = false;
  std::uint8_t last_byte_ = 0;
  std::uint64_t restarts_ = 0;
  std::size_t peak_units_ = 0;

  std::uint32_t excluded_[256] = {};  // a byte is ruled out when it holds stamp_
  std::uint32_t stamp_ = 0;
  int excluded_count_ = 0;
  std::uint8_t open_[256] = {};
  std::vector<std::uint32_t> escaped_from_;  // contexts that escaped while coding this byte
  std::array<SeeCell, kShapeCells> by_shape_{};
  std::array<SeeCell, kKindCells> by_kind_{};
};

}  // namespace estampo
