// TABSMemoryRecordManager: the records of a memory table in one contiguous array of slots
// (grown by at least FAllocRecordsBy slots, and by half again once it is larger) with one delete
// bit per slot (bit i mod 8 of byte i div 8, 1 = deleted). A record's ID is its slot number
// (page-number field; item 0).
//
// A new record goes to the slot after the last live one (slot 0 in an empty table): deleted
// slots in the middle stay unused until the table is emptied, deleted slots at the end are taken
// again. Record numbers are direct while no record was ever deleted; after that a 256-entry
// table of live-record counts per flag byte turns numbers into slots and back.
#pragma once

#include <array>
#include <cstdint>

#include "engine/storage/memory/base_record_manager.h"

namespace estampo {

inline constexpr int kMemoryAllocRecordsBy = 1000;

class TABSMemoryRecordManager : public TABSBaseRecordManager {
 public:
  explicit TABSMemoryRecordManager(int recordBufferSize,
                                   int allocRecordsBy = kMemoryAllocRecordsBy);
  ~TABSMemoryRecordManager() override;

  void Empty(int sessionID) override;
  bool AddRecord(int sessionID, const std::uint8_t* recordBuffer,
                 TABSPageItemID& recordID) override;
  bool UpdateRecord(int sessionID, const std::uint8_t* recordBuffer,
                    const TABSPageItemID& recordID) override;
  bool DeleteRecord(int sessionID, const TABSPageItemID& recordID) override;
  // Raises "Error retrieving record" (10019) when the slot cannot be copied out.
  void GetRecordBuffer(int sessionID, TABSNavigationInfo& info) override;
  int CompareRecordID(const TABSPageItemID& id1, const TABSPageItemID& id2) const override;
  std::int64_t GetApproximateRecNo(int sessionID, const TABSPageItemID& recordID) override;
  bool InternalSetRecNo(std::int64_t recNo, TABSPageItemID& recordID) override;
  std::int64_t InternalGetRecNo(const TABSPageItemID& recordID) override;
  bool ReadRecord(const TABSPageItemID& recordID, std::uint8_t* buffer) override;

  std::int64_t FirstRecordID() const { return FFirstRecordID; }
  std::int64_t LastRecordID() const { return FLastRecordID; }
  std::int64_t AllocatedRecordCount() const { return FAllocatedRecordCount; }
  // The stored record of a live slot, worked on in place (blob references); null otherwise.
  std::uint8_t* LiveRecord(const TABSPageItemID& recordID);

 private:
  static std::int64_t SlotOf(const TABSPageItemID& id) { return id.PageNo; }
  static TABSPageItemID IDOf(std::int64_t slot) { return {static_cast<std::int32_t>(slot), 0}; }
  bool IsDeleted(std::int64_t slot) const {
    return (FDeleteFlagBuffer[slot / 8] >> (slot % 8)) & 1;
  }
  void SetDeleted(std::int64_t slot, bool deleted);
  // The live records the 8 flag bytes from `byte` on stand for (the bits table, a word at once).
  std::int64_t LiveInWord(std::int64_t byte) const;
  bool IsLive(std::int64_t slot) const {
    return FRecordCount > 0 && slot >= FFirstRecordID && slot <= FLastRecordID && !IsDeleted(slot);
  }
  std::uint8_t* Slot(std::int64_t slot) const {
    return FRecordBuffer + slot * static_cast<std::int64_t>(FRecordBufferSize);
  }
  void Grow();
  void CopyOut(std::int64_t slot, TABSNavigationInfo& info);

  std::uint8_t* FRecordBuffer = nullptr;
  std::uint8_t* FDeleteFlagBuffer = nullptr;
  std::int64_t FAllocatedRecordCount = 0;
  int FAllocRecordsBy;
  std::int64_t FFirstRecordID = 0;
  std::int64_t FLastRecordID = 0;
  bool FNoRecordsDeleted = true;
  // Entry b: the live records a flag byte of value b stands for (its zero bits).
  static const std::array<std::uint8_t, 256> FBitsTable;
};

}  // namespace estampo
