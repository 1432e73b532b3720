// TABSMemoryManager: the engine's allocator, one for the process (MemoryManager()).
//
// Every block handed out is laid out as a 9-byte prefix, the caller's S bytes and a 4-byte tail
// guard:
//   0 S (i32)   4 allocator kind (u8, 0 = general heap)   5 head guard 0xACCACCAC (u32)
//   9 the caller's data (the pointer handed out)           9 + S tail guard 0xACCEACCE (u32)
// A pointer whose head guard does not read right is refused ("Invalid pointer") and nothing is
// freed; a damaged tail guard is reported when the block is freed ("Memory overrun detected"),
// after the block was freed all the same. FTotalMemAllocated sums the requested sizes of the
// live blocks.
//
// Frees that run in destructors cannot throw: they go through ReleaseMem, which records the
// damage it finds (and frees nothing for a bad head guard) instead of raising it. The engine's
// operation boundaries call RaiseRecordedDamage, which raises the first damage recorded since
// the last report, so that no damaged guard goes unreported. The counters are atomics: an
// allocation takes no lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace estampo {

inline constexpr std::uint32_t kMemoryHeadGuard = 0xACCACCAC;
inline constexpr std::uint32_t kMemoryTailGuard = 0xACCEACCE;
inline constexpr std::size_t kMemoryBlockPrefixSize = 9;
inline constexpr std::size_t kMemoryBlockGuardSize = 4;
inline constexpr std::chrono::milliseconds kFreeMemoryReadingLifetime{250};

class TABSMemoryManager {
 public:
  // Raises "Cannot allocate 0 bytes" (30286) for 0 and "GetMem error: %s" (30015) when the heap
  // refuses (a size that does not fit the i32 prefix included).
  void* GetMem(std::int64_t bufferSize);
  // GetMem with the S bytes zeroed.
  void* AllocMem(std::int64_t bufferSize);
  // Moves the block into a new one of bufferSize bytes, keeping min(old, new) bytes and zeroing
  // the new tail when clearTail. Every failure, a bad head guard included, is raised as
  // "ReallocMem error: %s" (30014); the old block is then left as it was.
  void ReallocMem(void*& buffer, std::int64_t bufferSize, bool clearTail);
  void ReallocMemAndClearTail(void*& buffer, std::int64_t bufferSize) {
    ReallocMem(buffer, bufferSize, true);
  }
  // Frees the block and sets the pointer to null. A null pointer is left alone.
  void FreeAndNillMem(void*& buffer);
  void FreeMem(void* buffer) { FreeAndNillMem(buffer); }
  // FreeMem for paths that cannot throw (destructors): a damaged guard is recorded, not raised.
  void ReleaseMem(void* buffer) noexcept;
  // Raises the first damage ReleaseMem recorded since the last call, and forgets it:
  // "Memory overrun detected" (30137) or "Invalid pointer" (30001). Nothing when none.
  void RaiseRecordedDamage();
  bool HasRecordedDamage() const noexcept {
    return FRecordedDamage.load(std::memory_order_relaxed) != 0;
  }
  // The requested size of a block, 0 for null; "Invalid pointer" (30005) for a bad head guard.
  std::int64_t GetMemoryBufferSize(const void* buffer) const;

  // The free physical memory the system reports, as an unsigned 32-bit byte count. The system is
  // asked at most once per kFreeMemoryReadingLifetime: every open of a table or database sizes
  // its caches from this figure, and a reading a moment old bounds them just as well.
  std::int64_t GetFreeMemorySize();
  std::int64_t TotalMemAllocated() const;
  // The highest FTotalMemAllocated since the last ResetPeak (for measurements).
  std::int64_t PeakMemAllocated() const;
  void ResetPeak();

  template <class T>
  T* GetMemAs(std::int64_t count) {
    return static_cast<T*>(GetMem(count * static_cast<std::int64_t>(sizeof(T))));
  }
  template <class T>
  T* AllocMemAs(std::int64_t count) {
    return static_cast<T*>(AllocMem(count * static_cast<std::int64_t>(sizeof(T))));
  }
  template <class T>
  void FreeAndNil(T*& buffer) {
    void* raw = buffer;
    buffer = nullptr;
    FreeAndNillMem(raw);
  }
  template <class T>
  void Realloc(T*& buffer, std::int64_t count, bool clearTail) {
    void* raw = buffer;
    ReallocMem(raw, count * static_cast<std::int64_t>(sizeof(T)), clearTail);
    buffer = static_cast<T*>(raw);
  }

 private:
  void AddAllocated(std::int64_t delta);
  // Frees the block unless its head guard is bad; answers the damage found: 0, 30001 (bad head
  // guard, nothing freed) or 30137 (tail guard overwritten, block freed).
  int FreeBlock(void* buffer) noexcept;

  // Guards FFreeSystemMemorySize and its time; the counters need no lock.
  mutable std::mutex MMLock;
  std::atomic<std::int64_t> FTotalMemAllocated = 0;
  std::atomic<std::int64_t> peak_mem_allocated_ = 0;
  std::int64_t FFreeSystemMemorySize = 0;
  std::optional<std::chrono::steady_clock::time_point> free_memory_read_at_;
  // The error code of the first damage recorded by ReleaseMem and not yet raised, else 0.
  std::atomic<int> FRecordedDamage = 0;
};

TABSMemoryManager& MemoryManager();

}  // namespace estampo
