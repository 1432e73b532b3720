#include "engine/storage/codec/ppm_model.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace estampo {

namespace {

// A symbol count past this halves every count of its context, which keeps a context's total
// within the coder's 2^16 and lets old statistics fade.
constexpr std::uint32_t kMaxCount = 255;
// A byte new to a longer context starts there with a count of 1 to 1 + kInherit, in proportion
// to its probability in the context that coded it: likely bytes need less evidence.
constexpr std::uint32_t kInherit = 4;
// A context's total is coded as is: 255 bytes at the largest count plus a newcomer must fit.
static_assert(255 * kMaxCount + 1 + kInherit <= RangeEncoder::kMaxTotal);
// Escape probabilities never reach 0 or 1, so every event stays codable.
constexpr std::int32_t kSeeFloor = 16;
// After this many updates a secondary estimate adapts at a fixed rate.
constexpr std::int32_t kSeeAdaptLimit = 120;

// Worst-case arena growth for one byte: every context on the way down (order + 1 of them) may
// move its states to a block twice as large (at most 256 units) and gain a successor context;
// one chunk tail (less than 256 units) may be skipped on the way.
std::size_t MarginUnits(int order) { return static_cast<std::size_t>(order + 1) * (256 + 2) + 256; }

int OrderBucket(int order) {
  static constexpr int kBuckets[PpmModel::kMaxOrder + 1] = {0, 1, 2, 3, 4, 5, 5, 6, 6,
                                                            6, 6, 7, 7, 7, 7, 7, 7};
  return kBuckets[order];
}

int SymbolsBucket(int symbols) {
  if (symbols <= 3) return symbols - 1;
  if (symbols <= 5) return 3;
  if (symbols <= 9) return 4;
  if (symbols <= 17) return 5;
  if (symbols <= 40) return 6;
  return 7;
}

// Mean count per symbol, in halves.
int CountBucket(std::uint32_t total, int symbols) {
  const std::uint32_t twice_mean = 2 * total / static_cast<std::uint32_t>(symbols);
  if (twice_mean <= 2) return 0;
  if (twice_mean <= 4) return 1;
  if (twice_mean <= 9) return 2;
  if (twice_mean <= 20) return 3;
  return 4;
}

// Letters (bytes of accented UTF-8 letters included), space, digits, anything else.
int ByteKind(std::uint8_t byte) {
  if ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z') return 0;
  if (byte >= 0x80) return 0;
  if (byte == ' ') return 1;
  if (byte >= '0' && byte <= '9') return 2;
  return 3;
}

void InitialEstimate(PpmModel::SeeCell& cell, int count_bucket) {
  // Until a cell has statistics of its own, it holds the classic estimate: distinct symbols over
  // distinct symbols plus occurrences.
  static constexpr int kMeanCount[5] = {1, 2, 3, 7, 15};
  cell = {(1 << PpmModel::kSeePrecision) / (1 + kMeanCount[count_bucket]), 0};
}

void Learn(PpmModel::SeeCell& cell, bool escaped) {
  const std::int32_t target = escaped ? (1 << PpmModel::kSeePrecision) : 0;
  cell.escape += (target - cell.escape) / (cell.seen + 2);
  if (cell.seen < kSeeAdaptLimit) ++cell.seen;
}

}  // namespace

PpmModel::PpmModel(int order, std::size_t memory_bytes)
    : max_order_(order),
      margin_units_(order >= 1 && order <= kMaxOrder ? MarginUnits(order) : 0),
      arena_(memory_bytes / sizeof(Unit)) {
  if (order < 1 || order > kMaxOrder) throw std::invalid_argument("PPM model order out of range");
  if (memory_bytes < MinimumMemory(order) || arena_.limit() > UINT32_MAX) {
    throw std::invalid_argument("PPM model memory limit out of range");
  }
  for (int cell = 0; cell < kShapeCells; ++cell) InitialEstimate(by_shape_[cell], cell / 4 % 5);
  for (int cell = 0; cell < kKindCells; ++cell) InitialEstimate(by_kind_[cell], cell / 8 % 5);
  escaped_from_.reserve(kMaxOrder + 1);
  Restart();
}

