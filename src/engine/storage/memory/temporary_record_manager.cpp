/*
 * Stores fixed-size appended records, first in a growable memory cache and, once the cache limit
 * is reached, through a one-page write buffer into a temporary file. AddRecord decides where each
 * record goes and flushes the buffer when it fills. ReadIndex serves GetRecordBuffer and
 * ReadRecord from the cache or, after flushing any buffered records, from the file. All these
 * paths share the record counters, the cache and the file, and Empty resets them together. Only
 * IDOf and IndexOf make and read IDs, so ID order is insertion order.
 */
#include "engine/storage/memory/temporary_record_manager.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/base/abs_exception.h"
#include "engine/storage/stream/memory_manager.h"

namespace estampo {

// A negative limit sizes the cache from free memory: with 400,000,000 free bytes and 100-byte
// records it is 400,000,000 / 10 / 100 = 400,000 records. FPageSize is computed in 64 bits, so a
// large page cannot overflow int.
TABSTemporaryRecordManager::TABSTemporaryRecordManager(int recordBufferSize, bool disableTempFiles,
                                                       std::int64_t maxCachedRecordCount,
                                                       int recordsPerPage, int allocRecordsBy)
    : TABSBaseRecordManager(recordBufferSize),
      FRecordsPerPage(recordsPerPage),
      FPageSize(static_cast<std::int64_t>(recordsPerPage) * recordBufferSize),
      FMaxCachedRecordCount(maxCachedRecordCount >= 0
                                ? maxCachedRecordCount
                                : MemoryManager().GetFreeMemorySize() / 10 / recordBufferSize),
      FAllocRecordsBy(allocRecordsBy),
      FDisableTempFiles(disableTempFiles) {
  assert(recordBufferSize > 0 && recordsPerPage > 0 && allocRecordsBy > 0);
  // The write buffer is allocated once here and kept across Empty; only the destructor releases
  // it.
  FTempPage = MemoryManager().GetMemAs<std::uint8_t>(FPageSize);
}

TABSTemporaryRecordManager::~TABSTemporaryRecordManager() {
  MemoryManager().ReleaseMem(FCache);
  MemoryManager().ReleaseMem(FTempPage);
}

// Keeps the write buffer and FMaxCachedRecordCount, so the next AddRecord starts again in an empty
// cache; FTableState changes here as it does for each added record.
void TABSTemporaryRecordManager::Empty(int /*sessionID*/) {
  FRecordCount = 0;
  FCachedRecordCount = 0;
  FAllocatedRecordCount = 0;
  FTempPageRecordCount = 0;
  MemoryManager().FreeAndNil(FCache);
  FTempPageFile.reset();
  ++FTableState;
}

bool TABSTemporaryRecordManager::AddRecord(int /*sessionID*/, const std::uint8_t* recordBuffer,
                                           TABSPageItemID& recordID) {
  const auto size = static_cast<std::size_t>(FRecordBufferSize);
  try {
    // IDs keep only 48 bits of the index, so from here on IDOf would repeat earlier IDs; the
    // record is refused with false instead.
    if (FRecordCount >= (std::int64_t{1} << 48)) return false;
    bool cached = FCachedRecordCount < FAllocatedRecordCount;
    if (!cached && (FDisableTempFiles || FAllocatedRecordCount < FMaxCachedRecordCount)) {
      // As for memory tables: at least FAllocRecordsBy slots, half again once larger.
      std::int64_t slots = FAllocatedRecordCount +
                           std::max<std::int64_t>(FAllocRecordsBy, FAllocatedRecordCount / 2);
      // The cap applies only when temporary files are enabled; without them the cache grows
      // without bound. With FAllocRecordsBy 1000 and a limit of 4,000 the cache goes 0, 1,000,
      // 2,000, 3,000, then 4,500 cut to 4,000, after which records go to the file.
      if (!FDisableTempFiles) slots = std::min(slots, FMaxCachedRecordCount);
      MemoryManager().Realloc(FCache, slots * FRecordBufferSize, false);
      FAllocatedRecordCount = slots;
      cached = true;
    }
    if (cached) {
      // Cached records are always the first ones, so record FRecordCount sits at that same index
      // in the cache.
      std::memcpy(FCache + FRecordCount * FRecordBufferSize, recordBuffer, size);
      ++FCachedRecordCount;
    } else {
      if (!FTempPageFile) FTempPageFile = TABSFileStream::CreateTemporary();
      // A full buffer is written out before the new record takes slot 0 again, so the buffer never
      // exceeds FRecordsPerPage records.
      if (FTempPageRecordCount == FRecordsPerPage) FlushTempPage();
      std::memcpy(FTempPage + FTempPageRecordCount * FRecordBufferSize, recordBuffer, size);
      ++FTempPageRecordCount;
    }
    recordID = IDOf(FRecordCount);
    ++FRecordCount;
    ++FTableState;
    return true;
  } catch (const EABSException&) {
    return false;
  }
}

// The buffered records are the last FTempPageRecordCount ones. With a cache limit of 1,000, 1,025
// records and 5 buffered, the first is record 1,020, written at file slot 1,025 - 1,000 - 5 = 20.
// The buffer is emptied only after a complete write, so a failed write keeps the records buffered.
void TABSTemporaryRecordManager::FlushTempPage() {
  if (FTempPageRecordCount == 0) return;
  if (FTempPageRecordCount > FRecordsPerPage) {
    throw EABSException(10126, "Invalid record count = %d. Limit is %d",
                        {FTempPageRecordCount, FRecordsPerPage});
  }
  const std::int64_t position =
      (FRecordCount - FMaxCachedRecordCount - FTempPageRecordCount) * FRecordBufferSize;
  const std::int64_t size = FTempPageFile->Size();
  if (position > size) {
    throw EABSException(10128, "Cannot set stream position to %d. Position = %d, Size = %d",
                        {position, FTempPageFile->Position(), size});
  }
  FTempPageFile->SetPosition(position);
  const std::int64_t bytes = static_cast<std::int64_t>(FTempPageRecordCount) * FRecordBufferSize;
  if (FTempPageFile->Write(FTempPage, bytes) != bytes) {
    throw EABSException(10125, "Error writing to stream");
  }
  FTempPageRecordCount = 0;
}

void TABSTemporaryRecordManager::ReadIndex(std::int64_t index, std::uint8_t* buffer) {
  if (InCache(index)) {
    std::memcpy(buffer, FCache + index * FRecordBufferSize,
                static_cast<std::size_t>(FRecordBufferSize));
    return;
  }
  // Records still in the write buffer are not in the file yet, so they are flushed before any file
  // read.
  FlushTempPage();
  const std::int64_t position = (index - FMaxCachedRecordCount) * FRecordBufferSize;
  const std::int64_t size = FTempPageFile->Size();
  if (position > size) {
    throw EABSException(10129, "Cannot set stream position to %d. Position = %d, Size = %d",
                        {position, FTempPageFile->Position(), size});
  }
  FTempPageFile->SetPosition(position);
  const std::int64_t read = FTempPageFile->Read(buffer, FRecordBufferSize);
  if (read != FRecordBufferSize) {
    throw EABSException(10130,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = "
                        "%d, Bytes Read = %d",
                        {position, size, FRecordBufferSize, read});
  }
}

void TABSTemporaryRecordManager::GetRecordBuffer(int /*sessionID*/, TABSNavigationInfo& info) {
  if (FRecordCount == 0) {
    info.GetRecordResult = grrEOF;
    return;
  }
  std::int64_t index = -1;
  const TABSGetRecordMode mode = info.GetRecordMode;
  // From the first or last position only a step into the table succeeds. Next from first gives
  // record 0 and Prior from last gives the final record. Current there is an error; any other step
  // answers EOF for Next and BOF for Prior.
  if (info.FirstPosition || info.LastPosition) {
    if (mode == grmNext && info.FirstPosition) {
      index = 0;
    } else if (mode == grmPrior && info.LastPosition) {
      index = FRecordCount - 1;
    } else {
      info.GetRecordResult = mode == grmCurrent ? grrError : mode == grmNext ? grrEOF : grrBOF;
      return;
    }
  } else {
    const std::int64_t current = IndexOf(info.RecordID);
    if (mode == grmCurrent) {
      if (current >= FRecordCount) {
        info.GetRecordResult = grrError;
        return;
      }
      index = current;
    } else if (mode == grmNext) {
      if (current >= FRecordCount - 1) {
        info.GetRecordResult = grrEOF;
        return;
      }
      index = current + 1;
    } else {
      if (current == 0) {
        info.GetRecordResult = grrBOF;
        return;
      }
      // An ID past the end steps back to the last record: with 5 records and index 7, Prior reads
      // index 4.
      index = std::min(current, FRecordCount) - 1;
    }
  }
  if (info.RecordBuffer == nullptr) throw EABSException(10127, "Error retrieving record");
  try {
    ReadIndex(index, info.RecordBuffer);
  } catch (const EABSException&) {
    throw EABSException(10127, "Error retrieving record");
  }
  // The navigation state changes only after a successful read, so a failed call leaves the
  // position as it was.
  info.RecordID = IDOf(index);
  info.FirstPosition = info.LastPosition = false;
  info.GetRecordResult = grrOK;
}

int TABSTemporaryRecordManager::CompareRecordID(const TABSPageItemID& id1,
                                                const TABSPageItemID& id2) const {
  const std::uint64_t a = static_cast<std::uint64_t>(IndexOf(id1));
  const std::uint64_t b = static_cast<std::uint64_t>(IndexOf(id2));
  return a < b ? -1 : (a > b ? 1 : 0);
}

std::int64_t TABSTemporaryRecordManager::GetApproximateRecNo(int /*sessionID*/,
                                                             const TABSPageItemID& recordID) {
  const std::int64_t index = IndexOf(recordID);
  return index < FRecordCount ? index + 1 : -1;
}

bool TABSTemporaryRecordManager::InternalSetRecNo(std::int64_t recNo, TABSPageItemID& recordID) {
  if (FRecordCount == 0 || recNo > FRecordCount) return false;
  // Record numbers below 2, zero and negatives included, land on the first record; recNo 3 gives
  // index 2.
  recordID = IDOf(recNo < 2 ? 0 : recNo - 1);
  return true;
}

std::int64_t TABSTemporaryRecordManager::InternalGetRecNo(const TABSPageItemID& recordID) {
  return IndexOf(recordID) + 1;
}

bool TABSTemporaryRecordManager::ReadRecord(const TABSPageItemID& recordID, std::uint8_t* buffer) {
  const std::int64_t index = IndexOf(recordID);
  if (index >= FRecordCount) return false;
  ReadIndex(index, buffer);
  return true;
}

}  // namespace estampo
