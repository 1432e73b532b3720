// TABSBaseRecordManager: where the records of a memory or temporary table live. Records are kept
// whole in the memory layout of the cursor's record buffer. The slots are those every store
// answers: empty, add, update, delete, navigate (TABSNavigationInfo), compare IDs, and the
// record-number mappings; record-level failures answer false instead of raising.
#pragma once

#include <cstdint>

#include "engine/storage/blob/blob_reference.h"
#include "engine/storage/record/disk_record_manager.h"

namespace estampo {

struct TABSNavigationInfo {
  TABSGetRecordMode GetRecordMode = grmCurrent;
  TABSPageItemID RecordID{0, 0};
  // Receives the record found (FRecordBufferSize bytes).
  std::uint8_t* RecordBuffer = nullptr;
  // Before the first / after the last record; cleared when a record is found.
  bool FirstPosition = false;
  bool LastPosition = false;
  TABSGetRecordResult GetRecordResult = grrError;
};

class TABSBaseRecordManager {
 public:
  explicit TABSBaseRecordManager(int recordBufferSize) : FRecordBufferSize(recordBufferSize) {}
  virtual ~TABSBaseRecordManager() = default;
  TABSBaseRecordManager(const TABSBaseRecordManager&) = delete;
  TABSBaseRecordManager& operator=(const TABSBaseRecordManager&) = delete;

  virtual void Empty(int sessionID) = 0;
  virtual bool AddRecord(int sessionID, const std::uint8_t* recordBuffer,
                         TABSPageItemID& recordID) = 0;
  virtual bool UpdateRecord(int sessionID, const std::uint8_t* recordBuffer,
                            const TABSPageItemID& recordID) = 0;
  virtual bool DeleteRecord(int sessionID, const TABSPageItemID& recordID) = 0;
  virtual void GetRecordBuffer(int sessionID, TABSNavigationInfo& info) = 0;
  // -1 / 0 / 1 as the sign of ID1 - ID2.
  virtual int CompareRecordID(const TABSPageItemID& id1, const TABSPageItemID& id2) const = 0;
  // A scan-cost estimate only.
  virtual std::int64_t GetApproximateRecNo(int sessionID, const TABSPageItemID& recordID) = 0;

  // The record of 1-based number recNo (1 <= recNo <= record count); false otherwise.
  virtual bool InternalSetRecNo(std::int64_t recNo, TABSPageItemID& recordID) = 0;
  // The 1-based number of a record, -1 when the ID names no slot.
  virtual std::int64_t InternalGetRecNo(const TABSPageItemID& recordID) = 0;
  // Copies a live record into `buffer`; false when the ID names none.
  virtual bool ReadRecord(const TABSPageItemID& recordID, std::uint8_t* buffer) = 0;

  std::int64_t RecordCount() const { return FRecordCount; }
  std::int32_t TableState() const { return FTableState; }
  int RecordBufferSize() const { return FRecordBufferSize; }

 protected:
  std::int64_t FRecordCount = 0;
  std::int32_t FTableState = 0;
  int FRecordBufferSize;
};

}  // namespace estampo