std::size_t PpmModel::MinimumMemory(int order) {
  return std::max<std::size_t>(2 * MarginUnits(order), 2 * PpmArena::kChunkUnits) * sizeof(Unit);
}

void PpmModel::Encode(RangeEncoder& coder, std::uint8_t symbol) { Code<false>(coder, symbol); }

std::uint8_t PpmModel::Decode(RangeDecoder& coder) { return Code<true>(coder, 0); }

template <bool kDecoding, class Coder>
std::uint8_t PpmModel::Code(Coder& coder, std::uint8_t symbol) {
  if (arena_.size() + margin_units_ > arena_.limit()) {
    Restart();
    ++restarts_;
  }
  if (++stamp_ == 0) {
    std::fill(std::begin(excluded_), std::end(excluded_), 0);
    stamp_ = 1;
  }
  excluded_count_ = 0;
  escaped_from_.clear();

  // Nothing is allocated until Update().
  std::uint32_t ctx = current_;
  int found = -1;
  for (bool first = true; ctx != 0; ctx = Suffix(ctx), first = false) {
    const Unit* const node = arena_.Block(ctx);
    const Unit* const states = arena_.Block(StatesOf(node));
    const int ruled_out = excluded_count_;
    const OpenStates open = TakeOpen(states, SymbolsOf(node), kDecoding ? -1 : symbol);
    if (open.size > 0) {
      bool escape = !kDecoding && open.wanted_at < 0;
      // No escape is coded when every byte not yet ruled out is present here.
      if (open.size < 256 - ruled_out) {
        const auto cells = EscapeCells(ctx, open.size, open.total, first);
        escape = CodeEscape<kDecoding>(coder, cells, escape);
      }
      if (!escape) {
        found = open_[CodeInContext<kDecoding>(coder, states, open)];
        symbol = StateSymbol(states[found]);
        break;
      }
    }
    escaped_from_.push_back(ctx);
  }
  if (ctx == 0) symbol = CodeUnseen<kDecoding>(coder, symbol);

  last_hit_at_top_ = found >= 0 && escaped_from_.empty();
  last_byte_ = symbol;
  Update(ctx, found, symbol);
  peak_units_ = std::max(peak_units_, arena_.size());
  return symbol;
}

// Codes the escape flag of a context with the mean of its two secondary estimates, then adapts
// both.
template <bool kDecoding, class Coder>
bool PpmModel::CodeEscape(Coder& coder, std::pair<SeeCell*, SeeCell*> cells, bool escape) {
  constexpr std::uint32_t kOne = 1u << kSeeBits;
  const std::int32_t mean =
      (cells.first->escape + cells.second->escape) / 2 >> (kSeePrecision - kSeeBits);
  const auto p =
      static_cast<std::uint32_t>(std::clamp(mean, kSeeFloor, std::int32_t{kOne} - kSeeFloor));
  if constexpr (kDecoding) {
    escape = coder.GetFreqShift(kSeeBits) < p;
    escape ? coder.Decode(0, p) : coder.Decode(p, kOne - p);
  } else {
    escape ? coder.EncodeShift(0, p, kSeeBits) : coder.EncodeShift(p, kOne - p, kSeeBits);
  }
  Learn(*cells.first, escape);
  Learn(*cells.second, escape);
  return escape;
}

// Codes which of the open bytes comes next, by their counts; returns its position in open_.
template <bool kDecoding, class Coder>
int PpmModel::CodeInContext(Coder& coder, const Unit* states, const OpenStates& open) {
  if constexpr (kDecoding) {
    const std::uint32_t target = coder.GetFreq(open.total);
    std::uint32_t cum = 0;
    // target < open.total, so the loop stops at an open byte.
    for (int k = 0;; ++k) {
      const std::uint32_t count = StateCount(states[open_[k]]);
      if (cum + count > target) {
        coder.Decode(cum, count);
        return k;
      }
      cum += count;
    }
  } else {
    coder.Encode(open.cum_before_wanted, StateCount(states[open_[open.wanted_at]]), open.total);
    return open.wanted_at;
  }
}

