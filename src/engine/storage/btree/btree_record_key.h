// TABSRecordKeyRef: keys of record indexes, built from a record buffer (memory layout: a null
// bitmap of ceil(N / 8) bytes, then the field values) for the columns of an index definition.
//
// A key is one part per column, in column order: a null-flag byte (1 = null), then the field's
// value bytes. A text or byte-string column whose maximum indexed size is set below the field's
// memory size keeps only that many bytes followed by 2 zero bytes (a truncated part); other
// parts keep the whole value. References are record IDs (page number i32, slot u16), ordered by
// page, then slot.
//
// Parts compare in column order: null before any value, two nulls equal; values by their type
// (texts by the locale collation, optionally ignoring case; numbers, dates and times
// numerically; booleans false first; byte strings bytewise); a descending column reverses its
// part. When truncated parts compare equal, CompareFullKeys reads both records through the
// record reader and compares the whole values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/field_type_enums.h"
#include "engine/storage/btree/btree_key.h"

namespace estampo {

// A field as the key builder sees it: its number (for the null bitmap), type, and place in the
// memory record buffer.
struct TABSKeyFieldInfo {
  std::string Name;
  TABSBaseFieldType Type = bftSignedInt32;
  int MemoryOffset = 0;
  int MemorySize = 0;
  bool operator==(const TABSKeyFieldInfo&) const = default;
};

// One column of an index definition.
struct TABSKeyColumn {
  std::string FieldName;
  bool Descending = false;
  bool CaseInsensitive = false;
  int MaxIndexedSize = 0;  // 0: the whole value
};

class TABSRecordKeyRef : public TABSBTreeKeyRef {
 public:
  // The memory record buffer of a record, by its 6-byte record ID; null when unreadable. The
  // buffer may be reused by the next call.
  using RecordReader = std::function<const std::uint8_t*(const std::uint8_t* recordID)>;

  // Raises "Cannot find index field '%s'" (20043) for an unknown field name (compared ignoring
  // case) and the "Cannot index BLOB field" message (20295) for a blob column.
  void Assign(const std::vector<TABSKeyColumn>& columns,
              const std::vector<TABSKeyFieldInfo>& fields);
  void SetRecordReader(RecordReader reader) { reader_ = std::move(reader); }
  // While set, the record with this ID is read from `buffer` instead of through the reader (a
  // record being inserted or updated, before or after it is stored).
  void SetPendingRecord(const std::uint8_t* recordID, const std::uint8_t* buffer) {
    pendingID_ = recordID;
    pendingBuffer_ = buffer;
  }
  bool HasTruncatedParts() const;
  int ColumnCount() const { return static_cast<int>(parts_.size()); }
  // The bytes of a record buffer that the key's parts read (null bitmap included).
  int RecordBytesRead() const;
  // Compares only the first `columnCount` parts (0: all of them).
  void SetPartialCompare(int columnCount) { compareCount_ = columnCount; }

  void BuildShortKey(const std::uint8_t* recordBuffer, std::uint8_t* key) const;
  std::vector<std::uint8_t> ShortKey(const std::uint8_t* recordBuffer) const;

  std::uint16_t ShortKeySize() const override { return keySize_; }
  std::uint16_t ReferenceSize() const override { return 6; }
  int CompareShortKeys(const std::uint8_t* a, const std::uint8_t* b) const override;
  int CompareFullKeys(const std::uint8_t* keyA, const std::uint8_t* refA, const std::uint8_t* keyB,
                      const std::uint8_t* refB) const override;
  int CompareReferences(const std::uint8_t* a, const std::uint8_t* b) const override;
  // Orders by values, part after part: a truncated part whose kept bytes are equal is decided
  // by the whole values before the next part counts. Entries of equal short keys are ordered
  // otherwise (by all their kept bytes first), so that a search by values walks the run of
  // entries whose short keys agree up to the first truncated part (SearchColumnCount).
  // Two record buffers:
  int CompareRecordBuffers(const std::uint8_t* a, const std::uint8_t* b) const;
  // An entry (its record read through its reference when needed) and searched values:
  int CompareEntryWithRecord(const std::uint8_t* key, const std::uint8_t* ref,
                             const std::uint8_t* searchKey, const std::uint8_t* searchRecord) const;
  // Of the first `columnCount` parts (0: all), those up to and including the first truncated
  // one: where their kept bytes differ, values differ the same way.
  int SearchColumnCount(int columnCount) const;

 private:
  struct Part {
    int FieldNo;
    TABSBaseFieldType Type;
    int MemoryOffset;
    int MemorySize;
    int StoredSize;  // value bytes kept in the key
    int Offset;      // of the null flag in the key
    bool Truncated;
    bool Descending;
    bool CaseInsensitive;
  };
  int PartsToCompare() const;
  int ComparePart(const Part& part, const std::uint8_t* a, const std::uint8_t* b) const;
  // Part after part by values; `recordA` is asked for (once) only when a whole value is needed.
  int CompareByValues(const std::uint8_t* keyA, const std::function<const std::uint8_t*()>& recordA,
                      const std::uint8_t* keyB, const std::uint8_t* recordB) const;
  // Whether two equal short keys hold a truncated part that is not null in both.
  bool NeedsWholeValues(const std::uint8_t* keyA, const std::uint8_t* keyB) const;
  // Compares the whole values of those parts, read from the two records.
  int CompareWholeValues(const std::uint8_t* keyA, const std::uint8_t* recordA,
                         const std::uint8_t* keyB, const std::uint8_t* recordB) const;
  const std::uint8_t* ReadRecord(const std::uint8_t* recordID) const;

  std::vector<Part> parts_;
  std::uint16_t keySize_ = 0;
  // Bytes of a record buffer that hold every truncated part's whole value.
  int truncatedSpan_ = 0;
  int compareCount_ = 0;
  RecordReader reader_;
  const std::uint8_t* pendingID_ = nullptr;
  const std::uint8_t* pendingBuffer_ = nullptr;
};

// Compares two values of one type laid out as in a memory record buffer, `size` bytes at most
// (texts stop at their terminator).
int CompareKeyValues(TABSBaseFieldType type, const std::uint8_t* a, const std::uint8_t* b, int size,
                     bool caseInsensitive);

}  // namespace estampo
