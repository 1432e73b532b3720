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

std::uint8_t* BlockStart(const void* data) {
  return static_cast<std::uint8_t*>(const_cast<void*>(data)) - kMemoryBlockPrefixSize;
}

bool HeadGuardIntact(const void* data) {
  return LoadLE<std::uint32_t>(BlockStart(data) + 5) == kMemoryHeadGuard;
}

std::int64_t StoredSize(const void* data) { return LoadLE<std::int32_t>(BlockStart(data)); }

}  // namespace

TABSMemoryManager& MemoryManager() {
  // Never destroyed: objects destroyed at exit (the process-wide stores) still free through it.
  static auto* manager = new TABSMemoryManager;
  return *manager;
}

void TABSMemoryManager::AddAllocated(std::int64_t delta) {
  std::lock_guard lock(MMLock);
  FTotalMemAllocated += delta;
  peak_mem_allocated_ = std::max(peak_mem_allocated_, FTotalMemAllocated);
  assert(FTotalMemAllocated >= 0);
}

std::int64_t TABSMemoryManager::PeakMemAllocated() const {
  std::lock_guard lock(MMLock);
  return peak_mem_allocated_;
}

void TABSMemoryManager::ResetPeak() {
  std::lock_guard lock(MMLock);
  peak_mem_allocated_ = FTotalMemAllocated;
}

std::int64_t TABSMemoryManager::TotalMemAllocated() const {
  std::lock_guard lock(MMLock);
  return FTotalMemAllocated;
}

void* TABSMemoryManager::GetMem(std::int64_t bufferSize) {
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
    if (buffer != nullptr && !HeadGuardIntact(buffer)) {
      throw EABSException(30002, "Invalid pointer");
    }
    const std::int64_t oldSize = buffer != nullptr ? StoredSize(buffer) : 0;
    void* fresh = GetMem(bufferSize);
    const std::int64_t kept = std::min(oldSize, bufferSize);
    if (kept > 0) std::memcpy(fresh, buffer, static_cast<std::size_t>(kept));
    if (clearTail && bufferSize > oldSize) {
      std::memset(static_cast<std::uint8_t*>(fresh) + oldSize, 0,
                  static_cast<std::size_t>(bufferSize - oldSize));
    }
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

void TABSMemoryManager::FreeAndNillMem(void*& buffer) {
  if (buffer == nullptr) return;
  if (!HeadGuardIntact(buffer)) throw EABSException(30001, "Invalid pointer");
  std::uint8_t* block = BlockStart(buffer);
  const std::int64_t size = StoredSize(buffer);
  const bool tailIntact = LoadLE<std::uint32_t>(block + kMemoryBlockPrefixSize +
                                                static_cast<std::size_t>(size)) == kMemoryTailGuard;
  AddAllocated(-size);
  // A freed block no longer reads as one of ours, so a second free is refused.
  StoreLE<std::uint32_t>(block + 5, 0);
  std::free(block);
  buffer = nullptr;
  if (!tailIntact) throw EABSException(30137, "Memory overrun detected");
}

std::int64_t TABSMemoryManager::GetMemoryBufferSize(const void* buffer) const {
  if (buffer == nullptr) return 0;
  if (!HeadGuardIntact(buffer)) throw EABSException(30005, "Invalid pointer");
  return StoredSize(buffer);
}

std::int64_t TABSMemoryManager::GetFreeMemorySize() {
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const std::int64_t bytes =
      pages > 0 && pageSize > 0 ? static_cast<std::int64_t>(pages) * pageSize : 0;
  std::lock_guard lock(MMLock);
  FFreeSystemMemorySize = std::min<std::int64_t>(bytes, std::numeric_limits<std::uint32_t>::max());
  return FFreeSystemMemorySize;
}

}  // namespace estampo
