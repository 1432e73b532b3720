/*
 * Builds a record's field layout and moves field data into and out of memory-layout buffers.
 * RecalcFieldOffsets places the fields after a null bitmap that both layouts share, with one bit
 * per field, and writes the offsets back into the field definitions. MemoryToDisk and DiskToMemory
 * then copy the bitmap and each field's disk bytes between the two layouts. The setters keep each
 * field's null bit in step with its bytes: setting a value clears the bit, while an empty text or
 * a missing blob sets it.
 */
#include "engine/storage/record/record_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/abs_exception.h"

namespace estampo {
namespace {

// Raises 10003 when a buffer is shorter than the layout needs, before any memcpy touches it.
void RequireSize(std::size_t have, int need) {
  if (have < static_cast<std::size_t>(need)) throw EABSException(10003, "Nil pointer occured");
}

// Only string types can count as empty: a value too short to hold a character, or one whose first
// character is zero.
bool IsEmptyText(TABSBaseFieldType type, std::span<const std::uint8_t> value) {
  if (!IsStringType(type)) return false;
  if (IsWideStringType(type)) return value.size() < 2 || (value[0] == 0 && value[1] == 0);
  return value.empty() || value[0] == 0;
}

void RequireBlob(TABSBaseFieldType type) {
  if (!IsBlobType(type)) throw EABSException(20171, "Cannot find blob field");
}

}  // namespace

TABSRecordFormat TABSRecordFormat::RecalcFieldOffsets(TABSFieldDefs& fields) {
  TABSRecordFormat format;
  // One null bit per field, rounded up to whole bytes: 9 fields take 2 bytes, and the first field
  // of each layout starts right after them.
  const int bitmap = (static_cast<int>(fields.size()) + 7) / 8;
  std::int64_t memory = bitmap;
  std::int64_t disk = bitmap;
  for (TABSFieldDef& def : fields) {
    const Field field{def.FBaseFieldType, static_cast<int>(memory),
                      FieldMemorySize(def.FBaseFieldType, def.FFieldSize), static_cast<int>(disk),
                      FieldDiskSize(def.FBaseFieldType, def.FFieldSize)};
    def.FMemoryOffset = field.memoryOffset;
    def.FDiskOffset = field.diskOffset;
    memory += field.memorySize;
    disk += field.diskSize;
    // Offsets and buffer sizes stay 32-bit.
    if (memory > std::numeric_limits<std::int32_t>::max()) {
      throw EABSException(10187, "Invalid record size: %d", {memory});
    }
    format.fields_.push_back(field);
  }
  format.memorySize_ = static_cast<int>(memory);
  format.diskSize_ = static_cast<int>(disk);
  return format;
}

const TABSRecordFormat::Field& TABSRecordFormat::FieldAt(int fieldNo) const {
  if (fieldNo < 0 || fieldNo >= FieldCount()) {
    throw EABSException(10000, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, FieldCount()});
  }
  return fields_[fieldNo];
}

bool TABSRecordFormat::IsNull(std::span<const std::uint8_t> buffer, int fieldNo) {
  // Field 10 is bit 2 of byte 1; a set bit means the field is null.
  return (buffer[fieldNo / 8] >> (fieldNo % 8)) & 1;
}

void TABSRecordFormat::SetNull(std::span<std::uint8_t> buffer, int fieldNo, bool isNull) {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (fieldNo % 8));
  if (isNull) {
    buffer[fieldNo / 8] |= bit;
  } else {
    buffer[fieldNo / 8] &= static_cast<std::uint8_t>(~bit);
  }
}

TABSByteBuffer TABSRecordFormat::NewMemoryBuffer() const {
  TABSByteBuffer buffer(memorySize_, 0);
  // A new buffer holds zeroed bytes with every field marked null.
  for (int i = 0; i < FieldCount(); ++i) SetNull(buffer, i, true);
  return buffer;
}

void TABSRecordFormat::MemoryToDisk(std::span<const std::uint8_t> memory,
                                    std::span<std::uint8_t> disk) const {
  RequireSize(memory.size(), memorySize_);
  RequireSize(disk.size(), diskSize_);
  // The null bitmap has the same size and place in both layouts, so it is copied as it is.
  std::memcpy(disk.data(), memory.data(), NullBitmapSize());
  for (const Field& f : fields_) {
    // Only diskSize bytes are copied, so a blob's memory-only cache handle after its reference
    // never reaches disk.
    std::memcpy(disk.data() + f.diskOffset, memory.data() + f.memoryOffset, f.diskSize);
  }
}

