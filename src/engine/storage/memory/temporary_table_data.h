// TABSTemporaryTableData: a table of the "TEMP" store, above all a query's materialized result.
// It is append-only (updates and deletes answer false). Records live in a
// TABSTemporaryRecordManager and index pages in a TABSTemporaryPageManager, both in memory up to
// a tenth of the free memory at creation and in delete-on-close temporary files beyond, unless
// the creating cursor disabled temporary files. Blob values are appended to FBLOBFile (a
// TABSTemporaryStream, or a TABSMemoryStream with 1 MiB reserved when temporary files are
// disabled): a 20-byte descriptor — NumBlocks (i32), UncompressedSize (i64), CompressedSize
// (i64) — then the stored bytes; the first 8 bytes of the field's slot hold the descriptor's
// position. Values are never overwritten.
#pragma once

#include <memory>

#include "engine/storage/memory/store_table_data.h"
#include "engine/storage/memory/temporary_record_manager.h"

namespace estampo {

inline constexpr std::size_t kPartialTemporaryBLOBDescriptorSize = 20;
inline constexpr std::int64_t kTemporaryBLOBFileReserve = 1048576;

class TABSTemporaryTableData : public TABSStoreTableData {
 public:
  TABSTemporaryTableData(TABSStoreDatabaseData& database, std::string tableName,
                         std::int64_t maxCachedRecordCount = -1,
                         std::int64_t maxMemoryPageCount = -1)
      : TABSStoreTableData(database, std::move(tableName)),
        FMaxCachedRecordCount(maxCachedRecordCount),
        FMaxMemoryPageCount(maxMemoryPageCount) {}

  bool UpdateRecord(TABSTableCursor&) override { return false; }
  bool DeleteRecord(TABSTableCursor&) override { return false; }

  TABSTemporaryRecordManager& Records() {
    return static_cast<TABSTemporaryRecordManager&>(*FRecordManager);
  }
  TABSStream* BLOBFile() { return FBLOBFile.get(); }

 protected:
  const TABSStoreCodes& Codes() const override;
  std::unique_ptr<TABSPageManager> NewPageManager() override;
  std::unique_ptr<TABSBaseRecordManager> NewRecordManager() override;
  void AfterCreate() override { NewBLOBFile(); }
  void StoreBlob(std::uint8_t* slot, TABSPendingBlob& pending) override;
  std::unique_ptr<TABSStream> ReadStoredBlob(const std::uint8_t* slot,
                                             TABSBLOBDescriptor& descriptor) override;
  void EmptyBlobs() override { NewBLOBFile(); }

 private:
  void NewBLOBFile();

  std::unique_ptr<TABSStream> FBLOBFile;
  std::int64_t FMaxCachedRecordCount;
  std::int64_t FMaxMemoryPageCount;
};

}  // namespace estampo
