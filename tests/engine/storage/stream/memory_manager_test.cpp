/*
 * Tests for the process-wide TABSMemoryManager reached through MemoryManager(). Each block carries
 * a 9-byte header before its data and a 4-byte guard after it, and the manager keeps a running
 * total of allocated data bytes. FreeAndNillMem reports damage at once but still releases the
 * block. ReleaseMem records the damage without throwing, and RaiseRecordedDamage later throws the
 * first recorded error, only once.
 */
#include "engine/storage/stream/memory_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/stream/memory_allocator.h"

namespace estampo {
namespace {

// The native code of the error that action raises, or 0 when it returns normally, taken from the
// shared testing::ErrorOf helper.
int CodeOf(const std::function<void()>& action) { return testing::ErrorOf(action).first; }

TEST(MemoryManagerTest, BlockIsFramedByItsSizeAndGuards) {
  TABSMemoryManager& mm = MemoryManager();
  // The total is shared by the whole process, so each test compares against the value read before
  // it allocates.
  const std::int64_t before = mm.TotalMemAllocated();
  // AllocMem hands out zeroed data, and the total grows by the 100 requested bytes only, not by
  // the header or the guard.
  auto* data = static_cast<std::uint8_t*>(mm.AllocMem(100));
  EXPECT_EQ(mm.TotalMemAllocated(), before + 100);
  EXPECT_EQ(mm.GetMemoryBufferSize(data), 100);
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + 100), std::vector<std::uint8_t>(100, 0));
  // The header holds a 4-byte size at offset 0, a byte at offset 4 that is expected to be 0, and
  // the head guard at offset 5, ending just before the data.
  const std::uint8_t* block = data - 9;
  std::int32_t size = 0;
  std::uint32_t head = 0, tail = 0;
  std::memcpy(&size, block, 4);
  std::memcpy(&head, block + 5, 4);
  std::memcpy(&tail, data + 100, 4);
  EXPECT_EQ(size, 100);
  EXPECT_EQ(block[4], 0);
  EXPECT_EQ(head, 0xACCACCACu);
  EXPECT_EQ(tail, 0xACCEACCEu);
  void* raw = data;
  // FreeAndNillMem takes the pointer by reference and sets it to null.
  mm.FreeAndNillMem(raw);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(mm.TotalMemAllocated(), before);
}

TEST(MemoryManagerTest, OverrunIsReportedAndTheBlockFreedAllTheSame) {
  TABSMemoryManager& mm = MemoryManager();
  const std::int64_t before = mm.TotalMemAllocated();
  auto* data = static_cast<std::uint8_t*>(mm.GetMem(16));
  // None of the expected tail guard bytes is zero, so writing 0 here damages the guard.
  data[16] = 0;  // one byte past the end
  void* raw = data;
  // The overrun raises 30137, yet the pointer is nulled and the total restored, so the block is
  // freed despite the error.
  EXPECT_EQ(CodeOf([&] { mm.FreeAndNillMem(raw); }), 30137);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(mm.TotalMemAllocated(), before);
}

TEST(MemoryManagerTest, ForeignAndZeroSizedRequestsAreRefused) {
  TABSMemoryManager& mm = MemoryManager();
  std::vector<std::uint8_t> foreign(64, 0);
  // A pointer into memory the manager never handed out; each call refuses it with its own code,
  // and the pointer is left as it was.
  void* inside = foreign.data() + 16;
  EXPECT_EQ(CodeOf([&] { mm.FreeAndNillMem(inside); }), 30001);
  EXPECT_EQ(inside, foreign.data() + 16);  // nothing freed, pointer kept
  EXPECT_EQ(CodeOf([&] { mm.GetMemoryBufferSize(inside); }), 30005);
  EXPECT_EQ(CodeOf([&] { mm.ReallocMem(inside, 10, false); }), 30014);
  // Zero and negative sizes get different codes, while a null pointer reports size 0 without an
  // error.
  EXPECT_EQ(CodeOf([&] { mm.GetMem(0); }), 30286);
  EXPECT_EQ(CodeOf([&] { mm.GetMem(-5); }), 30015);
  EXPECT_EQ(mm.GetMemoryBufferSize(nullptr), 0);
}

