/*
 * Implements a MEMORY table: error codes, a memory page manager, a record manager sized to the
 * format's memory buffer, and blob values kept as separate memory-manager blocks whose pointer
 * sits in the field's bytes of the record. Update and delete work on the record in place under
 * FCSect, in order: copy the old record, maintain the indexes, change the record manager, then
 * free the blob blocks no longer referred to. They finish by reporting memory damage recorded
 * along the way.
 */
#include "engine/storage/memory/memory_table_data.h"

#include <cstring>
#include <optional>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/page/memory_page_manager.h"
#include "engine/storage/stream/memory_manager.h"
#include "engine/storage/stream/memory_stream.h"

namespace estampo {
namespace {

std::uint8_t* BlockOf(const std::uint8_t* slot) {
  std::uint8_t* block = nullptr;
  // The pointer is copied bytewise because a field's bytes inside a record buffer need not be
  // aligned for a pointer.
  std::memcpy(&block, slot, sizeof block);
  return block;
}

void SetBlockOf(std::uint8_t* slot, const std::uint8_t* block) {
  std::memcpy(slot, &block, sizeof block);
}

}  // namespace

TABSMemoryTableData::~TABSMemoryTableData() {
  // A table whose record manager was never created has no blob blocks to free.
  if (!FRecordManager) return;
  // Damage found here is reported by the engine's next operation boundary.
  try {
    // A destructor cannot let an exception escape, so failures while freeing blobs are dropped
    // here.
    EmptyBlobs();
  } catch (...) {
  }
}

const TABSStoreTableData::TABSStoreCodes& TABSMemoryTableData::Codes() const {
  static const TABSStoreCodes codes{10025, 30040, 10011, 10010, 10018, 10019};
  return codes;
}

std::unique_ptr<TABSPageManager> TABSMemoryTableData::NewPageManager() {
  // Set as the page manager is created, so the table never falls back to temporary files.
  FDisableTempFiles = true;
  return std::make_unique<TABSMemoryPageManager>();
}

std::unique_ptr<TABSBaseRecordManager> TABSMemoryTableData::NewRecordManager() {
  return std::make_unique<TABSMemoryRecordManager>(format_.MemoryBufferSize());
}

void TABSMemoryTableData::StoreBlob(std::uint8_t* slot, TABSPendingBlob& pending) {
  TABSStream& stored = *pending.Stored;
  const std::int64_t size = stored.Size();
  // Block layout: NumBlocks at offset 0, UncompressedSize at 4, payload at 12; e.g. a 300-byte
  // stored stream gives a 312-byte block.
  auto* block = MemoryManager().GetMemAs<std::uint8_t>(
      static_cast<std::int64_t>(kMemoryBlobHeaderSize) + size);
  StoreLE<std::int32_t>(block, static_cast<std::int32_t>(pending.Descriptor.NumBlocks));
  StoreLE<std::int64_t>(block + 4, pending.Descriptor.UncompressedSize);
  stored.SetPosition(0);
  const std::int64_t read = stored.Read(block + kMemoryBlobHeaderSize, size);
  // A short read frees the new block before raising, and the slot still holds whatever it held
  // before.
  if (read != size) {
    MemoryManager().FreeAndNil(block);
    throw EABSException(10117,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = "
                        "%d, Bytes Read = %d",
                        {std::int64_t{0}, size, size, read});
  }
  SetBlockOf(slot, block);
}

std::unique_ptr<TABSStream> TABSMemoryTableData::ReadStoredBlob(const std::uint8_t* slot,
                                                                TABSBLOBDescriptor& descriptor) {
  const std::uint8_t* block = BlockOf(slot);
  if (block == nullptr) throw EABSException(10112, "Nil pointer occured");
  descriptor.NumBlocks = LoadLE<std::int32_t>(block);
  descriptor.UncompressedSize = LoadLE<std::int64_t>(block + 4);
  // The payload length is the memory manager's size for the block less the 12 header bytes.
  const std::int64_t size =
      MemoryManager().GetMemoryBufferSize(block) - static_cast<std::int64_t>(kMemoryBlobHeaderSize);
  // The caller gets its own copy of the payload, positioned at 0, and cannot alter the stored
  // block through it.
  auto stream = std::make_unique<TABSMemoryStream>(nullptr, size);
  stream->Write(block + kMemoryBlobHeaderSize, size);
  stream->SetPosition(0);
  return stream;
}

void TABSMemoryTableData::CopyStoredBlob(std::uint8_t* slot) {
  const std::uint8_t* block = BlockOf(slot);
  if (block == nullptr) throw EABSException(10118, "Nil pointer occured");
  const std::int64_t size = MemoryManager().GetMemoryBufferSize(block);
  auto* copy = MemoryManager().GetMemAs<std::uint8_t>(size);
  // The whole block, header included, is duplicated and the slot repointed, so the two records no
  // longer share a block and freeing one leaves the other intact.
  std::memcpy(copy, block, static_cast<std::size_t>(size));
  SetBlockOf(slot, copy);
}

void TABSMemoryTableData::FreeStoredBlob(std::uint8_t* slot) {
  std::uint8_t* block = BlockOf(slot);
  if (block == nullptr) throw EABSException(10118, "Nil pointer occured");
  // Clearing the slot before release means a second free of the same slot raises 10118 instead of
  // releasing the block again.
  SetBlockOf(slot, nullptr);
  // Values are freed in batches (a record's fields, a whole table, the destructor): each is
  // freed whatever the others hold, and the operation reports damage once it is done.
  MemoryManager().ReleaseMem(block);
}

void TABSMemoryTableData::EmptyBlobs() {
  if (!HasBlobFields()) return;
  TABSMemoryRecordManager& records = Records();
  TABSNavigationInfo info;
  TABSByteBuffer scratch(static_cast<std::size_t>(format_.MemoryBufferSize()));
  info.RecordBuffer = scratch.data();
  info.GetRecordMode = grmNext;
  // Starting before the first record with grmNext visits every live record in slot order; scratch
  // only receives the navigation copies.
  info.FirstPosition = true;
  for (records.GetRecordBuffer(kStoreSessionID, info); info.GetRecordResult == grrOK;
       records.GetRecordBuffer(kStoreSessionID, info)) {
    // Blob pointers are freed from the stored record, not from the scratch copy, so the stored
    // slots are the ones cleared.
    std::uint8_t* stored = records.LiveRecord(info.RecordID);
    FreeBlobFields({stored, scratch.size()});
  }
}

bool TABSMemoryTableData::UpdateRecord(TABSTableCursor& cursor) {
  std::lock_guard lock(FCSect);
  RequireBuffer(cursor);
  const TABSPageItemID id = cursor.CurrentRecordID;
  std::uint8_t* live = Records().LiveRecord(id);
  if (live == nullptr || cursor.Bof || cursor.Eof) return false;
  // The old record is copied before anything changes: the indexes need its keys, and its blob
  // pointers are what gets freed at the end.
  const TABSByteBuffer old(live, live + format_.MemoryBufferSize());
  CheckConstraints(cursor, &id);
  TABSByteBuffer record = cursor.RecordBuffer;
  // New blob values are stored into the working copy, and the indices of the fields written are
  // kept to free exactly those on failure or after success.
  const std::vector<int> written = StoreBlobFields(cursor, record, old.data());
  const TABSRecordID recordID = MakeRecordID(id.PageNo, id.ItemNo);
  try {
    ForEachIndex(kStoreSessionID, [&](TABSBTreeRecordIndex& index) {
      index.UpdateRecord(old.data(), record.data(), recordID);
    });
  } catch (...) {
    // If an index update throws, the blocks just stored are freed and the exception passes on; the
    // record manager is left unchanged.
    FreeBlobFields(record, written);
    throw;
  }
  if (!Records().UpdateRecord(kStoreSessionID, record.data(), id)) {
    FreeBlobFields(record, written);
    return false;
  }
  RaiseAutoincValues(cursor);
  // The values replaced by new ones are freed only now that nothing refers to them.
  TABSByteBuffer replaced = old;
  FreeBlobFields(replaced, written);
  ApplyChanges(cursor);
  DropPendingBlobs(cursor);
  // The cursor takes the record with its new blob pointers.
  cursor.RecordBuffer = std::move(record);
  MemoryManager().RaiseRecordedDamage();
  return true;
}

bool TABSMemoryTableData::DeleteRecord(TABSTableCursor& cursor) {
  std::lock_guard lock(FCSect);
  RequireBuffer(cursor);
  const TABSPageItemID id = cursor.CurrentRecordID;
  std::uint8_t* live = Records().LiveRecord(id);
  if (live == nullptr || cursor.Bof || cursor.Eof) return false;
  // Kept for the index deletes and for finding the closest index entry once the record is gone.
  TABSByteBuffer old(live, live + format_.MemoryBufferSize());
  // The record to show afterwards: the next one in the cursor's order, else the previous one.
  TABSNavigationInfo info;
  // Without an index the neighbour is found in slot order before the delete, into scratch_buffer_,
  // with next tried first and then prior.
  if (cursor.IndexID < 0) {
    scratch_buffer_.resize(old.size());
    info.RecordBuffer = scratch_buffer_.data();
    info.RecordID = id;
    info.GetRecordMode = grmNext;
    Records().GetRecordBuffer(kStoreSessionID, info);
    if (info.GetRecordResult != grrOK) {
      info.RecordID = id;
      info.GetRecordMode = grmPrior;
      Records().GetRecordBuffer(kStoreSessionID, info);
    }
  }
  const TABSRecordID recordID = MakeRecordID(id.PageNo, id.ItemNo);
  ForEachIndex(kStoreSessionID,
               [&](TABSBTreeRecordIndex& index) { index.DeleteRecord(old.data(), recordID); });
  if (!Records().DeleteRecord(kStoreSessionID, id)) return false;
  // Deleting only sets a flag, so the stored slot's bytes still hold the blob pointers being
  // freed.
  FreeBlobFields({live, old.size()});
  ApplyChanges(cursor);
  DropPendingBlobs(cursor);
  std::optional<TABSPageItemID> shown;
  if (cursor.IndexID >= 0) {
    // With an index, the neighbour is looked up by the deleted record's key and ID.
    shown = IndexManager().GetClosestRecordID(kStoreSessionID, cursor.IndexID, old.data(), id);
  } else if (info.GetRecordResult == grrOK) {
    shown = info.RecordID;
  }
  // With no neighbour, or one the cursor cannot move to, the cursor is left on an empty buffer
  // with both Bof and Eof set.
  if (!shown || !MoveTo(cursor, *shown)) {
    cursor.RecordBuffer = format_.NewMemoryBuffer();
    cursor.CurrentRecordID = {};
    cursor.Bof = cursor.Eof = true;
  }
  MemoryManager().RaiseRecordedDamage();
  return true;
}

}  // namespace estampo
