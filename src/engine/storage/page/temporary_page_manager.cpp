/*
 * Splits a temporary store's page numbers between an inner memory store and a temporary file,
 * recording every number in use in one bit map. InternalAddPage chooses the side and numbers file
 * pages itself. Read, write and remove check the bit map, then route by number through
 * InMemoryRange. TempFile opens the file on first need.
 */
#include "engine/storage/page/temporary_page_manager.h"

#include <algorithm>

#include "engine/base/abs_exception.h"
#include "engine/storage/stream/memory_manager.h"

namespace estampo {

TABSTemporaryPageManager::TABSTemporaryPageManager(bool disableTempFiles,
                                                   std::int64_t maxMemoryPageCount)
    : FMaxMemoryPageCount(maxMemoryPageCount >= 0
                              ? maxMemoryPageCount
                              : MemoryManager().GetFreeMemorySize() / 10 / kMemoryPageSize),
      FDisableTempFiles(disableTempFiles) {
  SetPageGeometry(kMemoryPageSize);
}

TABSTemporaryPageManager::~TABSTemporaryPageManager() { ClearCache(); }

void TABSTemporaryPageManager::CheckInUse(std::int32_t pageNo, int code) const {
  if (pageNo < 0 || pageNo >= FAllocatedPageMap.Size() || !FAllocatedPageMap.GetBit(pageNo)) {
    throw EABSException(code, "Page allocation not released");
  }
}

void TABSTemporaryPageManager::MarkInUse(std::int32_t pageNo) {
  // FAllocatedPageCount is the highest number ever used plus one, not the number of pages in use.
  // It never shrinks, so a removed file number is never handed out again.
  FAllocatedPageCount = std::max<std::int64_t>(FAllocatedPageCount, pageNo + 1);
  if (FAllocatedPageMap.Size() < FAllocatedPageCount)
    FAllocatedPageMap.SetSize(FAllocatedPageCount);
  // Marking a number that is already in use raises 20037.
  if (FAllocatedPageMap.GetBit(pageNo)) throw EABSException(20037, "Page allocation not released");
  FAllocatedPageMap.SetBit(pageNo, true);
  ++FPageCount;
}

TABSFileStream& TABSTemporaryPageManager::TempFile() {
  if (!FTempPageFile) FTempPageFile = TABSFileStream::CreateTemporary();
  return *FTempPageFile;
}

void TABSTemporaryPageManager::InternalAddPage(TABSPage& page) {
  // The inner store's call comes first, and the number it leaves on the page is the one marked in
  // use.
  if (FDisableTempFiles || FAllocatedPageCount < FMaxMemoryPageCount) {
    FMemoryPageManager.InternalAddPage(page);
    MarkInUse(page.FPageNo);
    return;
  }
  TABSFileStream& file = TempFile();
  // A file page takes the next number after every number allocated so far.
  const auto pageNo = static_cast<std::int32_t>(FAllocatedPageCount);
  MarkInUse(pageNo);
  const std::int64_t needed = FAllocatedPageCount * kMemoryPageSize;
  // Pages sit at number × 4096, so the file also spans the memory numbers. With 10 memory pages,
  // file page 10 needs 11 × 4096 = 45056 bytes, and the file is set to 67584.
  if (file.Size() < needed) file.SetSize(needed + needed / 2);
  page.FPageNo = pageNo;
  page.AllocPageBuffer(kMemoryPageSize);
}

void TABSTemporaryPageManager::InternalRemovePage(std::int32_t pageNo) {
  // Removing a number that is not in use does nothing, and the file is never shrunk.
  if (pageNo < 0 || pageNo >= FAllocatedPageMap.Size() || !FAllocatedPageMap.GetBit(pageNo)) return;
  FAllocatedPageMap.SetBit(pageNo, false);
  --FPageCount;
  if (InMemoryRange(pageNo)) FMemoryPageManager.InternalRemovePage(pageNo);
}

bool TABSTemporaryPageManager::InternalReadPage(TABSPage& page) {
  CheckInUse(page.FPageNo, 10396);
  if (InMemoryRange(page.FPageNo)) return FMemoryPageManager.InternalReadPage(page);
  if (!FTempPageFile) throw EABSException(30482, "Invalid pointer");
  // A page without a buffer of its own gets one before the read fills it.
  if (!page.HasPageBuffer() || !page.OwnBuffer()) page.AllocPageBuffer(kMemoryPageSize);
  FTempPageFile->SetPosition(static_cast<std::int64_t>(page.FPageNo) * kMemoryPageSize);
  // A short read returns false rather than raising.
  return FTempPageFile->Read(page.PageBuffer().data(), kMemoryPageSize) == kMemoryPageSize;
}

void TABSTemporaryPageManager::InternalWritePage(TABSPage& page) {
  CheckInUse(page.FPageNo, 10397);
  if (InMemoryRange(page.FPageNo)) {
    FMemoryPageManager.InternalWritePage(page);
    return;
  }
  TABSFileStream& file = TempFile();
  file.SetPosition(static_cast<std::int64_t>(page.FPageNo) * kMemoryPageSize);
  // A short write raises 10125.
  if (file.Write(page.PageBuffer().data(), kMemoryPageSize) != kMemoryPageSize) {
    throw EABSException(10125, "Error writing to stream");
  }
}

}  // namespace estampo
