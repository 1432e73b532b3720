// TABSInternalDBDirectAccessFile: an internal file read and written straight on disk, region by
// region, bypassing the page cache and encryption; its bytes double as byte-lock targets shared
// between processes. It is created whole (zero-filled) under the system session, and opening it
// walks the chain reading each page header from its second byte (the first may be locked).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/page/disk_page_manager.h"

namespace estampo {

class TABSInternalDBDirectAccessFile {
 public:
  TABSInternalDBDirectAccessFile(TABSDiskPageManager& pageManager, std::uint16_t pageTypeID);

  void CreateFile(std::int32_t size);
  void OpenFile(std::int32_t startPageNo);
  void DeleteFile(std::int32_t startPageNo);
  std::int32_t GetSize() const { return FFileSize; }
  std::int32_t StartPageNo() const { return FStartPageNo; }
  const std::vector<std::int32_t>& FilePages() const { return FFilePages; }

  void ReadBuffer(void* buffer, std::int32_t count, std::int32_t position);
  void WriteBuffer(const void* buffer, std::int32_t count, std::int32_t position);

  bool LockFile();
  bool UnlockFile();
  // Whether any handle holds the file lock (byte 0 of the first page).
  bool IsFileLocked();
  bool LockByte(std::int32_t byteNo);
  bool UnlockByte(std::int32_t byteNo);
  bool IsByteLocked(std::int32_t byteNo);
  bool IsRegionLocked(std::int32_t byteNo, std::int32_t byteCount);
  // A range of file bytes, one lock per page part of it; unlock the same range as was locked.
  bool LockRegion(std::int32_t byteNo, std::int32_t byteCount);
  bool UnlockRegion(std::int32_t byteNo, std::int32_t byteCount);

 private:
  void RequireOpened(const char* operation) const;
  void CheckRange(std::int32_t position, std::int32_t count) const;
  // The chain page and page offset (header included) of a file byte.
  std::pair<std::int32_t, int> Locate(std::int64_t position) const;
  // Calls visit(pageNo, pageOffset, bufferOffset, length) for each page part of a range.
  template <class Visit>
  void ForEachRegion(std::int64_t position, std::int64_t count, Visit&& visit) const;

  TABSDiskPageManager& FPageManager;
  std::uint16_t FPageTypeID;
  std::int32_t FStartPageNo = -1;
  std::int32_t FFileSize = 0;
  std::vector<std::int32_t> FFilePages;
};

}  // namespace estampo
