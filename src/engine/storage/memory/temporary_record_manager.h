// TABSTemporaryRecordManager: the append-only records of a temporary table. Records are numbered
// from 0 in insertion order; the ID keeps the low 48 bits of that index (the low 32 bits in the
// page-number field, bits 32 to 47 in the item number). Records below FMaxCachedRecordCount (a
// tenth of the free memory at creation, in records; all of them when temporary files are
// disabled) live in a contiguous cache grown by at least FAllocRecordsBy records; later ones go
// through a write buffer of FRecordsPerPage records to a delete-on-close temporary file, record i
// at (i - FMaxCachedRecordCount) x record size. Updates and deletes are refused.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/memory/base_record_manager.h"
#include "engine/storage/stream/file_stream.h"

namespace estampo {

inline constexpr int kTemporaryRecordsPerPage = 10;
inline constexpr int kTemporaryAllocRecordsBy = 1000;

class TABSTemporaryRecordManager : public TABSBaseRecordManager {
 public:
  // maxCachedRecordCount < 0 takes a tenth of the free memory.
  TABSTemporaryRecordManager(int recordBufferSize, bool disableTempFiles,
                             std::int64_t maxCachedRecordCount = -1,
                             int recordsPerPage = kTemporaryRecordsPerPage,
                             int allocRecordsBy = kTemporaryAllocRecordsBy);
  ~TABSTemporaryRecordManager() override;

  void Empty(int sessionID) override;
  bool AddRecord(int sessionID, const std::uint8_t* recordBuffer,
                 TABSPageItemID& recordID) override;
  bool UpdateRecord(int, const std::uint8_t*, const TABSPageItemID&) override { return false; }
  bool DeleteRecord(int, const TABSPageItemID&) override { return false; }
  // A record that cannot be read raises "Error retrieving record" (10127).
  void GetRecordBuffer(int sessionID, TABSNavigationInfo& info) override;
  int CompareRecordID(const TABSPageItemID& id1, const TABSPageItemID& id2) const override;
  std::int64_t GetApproximateRecNo(int sessionID, const TABSPageItemID& recordID) override;
  bool InternalSetRecNo(std::int64_t recNo, TABSPageItemID& recordID) override;
  std::int64_t InternalGetRecNo(const TABSPageItemID& recordID) override;
  bool ReadRecord(const TABSPageItemID& recordID, std::uint8_t* buffer) override;

  static std::int64_t IndexOf(const TABSPageItemID& id) {
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(id.PageNo)) |
           (static_cast<std::int64_t>(id.ItemNo) << 32);
  }
  static TABSPageItemID IDOf(std::int64_t index) {
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(index)),
            static_cast<std::uint16_t>(index >> 32)};
  }

  std::int64_t MaxCachedRecordCount() const { return FMaxCachedRecordCount; }
  bool HasTempFile() const { return FTempPageFile != nullptr; }

 private:
  bool InCache(std::int64_t index) const {
    return FDisableTempFiles || index < FMaxCachedRecordCount;
  }
  // Reads record `index` into buffer; raises the stream messages (10129, 10130).
  void ReadIndex(std::int64_t index, std::uint8_t* buffer);
  void FlushTempPage();

  int FRecordsPerPage;
  std::int64_t FPageSize;
  std::int64_t FCachedRecordCount = 0;
  std::uint8_t* FCache = nullptr;
  std::int64_t FAllocatedRecordCount = 0;
  std::uint8_t* FTempPage = nullptr;
  int FTempPageRecordCount = 0;
  std::unique_ptr<TABSFileStream> FTempPageFile;
  std::int64_t FMaxCachedRecordCount;
  int FAllocRecordsBy;
  bool FDisableTempFiles;
};

}  // namespace estampo
