/*
 * Hands out guarded heap blocks for the whole process and takes them back. GetMem builds every
 * block and counts its size in an atomic total with a tracked peak, and AllocMem and ReallocMem
 * both go through it. Every free runs FreeBlock, which checks the guards and answers a damage
 * code. FreeAndNillMem raises that code at once, while ReleaseMem stores it for
 * RaiseRecordedDamage. Only GetFreeMemorySize takes MMLock, to cache a system reading.
 */
#include "engine/storage/stream/memory_manager.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"

namespace estampo {
namespace {

constexpr std::uint8_t kGeneralHeap = 0;

// Steps back over the 9-byte prefix, so it is meaningful only for a pointer GetMem handed out.
std::uint8_t* BlockStart(const void* data) {
  return static_cast<std::uint8_t*>(const_cast<void*>(data)) - kMemoryBlockPrefixSize;
}

bool HeadGuardIntact(const void* data) {
  return LoadLE<std::uint32_t>(BlockStart(data) + 5) == kMemoryHeadGuard;
}

// For a block GetMem made this is between 1 and the i32 maximum, the only sizes it accepts.
std::int64_t StoredSize(const void* data) { return LoadLE<std::int32_t>(BlockStart(data)); }

// Raises the damage a free found (see FreeBlock); nothing for 0.
void RaiseDamage(int code) {
  if (code == 30001) throw EABSException(30001, "Invalid pointer");
  if (code == 30137) throw EABSException(30137, "Memory overrun detected");
}

}  // namespace

TABSMemoryManager& MemoryManager() {
  // Never destroyed: objects destroyed at exit (the process-wide stores) still free through it.
  static auto* manager = new TABSMemoryManager;
  return *manager;
}

void TABSMemoryManager::AddAllocated(std::int64_t delta) {
  // fetch_add answers the old total, hence the second + delta: 100 live bytes and GetMem(50) give
  // 150.
  const std::int64_t total = FTotalMemAllocated.fetch_add(delta, std::memory_order_relaxed) + delta;
  assert(total >= 0);
  // Raises the peak only while this total exceeds it. A failed compare_exchange_weak reloads peak,
  // so a larger value stored meanwhile ends the loop. A free never lowers the peak.
  std::int64_t peak = peak_mem_allocated_.load(std::memory_order_relaxed);
  while (total > peak &&
         !peak_mem_allocated_.compare_exchange_weak(peak, total, std::memory_order_relaxed)) {
  }
}

std::int64_t TABSMemoryManager::PeakMemAllocated() const {
  return peak_mem_allocated_.load(std::memory_order_relaxed);
}

void TABSMemoryManager::ResetPeak() {
  peak_mem_allocated_.store(FTotalMemAllocated.load(std::memory_order_relaxed),
                            std::memory_order_relaxed);
}

std::int64_t TABSMemoryManager::TotalMemAllocated() const {
  return FTotalMemAllocated.load(std::memory_order_relaxed);
}

void* TABSMemoryManager::GetMem(std::int64_t bufferSize) {
  // The size must fit the i32 prefix: 0 gets its own code, while -1 or 3000000000 get 30015.
  if (bufferSize == 0) throw EABSException(30286, "Cannot allocate 0 bytes");
  if (bufferSize < 0 || bufferSize > std::numeric_limits<std::int32_t>::max()) {
    throw EABSException(30015, "GetMem error: %s",
                        {"Invalid block size " + std::to_string(bufferSize)});
  }
  const std::size_t size = static_cast<std::size_t>(bufferSize);
  auto* block = static_cast<std::uint8_t*>(
      std::malloc(size + kMemoryBlockPrefixSize + kMemoryBlockGuardSize));
  if (block == nullptr) throw EABSException(30015, "GetMem error: %s", {"Out of memory"});
  StoreLE<std::int32_t>(block, static_cast<std::int32_t>(bufferSize));
  block[4] = kGeneralHeap;
  StoreLE<std::uint32_t>(block + 5, kMemoryHeadGuard);
  StoreLE<std::uint32_t>(block + kMemoryBlockPrefixSize + size, kMemoryTailGuard);
  AddAllocated(bufferSize);
  return block + kMemoryBlockPrefixSize;
}

void* TABSMemoryManager::AllocMem(std::int64_t bufferSize) {
  void* data = GetMem(bufferSize);
  std::memset(data, 0, static_cast<std::size_t>(bufferSize));
  return data;
}

void TABSMemoryManager::ReallocMem(void*& buffer, std::int64_t bufferSize, bool clearTail) {
  try {
    // Checked before GetMem, so a bad pointer allocates nothing and buffer keeps its value. A null
    // buffer acts as an old block of size 0.
    if (buffer != nullptr && !HeadGuardIntact(buffer)) {
      throw EABSException(30002, "Invalid pointer");
    }
    const std::int64_t oldSize = buffer != nullptr ? StoredSize(buffer) : 0;
    void* fresh = GetMem(bufferSize);
    // Old 100 and new 40 copy 40 bytes. Old 40 and new 100 copy 40, and clearTail zeroes bytes 40
    // to 99, which otherwise hold whatever malloc left.
    const std::int64_t kept = std::min(oldSize, bufferSize);
    if (kept > 0) std::memcpy(fresh, buffer, static_cast<std::size_t>(kept));
    if (clearTail && bufferSize > oldSize) {
      std::memset(static_cast<std::uint8_t*>(fresh) + oldSize, 0,
                  static_cast<std::size_t>(bufferSize - oldSize));
    }
    // FreeAndNillMem nulls buffer before raising an overrun, so without the catch below the caller
    // would hold no block at all.
    try {
      if (buffer != nullptr) FreeAndNillMem(buffer);
    } catch (...) {
      // The old block was freed (an overrun is reported after the free): hand out the new one.
      buffer = fresh;
      throw;
    }
    buffer = fresh;
  } catch (const EABSException& e) {
    throw EABSException(30014, "ReallocMem error: %s", {e.Message()});
  }
}

int TABSMemoryManager::FreeBlock(void* buffer) noexcept {
  if (!HeadGuardIntact(buffer)) return 30001;
  std::uint8_t* block = BlockStart(buffer);
  const std::int64_t size = StoredSize(buffer);
  const bool tailIntact = LoadLE<std::uint32_t>(block + kMemoryBlockPrefixSize +
                                                static_cast<std::size_t>(size)) == kMemoryTailGuard;
  // The count drops even for a damaged tail guard, since the block is freed all the same.
  AddAllocated(-size);
  // A freed block no longer reads as one of ours, so a second free is refused.
  StoreLE<std::uint32_t>(block + 5, 0);
  std::free(block);
  return tailIntact ? 0 : 30137;
}

void TABSMemoryManager::FreeAndNillMem(void*& buffer) {
  if (buffer == nullptr) return;
  const int damage = FreeBlock(buffer);
  // A block refused for its head guard was not freed: the caller keeps its pointer.
  if (damage != 30001) buffer = nullptr;
  RaiseDamage(damage);
}

void TABSMemoryManager::ReleaseMem(void* buffer) noexcept {
  if (buffer == nullptr) return;
  const int damage = FreeBlock(buffer);
  int none = 0;
  // Exchanging only from 0 keeps the first code: if 30137 is recorded and then 30001, 30137 stays
  // pending.
  if (damage != 0) FRecordedDamage.compare_exchange_strong(none, damage);
}

void TABSMemoryManager::RaiseRecordedDamage() {
  if (!HasRecordedDamage()) return;
  // exchange reads and clears in one step, so a recorded code is raised once.
  RaiseDamage(FRecordedDamage.exchange(0));
}

std::int64_t TABSMemoryManager::GetMemoryBufferSize(const void* buffer) const {
  if (buffer == nullptr) return 0;
  if (!HeadGuardIntact(buffer)) throw EABSException(30005, "Invalid pointer");
  return StoredSize(buffer);
}

std::int64_t TABSMemoryManager::GetFreeMemorySize() {
  // The time is read before waiting for the lock, and a reading under 250 ms old is answered
  // without asking the system.
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(MMLock);
  if (free_memory_read_at_ && now - *free_memory_read_at_ < kFreeMemoryReadingLifetime)
    return FFreeSystemMemorySize;
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const std::int64_t bytes =
      pages > 0 && pageSize > 0 ? static_cast<std::int64_t>(pages) * pageSize : 0;
  // A failed sysconf gives 0. The cap is the u32 maximum, so 8 GiB free reads as 4294967295.
  FFreeSystemMemorySize = std::min<std::int64_t>(bytes, std::numeric_limits<std::uint32_t>::max());
  free_memory_read_at_ = now;
  return FFreeSystemMemorySize;
}

}  // namespace estampo
