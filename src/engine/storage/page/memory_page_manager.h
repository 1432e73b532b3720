// TABSMemoryPageManager: a page store in process memory for the index pages of memory tables
// (and the memory part of temporary page stores). Pages are 4096 bytes; a new page takes the
// lowest free number, else the number after the highest ever handed out. Buffers are made 50 at
// a time, zero-filled, and kept for reuse until the store goes: a page read from the store works
// on the stored buffer in place (it does not own it), and writing such a page needs nothing.
//
// Reading or writing a number not in use raises "Page allocation not released" (10392 read,
// 10393 write); adding over a number in use raises it with 20037.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/page/page_manager.h"
#include "engine/storage/stream/memory_bits_array.h"

namespace estampo {

inline constexpr std::uint16_t kMemoryPageSize = 4096;
inline constexpr int kMemoryPagesAllocateBy = 50;

class TABSMemoryPageManager : public TABSPageManager {
 public:
  TABSMemoryPageManager();
  ~TABSMemoryPageManager() override;

  std::int32_t GetPageCount() override { return FPageCount; }
  void InternalAddPage(TABSPage& page) override;
  void InternalRemovePage(std::int32_t pageNo) override;
  bool InternalReadPage(TABSPage& page) override;
  void InternalWritePage(TABSPage& page) override;

  std::int32_t LastAllocatedPageNo() const { return FLastAllocatedPageNo; }
  bool IsPageInUse(std::int32_t pageNo) const;

 private:
  void CheckInUse(std::int32_t pageNo, int code) const;

  TABSMemoryBitsArray FAllocatedPageMap;
  std::vector<std::uint8_t*> FDataPtrs;
  std::int32_t FLastAllocatedPageNo = -1;
  std::int32_t FPageCount = 0;
};

}  // namespace estampo