void TABSRecordFormat::DiskToMemory(std::span<const std::uint8_t> disk,
                                    std::span<std::uint8_t> memory) const {
  RequireSize(disk.size(), diskSize_);
  RequireSize(memory.size(), memorySize_);
  std::memcpy(memory.data(), disk.data(), NullBitmapSize());
  for (const Field& f : fields_) {
    std::memcpy(memory.data() + f.memoryOffset, disk.data() + f.diskOffset, f.diskSize);
    // The in-memory tail of a blob field (its cache handle) never comes from disk.
    std::fill_n(memory.data() + f.memoryOffset + f.diskSize, f.memorySize - f.diskSize, 0);
  }
}

const TABSRecordFormat::Field& TABSRecordFormat::FieldWithin(std::size_t bufferSize,
                                                             int fieldNo) const {
  const Field& f = FieldAt(fieldNo);
  // Raises 10002 unless the whole field lies inside the buffer, so FieldData and ReadFieldData can
  // slice it without running past the end.
  if (bufferSize < static_cast<std::size_t>(f.memoryOffset + f.memorySize)) {
    throw EABSException(
        10002, "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d",
        {fieldNo, f.memoryOffset, f.memorySize});
  }
  return f;
}

std::span<std::uint8_t> TABSRecordFormat::FieldData(std::span<std::uint8_t> memory,
                                                    int fieldNo) const {
  const Field& f = FieldWithin(memory.size(), fieldNo);
  return memory.subspan(f.memoryOffset, f.memorySize);
}

std::span<const std::uint8_t> TABSRecordFormat::ReadFieldData(std::span<const std::uint8_t> memory,
                                                              int fieldNo) const {
  const Field& f = FieldWithin(memory.size(), fieldNo);
  return memory.subspan(f.memoryOffset, f.memorySize);
}

void TABSRecordFormat::SetFieldValue(std::span<std::uint8_t> memory, int fieldNo,
                                     std::span<const std::uint8_t> value) const {
  std::span<std::uint8_t> data = FieldData(memory, fieldNo);
  // An empty text is stored as null with zeroed bytes rather than as a zero-length value.
  if (IsEmptyText(FieldAt(fieldNo).baseType, value)) {
    ClearField(memory, fieldNo);
    return;
  }
  // A value longer than the field is cut to the field's size, and a shorter one is padded with
  // zeros.
  const std::size_t count = std::min(value.size(), data.size());
  std::copy_n(value.data(), count, data.data());
  std::fill(data.begin() + count, data.end(), 0);
  // A text always keeps its terminator, even when the value filled the field.
  const TABSBaseFieldType type = FieldAt(fieldNo).baseType;
  if (IsStringType(type)) {
    const int terminator = IsWideStringType(type) ? 2 : 1;
    // A Char field of size 5 has 6 bytes, so a 6-byte value keeps its first 5 bytes followed by a
    // zero.
    std::fill(data.end() - terminator, data.end(), 0);
  }
  SetNull(memory, fieldNo, false);
}

void TABSRecordFormat::ClearField(std::span<std::uint8_t> memory, int fieldNo) const {
  std::span<std::uint8_t> data = FieldData(memory, fieldNo);
  std::fill(data.begin(), data.end(), 0);
  SetNull(memory, fieldNo, true);
}

TABSPageItemID TABSRecordFormat::BlobReference(std::span<const std::uint8_t> memory,
                                               int fieldNo) const {
  RequireBlob(FieldAt(fieldNo).baseType);
  // A null blob field answers kNoBlob, whatever its bytes hold.
  if (IsNull(memory, fieldNo)) return kNoBlob;
  return DecodePageItemID(ReadFieldData(memory, fieldNo).data());
}

void TABSRecordFormat::SetBlobReference(std::span<std::uint8_t> memory, int fieldNo,
                                        const TABSPageItemID& reference) const {
  RequireBlob(FieldAt(fieldNo).baseType);
  // Any reference that IsNoBlob accepts is written as kNoBlob and marks the field null; any other
  // reference marks it not null.
  EncodePageItemID(IsNoBlob(reference) ? kNoBlob : reference, FieldData(memory, fieldNo).data());
  SetNull(memory, fieldNo, IsNoBlob(reference));
}

}  // namespace estampo
