// TABSMemoryAllocator: a standard allocator over the engine's memory manager, so that containers
// of engine buffers (page buffers, record buffers, stored blob bytes) get the manager's block
// prefix and guards. Containers free in destructors, which cannot throw: the block is released
// with ReleaseMem, which records a damaged guard for the next RaiseRecordedDamage instead.
//
// TABSByteBuffer is the engine's growable byte buffer. Its tail guard sits after the capacity,
// so a write past the capacity is found when the buffer is freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/stream/memory_manager.h"

namespace estampo {

template <class T>
struct TABSMemoryAllocator {
  using value_type = T;

  TABSMemoryAllocator() noexcept = default;
  template <class U>
  TABSMemoryAllocator(const TABSMemoryAllocator<U>&) noexcept {}  // NOLINT: rebinding

  T* allocate(std::size_t n) { return MemoryManager().GetMemAs<T>(static_cast<std::int64_t>(n)); }
  void deallocate(T* p, std::size_t /*n*/) noexcept { MemoryManager().ReleaseMem(p); }

  template <class U>
  bool operator==(const TABSMemoryAllocator<U>&) const noexcept {
    return true;
  }
};

using TABSByteBuffer = std::vector<std::uint8_t, TABSMemoryAllocator<std::uint8_t>>;

}  // namespace estampo
