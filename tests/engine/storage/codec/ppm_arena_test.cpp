/*
 * Exercises PpmArena, which hands out blocks of units by index within a limit counted in whole
 * chunks of kChunkUnits. The tests check that blocks never cross a chunk and keep their contents,
 * that allocation past the limit throws std::logic_error, and that Clear hands out the same cells
 * again.
 */
#include "engine/storage/codec/ppm_arena.h"

#include <gtest/gtest.h>

#include <random>

namespace estampo {
namespace {

constexpr std::uint32_t kChunk = PpmArena::kChunkUnits;

TEST(PpmArena, BlocksStayContiguousAndKeepTheirContents) {
  PpmArena arena(4 * kChunk);
  std::mt19937 rng(9);
  struct Block {
    std::uint32_t index;
    std::uint32_t units;
  };
  std::vector<Block> blocks;
  // Sizes up to 256 units, as the model asks for, until the arena is nearly full.
  while (arena.size() + 256 + 256 <= arena.limit()) {
    // The loop stops while there is still room for two more of the largest, 256-unit, blocks.
    const std::uint32_t units = 1u << (rng() % 9);
    const std::uint32_t index = arena.Allocate(units);
    // The first and last unit of a block must lie in the same chunk.
    ASSERT_EQ(index / kChunk, (index + units - 1) / kChunk) << "block crosses a chunk";
    ASSERT_EQ(index + units, arena.size());
    PpmArena::Unit* cells = arena.Block(index);
    for (std::uint32_t k = 0; k < units; ++k) {
      ASSERT_EQ(&cells[k], &arena[index + k]);
      // Each cell records its block index and position, checked after all allocations.
      cells[k] = {index, k};
    }
    blocks.push_back({index, units});
  }
  EXPECT_LE(arena.size(), arena.limit());
  for (const Block& b : blocks) {
    for (std::uint32_t k = 0; k < b.units; ++k) {
      ASSERT_EQ(arena[b.index + k].lo, b.index);
      ASSERT_EQ(arena[b.index + k].hi, k);
    }
  }
}

TEST(PpmArena, LimitIsWholeChunksAndNeverPassed) {
  struct Case {
    std::size_t limit_units;
    std::size_t chunks;
  };
  // The limit rounds down to whole chunks: kChunk - 1 gives none, and 2 * kChunk + 5 gives two.
  const Case cases[] = {{kChunk, 1}, {2 * kChunk + 5, 2}, {kChunk - 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit_units);
    PpmArena arena(c.limit_units);
    EXPECT_EQ(arena.limit(), c.chunks * kChunk);
    // Blocks of 200 units: each chunk holds as many as fit whole, the tail is skipped.
    std::size_t blocks = 0;
    try {
      for (;;) {
        arena.Allocate(200);
        ++blocks;
      }
    } catch (const std::logic_error&) {
    }
    // Each chunk holds kChunk / 200 blocks, rounded down, before the next allocation throws.
    EXPECT_EQ(blocks, c.chunks * (kChunk / 200));
    EXPECT_LE(arena.size(), arena.limit());
  }
}

TEST(PpmArena, ClearReusesTheSameCells) {
  PpmArena arena(2 * kChunk);
  const std::uint32_t first = arena.Allocate(16);
  PpmArena::Unit* before = arena.Block(first);
  arena.Allocate(kChunk - 16);
  arena.Allocate(8);
  arena.Clear();
  EXPECT_EQ(arena.size(), 0u);
  // After Clear, the first allocation gets the same index and the same cells as before.
  EXPECT_EQ(arena.Allocate(16), first);
  EXPECT_EQ(arena.Block(first), before);
}

}  // namespace
}  // namespace estampo
