/*
 * Implements the memory store's four Internal operations over a bit map of page numbers in use
 * (FAllocatedPageMap) and a vector of buffers indexed by page number (FDataPtrs). InternalAddPage
 * picks a number, grows both structures as needed and lends the page its stored buffer. Reading
 * only lends that buffer again, and writing copies bytes back only when the page has moved onto a
 * buffer of its own.
 */
#include "engine/storage/page/memory_page_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/base/abs_exception.h"
#include "engine/storage/stream/memory_manager.h"

namespace estampo {

TABSMemoryPageManager::TABSMemoryPageManager() { SetPageGeometry(kMemoryPageSize); }

TABSMemoryPageManager::~TABSMemoryPageManager() {
  // Cached pages point into the stored buffers: drop them first.
  ClearCache();
  for (std::uint8_t* buffer : FDataPtrs) MemoryManager().ReleaseMem(buffer);
}

bool TABSMemoryPageManager::IsPageInUse(std::int32_t pageNo) const {
  return pageNo >= 0 && pageNo < FAllocatedPageMap.Size() && FAllocatedPageMap.GetBit(pageNo);
}

void TABSMemoryPageManager::CheckInUse(std::int32_t pageNo, int code) const {
  if (!IsPageInUse(pageNo)) throw EABSException(code, "Page allocation not released");
}

void TABSMemoryPageManager::InternalAddPage(TABSPage& page) {
  // A free number from the map is used only when it is at most one past the highest handed out;
  // otherwise the next number after the highest is taken. For example, with the highest at 4 and
  // number 2 free, 2 is reused; with no free bit reported (negative), 5 is used.
  std::int64_t pageNo = FAllocatedPageMap.FindBit(false);
  if (pageNo < 0 || pageNo > FLastAllocatedPageNo + 1) {
    pageNo = FLastAllocatedPageNo + 1;
    if (pageNo >= FAllocatedPageMap.Size()) {
      FAllocatedPageMap.SetSize(FAllocatedPageMap.Size() + kMemoryPagesAllocateBy);
    }
  }
  if (FAllocatedPageMap.GetBit(pageNo)) {
    throw EABSException(20037, "Page allocation not released");
  }
  if (pageNo >= static_cast<std::int64_t>(FDataPtrs.size())) {
    // Buffers come in a batch of at least 50 and always reach pageNo. For example, 50 buffers and
    // pageNo 50 give max(51, 100) = 100.
    const std::size_t size = std::max<std::size_t>(static_cast<std::size_t>(pageNo) + 1,
                                                   FDataPtrs.size() + kMemoryPagesAllocateBy);
    FDataPtrs.reserve(size);
    while (FDataPtrs.size() < size) {
      FDataPtrs.push_back(MemoryManager().AllocMemAs<std::uint8_t>(kMemoryPageSize));
    }
  }
  FAllocatedPageMap.SetBit(pageNo, true);
  ++FPageCount;
  FLastAllocatedPageNo = std::max(FLastAllocatedPageNo, static_cast<std::int32_t>(pageNo));
  page.FPageNo = static_cast<std::int32_t>(pageNo);
  page.UseStoreBuffer(FDataPtrs[static_cast<std::size_t>(pageNo)], kMemoryPageSize);
  // A reused buffer still holds its last page.
  page.ClearPageBuffer();
  page.InitHeader();
}

void TABSMemoryPageManager::InternalRemovePage(std::int32_t pageNo) {
  // An unused number is ignored, and the buffer stays in FDataPtrs for the next page given that
  // number.
  if (!IsPageInUse(pageNo)) return;
  FAllocatedPageMap.SetBit(pageNo, false);
  --FPageCount;
}

bool TABSMemoryPageManager::InternalReadPage(TABSPage& page) {
  CheckInUse(page.FPageNo, 10392);
  page.UseStoreBuffer(FDataPtrs[static_cast<std::size_t>(page.FPageNo)], kMemoryPageSize);
  return true;
}

void TABSMemoryPageManager::InternalWritePage(TABSPage& page) {
  CheckInUse(page.FPageNo, 10393);
  std::uint8_t* stored = FDataPtrs[static_cast<std::size_t>(page.FPageNo)];
  // A page still on its stored buffer already changed those bytes in place.
  if (page.PageBuffer().data() == stored) return;
  std::memcpy(stored, page.PageBuffer().data(),
              std::min<std::size_t>(kMemoryPageSize, page.PageBuffer().size()));
  // The page works on the stored buffer again from now on.
  page.UseStoreBuffer(stored, kMemoryPageSize);
}

}  // namespace estampo
