/*
 * Stores a memory table's records as fixed-size slots in one growable array, with a parallel bit
 * array marking deleted slots, and keeps the live-record count, the first and last live slots and
 * a change counter (FTableState) in step. Adding appends after the last live slot, deleting only
 * sets a flag and narrows the first/last bounds, and navigation skips flagged slots between those
 * bounds. Record numbers map to slots directly until the first delete; afterwards they are found
 * by counting zero bits, eight bytes at a time with popcount and then byte by byte with
 * FBitsTable.
 */
#include "engine/storage/memory/memory_record_manager.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "engine/base/abs_exception.h"
#include "engine/storage/stream/memory_manager.h"

namespace estampo {
namespace {

std::array<std::uint8_t, 256> MakeBitsTable() {
  std::array<std::uint8_t, 256> table{};
  // A flag byte's zero bits are its live slots; e.g. 0x05 has two set bits, so entry 5 is 6.
  for (unsigned b = 0; b < 256; ++b) table[b] = static_cast<std::uint8_t>(8 - std::popcount(b));
  return table;
}

}  // namespace

const std::array<std::uint8_t, 256> TABSMemoryRecordManager::FBitsTable = MakeBitsTable();

TABSMemoryRecordManager::TABSMemoryRecordManager(int recordBufferSize, int allocRecordsBy)
    : TABSBaseRecordManager(recordBufferSize), FAllocRecordsBy(allocRecordsBy) {
  assert(recordBufferSize > 0 && allocRecordsBy > 0);
}

TABSMemoryRecordManager::~TABSMemoryRecordManager() {
  // Both buffers come from the memory manager and are handed back to it.
  MemoryManager().ReleaseMem(FRecordBuffer);
  MemoryManager().ReleaseMem(FDeleteFlagBuffer);
}

void TABSMemoryRecordManager::Empty(int /*sessionID*/) {
  MemoryManager().FreeAndNil(FRecordBuffer);
  MemoryManager().FreeAndNil(FDeleteFlagBuffer);
  FAllocatedRecordCount = 0;
  FRecordCount = 0;
  FFirstRecordID = FLastRecordID = 0;
  FNoRecordsDeleted = true;
  // Every change bumps FTableState, emptying included, so a value read earlier no longer matches.
  ++FTableState;
}

std::int64_t TABSMemoryRecordManager::LiveInWord(std::int64_t byte) const {
  std::uint64_t flags = 0;
  std::memcpy(&flags, FDeleteFlagBuffer + byte, sizeof flags);
  // Set bits are deleted slots, so 64 minus the popcount is the number of live slots among the 64
  // slots these bytes cover.
  return 64 - std::popcount(flags);
}

void TABSMemoryRecordManager::SetDeleted(std::int64_t slot, bool deleted) {
  const auto mask = static_cast<std::uint8_t>(1u << (slot % 8));
  if (deleted) {
    FDeleteFlagBuffer[slot / 8] |= mask;
  } else {
    FDeleteFlagBuffer[slot / 8] &= static_cast<std::uint8_t>(~mask);
  }
}

void TABSMemoryRecordManager::Grow() {
  // At least FAllocRecordsBy slots, and half again of what the array holds: growing by a fixed
  // step would copy the whole array every step, quadratic in the record count.
  const std::int64_t slots =
      FAllocatedRecordCount + std::max<std::int64_t>(FAllocRecordsBy, FAllocatedRecordCount / 2);
  // Example with a step of 1000: capacities go 0, 1000, 2000, 3000, 4500; the flag buffer follows
  // at one bit per slot, rounded up (4500 slots take 563 bytes).
  MemoryManager().Realloc(FRecordBuffer, slots * FRecordBufferSize, false);
  MemoryManager().Realloc(FDeleteFlagBuffer, (slots + 7) / 8, true);
  FAllocatedRecordCount = slots;
}

bool TABSMemoryRecordManager::AddRecord(int /*sessionID*/, const std::uint8_t* recordBuffer,
                                        TABSPageItemID& recordID) {
  try {
    // Always one past the last live slot, so deleted slots at the end are reused, while deleted
    // slots below it stay unused.
    const std::int64_t slot = FRecordCount > 0 ? FLastRecordID + 1 : 0;
    // IDs carry the slot in an int32 page number, so a slot beyond that range cannot be named.
    if (slot > INT32_MAX) return false;
    if (slot >= FAllocatedRecordCount) Grow();
    std::memcpy(Slot(slot), recordBuffer, static_cast<std::size_t>(FRecordBufferSize));
    // A reused slot past the last live one may still carry its deleted bit from an earlier delete.
    SetDeleted(slot, false);
    FFirstRecordID = FRecordCount > 0 ? std::min(FFirstRecordID, slot) : slot;
    FLastRecordID = FRecordCount > 0 ? std::max(FLastRecordID, slot) : slot;
    ++FRecordCount;
    ++FTableState;
    recordID = IDOf(slot);
    return true;
  } catch (const EABSException&) {
    return false;
  }
}

bool TABSMemoryRecordManager::UpdateRecord(int /*sessionID*/, const std::uint8_t* recordBuffer,
                                           const TABSPageItemID& recordID) {
  const std::int64_t slot = SlotOf(recordID);
  if (!IsLive(slot)) return false;
  std::memcpy(Slot(slot), recordBuffer, static_cast<std::size_t>(FRecordBufferSize));
  ++FTableState;
  return true;
}

bool TABSMemoryRecordManager::DeleteRecord(int /*sessionID*/, const TABSPageItemID& recordID) {
  const std::int64_t slot = SlotOf(recordID);
  if (!IsLive(slot)) return false;
  SetDeleted(slot, true);
  --FRecordCount;
  if (FRecordCount == 0) {
    FFirstRecordID = FLastRecordID = 0;
  } else if (slot == FFirstRecordID) {
    while (IsDeleted(FFirstRecordID)) ++FFirstRecordID;
  } else if (slot == FLastRecordID) {
    while (IsDeleted(FLastRecordID)) --FLastRecordID;
  }
  // From here on record numbers can no longer equal slot + 1.
  FNoRecordsDeleted = false;
  ++FTableState;
  return true;
}

void TABSMemoryRecordManager::CopyOut(std::int64_t slot, TABSNavigationInfo& info) {
  if (info.RecordBuffer == nullptr || FRecordBuffer == nullptr) {
    throw EABSException(10019, "Error retrieving record");
  }
  std::memcpy(info.RecordBuffer, Slot(slot), static_cast<std::size_t>(FRecordBufferSize));
  info.RecordID = IDOf(slot);
  // A found record takes the cursor off the before-first/after-last positions, so the next call
  // moves from it.
  info.FirstPosition = info.LastPosition = false;
  info.GetRecordResult = grrOK;
}

void TABSMemoryRecordManager::GetRecordBuffer(int /*sessionID*/, TABSNavigationInfo& info) {
  if (FRecordCount == 0) {
    info.GetRecordResult = grrEOF;
    return;
  }
  const TABSGetRecordMode mode = info.GetRecordMode;
  // At a boundary position the current record is undefined; next from before-first gives the first
  // record, prior from after-last gives the last, and the other two cases give EOF or BOF.
  if (info.FirstPosition || info.LastPosition) {
    if (mode == grmCurrent) {
      info.GetRecordResult = grrError;
    } else if (mode == grmNext) {
      if (info.FirstPosition) {
        CopyOut(FFirstRecordID, info);
      } else {
        info.GetRecordResult = grrEOF;
      }
    } else if (info.LastPosition) {
      CopyOut(FLastRecordID, info);
    } else {
      info.GetRecordResult = grrBOF;
    }
    return;
  }
  // The stored ID need not be live: next and prior start from its slot and skip deleted slots, so
  // moving from a removed record still works.
  const std::int64_t slot = SlotOf(info.RecordID);
  switch (mode) {
    case grmCurrent:
      if (!IsLive(slot)) {
        info.GetRecordResult = grrError;
        return;
      }
      CopyOut(slot, info);
      return;
    case grmNext: {
      if (slot >= FAllocatedRecordCount - 1) {
        info.GetRecordResult = grrEOF;
        return;
      }
      // Starting at no less than the first live slot lets an ID below it land on the first record.
      std::int64_t next = std::max(slot + 1, FFirstRecordID);
      while (next <= FLastRecordID && IsDeleted(next)) ++next;
      if (next > FLastRecordID) {
        info.GetRecordResult = grrEOF;
        return;
      }
      CopyOut(next, info);
      return;
    }
    case grmPrior: {
      if (slot <= 0) {
        info.GetRecordResult = grrBOF;
        return;
      }
      std::int64_t prior = std::min(slot - 1, FLastRecordID);
      while (prior >= FFirstRecordID && IsDeleted(prior)) --prior;
      if (prior < FFirstRecordID) {
        info.GetRecordResult = grrBOF;
        return;
      }
      CopyOut(prior, info);
      return;
    }
  }
}

int TABSMemoryRecordManager::CompareRecordID(const TABSPageItemID& id1,
                                             const TABSPageItemID& id2) const {
  const std::int64_t a = SlotOf(id1);
  const std::int64_t b = SlotOf(id2);
  // Only the slot (page number) is compared; the item number plays no part.
  return a < b ? -1 : (a > b ? 1 : 0);
}

std::int64_t TABSMemoryRecordManager::GetApproximateRecNo(int /*sessionID*/,
                                                          const TABSPageItemID& recordID) {
  // The exact number is cheap enough here and never exceeds the record count.
  const std::int64_t slot = SlotOf(recordID);
  // IDs outside the live range get -1 instead of a count.
  if (FRecordCount == 0 || slot < FFirstRecordID || slot > FLastRecordID) return -1;
  return InternalGetRecNo(recordID);
}

bool TABSMemoryRecordManager::InternalSetRecNo(std::int64_t recNo, TABSPageItemID& recordID) {
  if (recNo < 1 || recNo > FRecordCount) return false;
  // With no deletes, slot i holds record i + 1.
  if (FNoRecordsDeleted) {
    recordID = IDOf(recNo - 1);
    return true;
  }
  // The live record with exactly t live records before it.
  const std::int64_t t = recNo - 1;
  std::int64_t before = 0;
  const std::int64_t bytes = (FAllocatedRecordCount + 7) / 8;
  // Whole words of flags first, while the record lies past them; then byte by byte.
  std::int64_t b = 0;
  // A word is skipped only when the target lies past all its live slots; otherwise the byte loop
  // resumes at this same word.
  for (; b + 8 <= bytes; b += 8) {
    const std::int64_t live = LiveInWord(b);
    if (before + live > t) break;
    before += live;
  }
  for (; b < bytes; ++b) {
    const std::uint8_t flags = FDeleteFlagBuffer[b];
    if (before + FBitsTable[flags] <= t) {
      before += FBitsTable[flags];
      continue;
    }
    // Example: byte 0x05 (slots 0 and 2 deleted) and recNo 3 (t 2): live slots 1, 3, 4 are counted
    // and slot 4 is returned.
    for (int bit = 0; bit < 8; ++bit) {
      if ((flags >> bit) & 1) continue;
      if (before == t) {
        recordID = IDOf(b * 8 + bit);
        return true;
      }
      ++before;
    }
  }
  return false;
}

std::int64_t TABSMemoryRecordManager::InternalGetRecNo(const TABSPageItemID& recordID) {
  const std::int64_t slot = SlotOf(recordID);
  // Only the allocated range is checked, not whether the slot is live.
  if (slot < 0 || slot >= FAllocatedRecordCount) return -1;
  if (FNoRecordsDeleted) return slot + 1;
  std::int64_t live = 0;
  std::int64_t b = 0;
  for (; b + 8 <= slot / 8; b += 8) live += LiveInWord(b);
  for (; b < slot / 8; ++b) live += FBitsTable[FDeleteFlagBuffer[b]];
  // Counts within the slot's own byte up to and including the slot; with byte 0x05, slot 4 gives
  // 3.
  for (std::int64_t s = slot / 8 * 8; s <= slot; ++s) live += IsDeleted(s) ? 0 : 1;
  return live;
}

bool TABSMemoryRecordManager::ReadRecord(const TABSPageItemID& recordID, std::uint8_t* buffer) {
  const std::int64_t slot = SlotOf(recordID);
  if (!IsLive(slot)) return false;
  std::memcpy(buffer, Slot(slot), static_cast<std::size_t>(FRecordBufferSize));
  return true;
}

std::uint8_t* TABSMemoryRecordManager::LiveRecord(const TABSPageItemID& recordID) {
  const std::int64_t slot = SlotOf(recordID);
  // The pointer is into the slot array itself, so writes through it change the stored record.
  return IsLive(slot) ? Slot(slot) : nullptr;
}

}  // namespace estampo
