// The two layouts of a record buffer. Both start with a null bitmap of ceil(N / 8) bytes for N
// fields (bit i mod 8 of byte i div 8, least significant first, set when field i is null); the
// values follow in field order, each at the sum of the sizes before it. The memory layout (what
// cursors and bound expressions read) uses the memory sizes, the disk layout (what record pages
// hold) the disk sizes. Converting copies the bitmap and the first disk-size bytes of each field.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/blob/blob_reference.h"
#include "engine/storage/record/table_defs.h"
#include "engine/storage/stream/memory_allocator.h"

namespace estampo {

class TABSRecordFormat {
 public:
  // Computes both offsets of every field into `fields` (FMemoryOffset, FDiskOffset).
  static TABSRecordFormat RecalcFieldOffsets(TABSFieldDefs& fields);

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  int NullBitmapSize() const { return (FieldCount() + 7) / 8; }
  int MemoryBufferSize() const { return memorySize_; }
  int DiskBufferSize() const { return diskSize_; }

  struct Field {
    TABSBaseFieldType baseType;
    int memoryOffset;
    int memorySize;
    int diskOffset;
    int diskSize;
  };
  // Raises "Invalid field number - FieldNo = %d, FieldCount = %d" (10000) out of range.
  const Field& FieldAt(int fieldNo) const;

  static bool IsNull(std::span<const std::uint8_t> buffer, int fieldNo);
  static void SetNull(std::span<std::uint8_t> buffer, int fieldNo, bool isNull);

  // A buffer of the memory layout with every field null and zero bytes.
  TABSByteBuffer NewMemoryBuffer() const;

  // Buffers must be at least the size of their layout, else "Nil pointer occured".
  void MemoryToDisk(std::span<const std::uint8_t> memory, std::span<std::uint8_t> disk) const;
  void DiskToMemory(std::span<const std::uint8_t> disk, std::span<std::uint8_t> memory) const;

  // The value bytes of a field in a memory buffer (its whole memory size). Raises "Error getting
  // field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d" (10002) when the buffer is
  // too short for it.
  std::span<std::uint8_t> FieldData(std::span<std::uint8_t> memory, int fieldNo) const;
  std::span<const std::uint8_t> ReadFieldData(std::span<const std::uint8_t> memory,
                                              int fieldNo) const;

  // Writes a value into a memory buffer and clears its null bit. Longer values are cut to the
  // field, shorter ones padded with zeros. Texts are given without or with their terminator;
  // an empty text, or one whose first character is 0, is stored as null.
  void SetFieldValue(std::span<std::uint8_t> memory, int fieldNo,
                     std::span<const std::uint8_t> value) const;
  // Marks a field null and zeroes its bytes.
  void ClearField(std::span<std::uint8_t> memory, int fieldNo) const;

  // The reference held by a blob field of a memory buffer: kNoBlob when the field is null.
  // Raises "Cannot find blob field" (20171) for a field that is not a blob.
  TABSPageItemID BlobReference(std::span<const std::uint8_t> memory, int fieldNo) const;
  // Stores a reference; a reference to no blob makes the field null. The cache handle after the
  // reference is left as it is.
  void SetBlobReference(std::span<std::uint8_t> memory, int fieldNo,
                        const TABSPageItemID& reference) const;

 private:
  // The field, checked to lie within a memory buffer of `bufferSize` bytes.
  const Field& FieldWithin(std::size_t bufferSize, int fieldNo) const;

  std::vector<Field> fields_;
  int memorySize_ = 0;
  int diskSize_ = 0;
};

}  // namespace estampo