TEST(MemoryManagerTest, ReallocKeepsTheCommonBytesAndClearsTheTailOnRequest) {
  TABSMemoryManager& mm = MemoryManager();
  struct Case {
    std::int64_t from, to;
    bool clearTail;
  };
  // The cases grow with clearing, shrink, and keep the size without clearing; the check for
  // cleared new bytes runs only when the block grows.
  for (const Case& c : {Case{8, 20, true}, Case{20, 8, true}, Case{8, 8, false}}) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    void* raw = mm.GetMem(c.from);
    std::memset(raw, 0x5A, static_cast<std::size_t>(c.from));
    mm.ReallocMem(raw, c.to, c.clearTail);
    const auto* bytes = static_cast<const std::uint8_t*>(raw);
    EXPECT_EQ(mm.GetMemoryBufferSize(raw), c.to);
    // Bytes up to the smaller of the two sizes must keep their 0x5A fill through the reallocation.
    for (std::int64_t i = 0; i < std::min(c.from, c.to); ++i) ASSERT_EQ(bytes[i], 0x5A) << i;
    for (std::int64_t i = c.from; i < c.to; ++i) ASSERT_EQ(bytes[i], 0) << i;
    mm.FreeMem(raw);
  }
}

// Frees that cannot throw record what they find; the next report raises it once. Each case
// damages one block and releases it the way a destructor does.
TEST(MemoryManagerTest, DamageFoundWhereNothingCanThrowIsReportedOnceLater) {
  TABSMemoryManager& mm = MemoryManager();
  ASSERT_FALSE(mm.HasRecordedDamage());
  std::vector<std::uint8_t> foreign(64, 0);
  struct Case {
    const char* name;
    std::function<void()> release;
    int code;
  };
  const std::int64_t before = mm.TotalMemAllocated();
  const std::vector<Case> cases = {
      {"intact block", [&] { mm.ReleaseMem(mm.GetMem(16)); }, 0},
      {"tail guard overwritten",
       [&] {
         auto* data = static_cast<std::uint8_t*>(mm.GetMem(16));
         data[16] ^= 0xFF;
         mm.ReleaseMem(data);
       },
       30137},
      {"not one of ours", [&] { mm.ReleaseMem(foreign.data() + 16); }, 30001},
      {"byte buffer written past its capacity",
       [&] {
         TABSByteBuffer buffer(10, 0);
         // Writes one byte past the capacity into the tail guard; the buffer's destructor then
         // releases the block, and this manager is expected to record the damage.
         buffer.data()[buffer.capacity()] = 0;
       },
       30137},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ReleaseMem must not throw, even for damage or a foreign pointer, and the total must be back
    // to where it started.
    EXPECT_NO_THROW(c.release());
    EXPECT_EQ(mm.TotalMemAllocated(), before);
    EXPECT_EQ(mm.HasRecordedDamage(), c.code != 0);
    EXPECT_EQ(CodeOf([&] { mm.RaiseRecordedDamage(); }), c.code);
    EXPECT_EQ(CodeOf([&] { mm.RaiseRecordedDamage(); }), 0);  // reported once
  }
  // Two damages before a report: the first is raised, and neither is raised again.
  auto* a = static_cast<std::uint8_t*>(mm.GetMem(4));
  a[4] = 0;
  mm.ReleaseMem(a);
  mm.ReleaseMem(foreign.data() + 16);
  EXPECT_EQ(CodeOf([&] { mm.RaiseRecordedDamage(); }), 30137);
  EXPECT_EQ(CodeOf([&] { mm.RaiseRecordedDamage(); }), 0);
}

TEST(MemoryManagerTest, FreeMemoryReadingFitsAnUnsigned32BitCount) {
  // The reading must be positive and fit in an unsigned 32-bit count.
  const std::int64_t free = MemoryManager().GetFreeMemorySize();
  EXPECT_GT(free, 0);
  EXPECT_LE(free, 0xFFFFFFFFll);
}

}  // namespace
}  // namespace estampo