// A byte seen in no context: uniform over the bytes not ruled out.
template <bool kDecoding, class Coder>
std::uint8_t PpmModel::CodeUnseen(Coder& coder, std::uint8_t symbol) {
  const auto remaining = static_cast<std::uint32_t>(256 - excluded_count_);
  if constexpr (kDecoding) {
    std::uint32_t rank = coder.GetFreq(remaining);
    coder.Decode(rank, 1);
    // rank < remaining, so the loop always reaches an open byte.
    for (int s = 0;; ++s) {
      if (!Excluded(static_cast<std::uint8_t>(s)) && rank-- == 0) {
        return static_cast<std::uint8_t>(s);
      }
    }
  } else {
    std::uint32_t rank = 0;
    for (int s = 0; s < symbol; ++s) {
      if (!Excluded(static_cast<std::uint8_t>(s))) ++rank;
    }
    coder.Encode(rank, 1, remaining);
    return symbol;
  }
}

PpmModel::OpenStates PpmModel::TakeOpen(const Unit* states, int count, int wanted) {
  OpenStates open{};
  open.wanted_at = -1;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t symbol = StateSymbol(states[i]);
    if (Excluded(symbol)) continue;
    excluded_[symbol] = stamp_;
    if (symbol == wanted) {
      open.wanted_at = open.size;
      open.cum_before_wanted = open.total;
    }
    open_[open.size++] = static_cast<std::uint8_t>(i);
    open.total += StateCount(states[i]);
  }
  excluded_count_ += open.size;
  return open;
}

void PpmModel::Update(std::uint32_t found_ctx, int found_index, std::uint8_t symbol) {
  std::uint32_t inherited = 1;
  if (found_ctx != 0) {
    const std::uint32_t states = States(found_ctx);
    inherited = 1 + kInherit * StateCount(arena_[states + found_index]) / Total(found_ctx);
    arena_[states + found_index].lo += 1u << 8;
    arena_[found_ctx + 1].hi += 1;
    // Keep the most frequent symbols first: they are found and summed sooner.
    std::uint32_t i = states + found_index;
    while (i > states && StateCount(arena_[i]) > StateCount(arena_[i - 1])) {
      std::swap(arena_[i], arena_[i - 1]);
      --i;
    }
    if (StateCount(arena_[i]) > kMaxCount) Rescale(found_ctx);
  }
  for (const std::uint32_t ctx : escaped_from_) AddSymbol(ctx, symbol, inherited);
  AdvanceContext(found_ctx, symbol);
}

// Moves to the context one order longer than the one that coded `symbol` (capped at the model
// order), creating it and any missing shorter ones. A context of order k + 1 is reached from the
// state of `symbol` in its order-k suffix; once such a link exists, all shorter ones do too.
void PpmModel::AdvanceContext(std::uint32_t found_ctx, std::uint8_t symbol) {
  if (found_ctx == 0) {
    current_ = root_;
    return;
  }
  std::uint32_t ctx = Order(found_ctx) < max_order_ ? found_ctx : Suffix(found_ctx);
  std::array<std::uint32_t, kMaxOrder + 1> unlinked;
  int unlinked_count = 0;
  std::uint32_t base = root_;
  for (; ctx != 0; ctx = Suffix(ctx)) {
    const Unit* const node = arena_.Block(ctx);
    const std::uint32_t first_state = StatesOf(node);
    const Unit* const states = arena_.Block(first_state);
    const int count = SymbolsOf(node);
    int index = 0;
    while (index < count && StateSymbol(states[index]) != symbol) ++index;
    if (index == count) throw std::logic_error("PPM model lost a symbol of a suffix context");
    if (states[index].hi != 0) {
      base = states[index].hi;
      break;
    }
    unlinked[unlinked_count++] = first_state + static_cast<std::uint32_t>(index);
  }
  while (unlinked_count > 0) {
    const std::uint32_t slot = unlinked[--unlinked_count];
    const std::uint32_t next = NewContext(base, Order(base) + 1);
    arena_[slot].hi = next;
    base = next;
  }
  current_ = base;
}

