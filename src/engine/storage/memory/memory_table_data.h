// TABSMemoryTableData: a table of the "MEMORY" store, shared by every session and cursor of the
// process until it is deleted or the process ends. Records live in a TABSMemoryRecordManager
// (slots grown 1000 at a time), index pages in the table's TABSMemoryPageManager, and each blob
// value in a memory-manager block of its own referred to by the first 8 bytes of the field's
// slot: NumBlocks (i32), UncompressedSize (i64), then the stored bytes of the compressed blob
// stream. A null value holds no block. Temporary files are never used.
#pragma once

#include "engine/storage/memory/memory_record_manager.h"
#include "engine/storage/memory/store_table_data.h"

namespace estampo {

inline constexpr std::size_t kMemoryBlobHeaderSize = 12;

class TABSMemoryTableData : public TABSStoreTableData {
 public:
  TABSMemoryTableData(TABSStoreDatabaseData& database, std::string tableName)
      : TABSStoreTableData(database, std::move(tableName)) {}
  ~TABSMemoryTableData() override;

  // In place; the stored blob values of fields given a new value are freed.
  bool UpdateRecord(TABSTableCursor& cursor) override;
  // Frees the record's blob values and moves the cursor to the next record, else the previous
  // one, else before the first.
  bool DeleteRecord(TABSTableCursor& cursor) override;

  TABSMemoryRecordManager& Records() {
    return static_cast<TABSMemoryRecordManager&>(*FRecordManager);
  }

 protected:
  const TABSStoreCodes& Codes() const override;
  std::unique_ptr<TABSPageManager> NewPageManager() override;
  std::unique_ptr<TABSBaseRecordManager> NewRecordManager() override;
  void StoreBlob(std::uint8_t* slot, TABSPendingBlob& pending) override;
  std::unique_ptr<TABSStream> ReadStoredBlob(const std::uint8_t* slot,
                                             TABSBLOBDescriptor& descriptor) override;
  void CopyStoredBlob(std::uint8_t* slot) override;
  void FreeStoredBlob(std::uint8_t* slot) override;
  void EmptyBlobs() override;
};

}  // namespace estampo
