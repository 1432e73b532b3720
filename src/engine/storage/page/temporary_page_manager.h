// TABSTemporaryPageManager: the page store of temporary tables and of the temporary indexes of
// any table. Page numbers below FMaxMemoryPageCount (a tenth of the free memory at creation, in
// 4096-byte pages; all numbers when temporary files are disabled) live in an inner memory page
// store; later numbers live in a delete-on-close temporary file at number x 4096, created on
// first need and grown by half again of the size needed. File numbers are never reused.
//
// Reading or writing a number not in use raises "Page allocation not released" (10396 read,
// 10397 write); reading a file page without a file raises "Invalid pointer" (30482).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/page/memory_page_manager.h"
#include "engine/storage/stream/file_stream.h"
#include "engine/storage/stream/memory_bits_array.h"

namespace estampo {

class TABSTemporaryPageManager : public TABSPageManager {
 public:
  // maxMemoryPageCount < 0 takes a tenth of the free memory.
  explicit TABSTemporaryPageManager(bool disableTempFiles, std::int64_t maxMemoryPageCount = -1);
  ~TABSTemporaryPageManager() override;

  std::int32_t GetPageCount() override { return FPageCount; }
  void InternalAddPage(TABSPage& page) override;
  void InternalRemovePage(std::int32_t pageNo) override;
  bool InternalReadPage(TABSPage& page) override;
  void InternalWritePage(TABSPage& page) override;

  std::int64_t MaxMemoryPageCount() const { return FMaxMemoryPageCount; }
  bool HasTempFile() const { return FTempPageFile != nullptr; }

 private:
  bool InMemoryRange(std::int32_t pageNo) const {
    return FDisableTempFiles || pageNo < FMaxMemoryPageCount;
  }
  void CheckInUse(std::int32_t pageNo, int code) const;
  void MarkInUse(std::int32_t pageNo);
  TABSFileStream& TempFile();

  TABSMemoryBitsArray FAllocatedPageMap;
  std::int64_t FAllocatedPageCount = 0;
  std::unique_ptr<TABSFileStream> FTempPageFile;
  std::int64_t FMaxMemoryPageCount;
  TABSMemoryPageManager FMemoryPageManager;
  bool FDisableTempFiles;
  std::int32_t FPageCount = 0;
};

}  // namespace estampo