void PpmModel::Restart() {
  arena_.Clear();
  arena_[arena_.Allocate(1)] = {0, 0};  // index 0 stands for "none"
  free_lists_.fill(0);
  root_ = NewContext(0, 0);
  current_ = root_;
  last_hit_at_top_ = false;
}

void PpmModel::Release(std::uint32_t index, int size_class) {
  arena_[index].lo = free_lists_[size_class];
  free_lists_[size_class] = index;
}

std::uint32_t PpmModel::NewContext(std::uint32_t suffix, int order) {
  const std::uint32_t ctx = arena_.Allocate(2);
  arena_[ctx] = {suffix, 0};
  arena_[ctx + 1] = {static_cast<std::uint32_t>(order) << 13, 0};
  return ctx;
}

void PpmModel::SetShape(std::uint32_t ctx, int symbols, int size_class, int order) {
  arena_[ctx + 1].lo = static_cast<std::uint32_t>(symbols) |
                       static_cast<std::uint32_t>(size_class) << 9 |
                       static_cast<std::uint32_t>(order) << 13;
}

void PpmModel::AddSymbol(std::uint32_t ctx, std::uint8_t symbol, std::uint32_t count) {
  const int symbols = NumSymbols(ctx);
  int size_class = CapacityClass(ctx);
  std::uint32_t states = States(ctx);
  if (states == 0 || symbols == (1 << size_class)) {
    const int new_class = states == 0 ? 0 : size_class + 1;
    std::uint32_t block = free_lists_[new_class];
    if (block != 0) {
      free_lists_[new_class] = arena_[block].lo;
    } else {
      block = arena_.Allocate(1u << new_class);
    }
    if (states != 0) {
      std::copy_n(arena_.Block(states), symbols, arena_.Block(block));
      Release(states, size_class);
    }
    states = block;
    size_class = new_class;
    arena_[ctx].hi = states;
  }
  arena_[states + symbols] = {symbol | count << 8, 0};
  SetShape(ctx, symbols + 1, size_class, Order(ctx));
  arena_[ctx + 1].hi += count;
}

void PpmModel::Rescale(std::uint32_t ctx) {
  const std::uint32_t states = States(ctx);
  const int count = NumSymbols(ctx);
  std::uint32_t total = 0;
  for (int i = 0; i < count; ++i) {
    Unit& s = arena_[states + i];
    const std::uint32_t halved = (StateCount(s) + 1) / 2;
    s.lo = (s.lo & 0xFF) | halved << 8;
    total += halved;
  }
  arena_[ctx + 1].hi = total;
}

// One estimate is keyed by the context's shape: its order, how many bytes it offers and how often
// they were seen, whether longer contexts already escaped, and whether the last byte was coded
// without any escape. The other drops the order and keys on the kind of the last byte instead.
std::pair<PpmModel::SeeCell*, PpmModel::SeeCell*> PpmModel::EscapeCells(std::uint32_t ctx,
                                                                        int symbols,
                                                                        std::uint32_t total,
                                                                        bool first) {
  int common = SymbolsBucket(symbols);
  common = common * 5 + CountBucket(total, symbols);
  common = common * 2 + (first ? 1 : 0);
  const int shape = (OrderBucket(Order(ctx)) * 80 + common) * 2 + (last_hit_at_top_ ? 1 : 0);
  const int kind = common * 4 + ByteKind(last_byte_);
  return {&by_shape_[shape], &by_kind_[kind]};
}

}  // namespace estampo
