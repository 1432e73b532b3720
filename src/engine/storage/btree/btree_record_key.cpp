/*
 * Builds and compares the keys of record indexes. Assign lays out one part per index column from
 * the field list, BuildShortKey fills a key from a record buffer, and the comparison methods order
 * keys part after part by each column's type. Truncated text or byte parts compare first by their
 * kept bytes. When those tie and neither is null, CompareFullKeys and CompareByValues fetch the
 * whole values through ReadRecord, which uses the pending record set for an insert or update
 * before it tries the record reader. The count set by SetPartialCompare limits the key comparisons
 * to the leading parts.
 */
#include "engine/storage/btree/btree_record_key.h"

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/btree/btree_errors.h"

namespace estampo {

namespace {

// With only < tested, two values where neither is less than the other give 0.
template <class T>
int Order(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// Windows-1252 bytes 0x80..0x9F as Unicode; the other bytes are their own code points.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Each byte becomes one wide character, so the result has exactly n characters. Upper-casing is
// done with towupper in the current C locale, after the byte has been mapped to Unicode.
std::wstring Cp1252ToWide(const std::uint8_t* s, std::size_t n, bool upper) {
  std::wstring out(n, L'\0');
  for (std::size_t i = 0; i < n; ++i) {
    wchar_t c = s[i] >= 0x80 && s[i] < 0xA0 ? static_cast<wchar_t>(kCp1252High[s[i] - 0x80])
                                            : static_cast<wchar_t>(s[i]);
    out[i] = upper ? static_cast<wchar_t>(std::towupper(c)) : c;
  }
  return out;
}

// Texts end at the first zero byte or after size bytes. Pure ASCII texts are upper-cased when
// needed and collated with strcoll. Any other text is widened as Windows-1252 and collated with
// wcscoll. Either way the order follows the current locale's collation, not byte order.
int CompareAnsi(const std::uint8_t* a, const std::uint8_t* b, int size, bool ci) {
  std::size_t na = strnlen(reinterpret_cast<const char*>(a), size);
  std::size_t nb = strnlen(reinterpret_cast<const char*>(b), size);
  bool ascii = true;
  for (std::size_t i = 0; i < na && ascii; ++i) ascii = a[i] < 0x80;
  for (std::size_t i = 0; i < nb && ascii; ++i) ascii = b[i] < 0x80;
  constexpr std::size_t kStack = 256;
  // The lengths must stay strictly below 256 so that the terminator written at x[na] still fits in
  // the stack buffer.
  if (ascii && na < kStack && nb < kStack) {
    char x[kStack], y[kStack];
    for (std::size_t i = 0; i < na; ++i) x[i] = static_cast<char>(ci ? std::toupper(a[i]) : a[i]);
    for (std::size_t i = 0; i < nb; ++i) y[i] = static_cast<char>(ci ? std::toupper(b[i]) : b[i]);
    x[na] = y[nb] = '\0';
    return std::strcoll(x, y);
  }
  return std::wcscoll(Cp1252ToWide(a, na, ci).c_str(), Cp1252ToWide(b, nb, ci).c_str());
}

// Reads little-endian UTF-16 units until a zero unit or the end of size bytes; an odd last byte is
// ignored. A high surrogate followed by a low one combines into one code point, e.g. D83D DE00
// gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate is kept as it is.
std::wstring Utf16ToWide(const std::uint8_t* s, int size, bool upper) {
  std::wstring out;
  for (int i = 0; i + 1 < size; i += 2) {
    char32_t unit = LoadLE<std::uint16_t>(s + i);
    if (unit == 0) break;
    // Checking i + 3 < size keeps both bytes of the low unit inside the buffer.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < size) {
      char32_t low = LoadLE<std::uint16_t>(s + i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    wchar_t c = static_cast<wchar_t>(unit);
    out += upper ? static_cast<wchar_t>(std::towupper(c)) : c;
  }
  return out;
}

// Reads a ten-byte little-endian extended value: 8 mantissa bytes with an explicit integer bit,
// then a sign bit and a 15-bit exponent biased by 16383. For example, mantissa 0x8000000000000000
// with exponent 16383 gives 2^63 × 2^-63 = 1.
long double LoadExtended(const std::uint8_t* p) {
  std::uint64_t mantissa = LoadLE<std::uint64_t>(p);
  std::uint16_t signExp = LoadLE<std::uint16_t>(p + 8);
  int exponent = signExp & 0x7FFF;
  long double v = std::ldexp(static_cast<long double>(mantissa), exponent - 16383 - 63);
  return (signExp & 0x8000) != 0 ? -v : v;
}

bool IsText(TABSBaseFieldType t) {
  return t == bftChar || t == bftVarchar || t == bftWideChar || t == bftWideVarchar;
}

}  // namespace

// Only the text cases can return a magnitude other than 1, because collation results are not
// clamped here. Callers reduce every result to -1, 0 or 1.
int CompareKeyValues(TABSBaseFieldType type, const std::uint8_t* a, const std::uint8_t* b, int size,
                     bool caseInsensitive) {
  switch (type) {
    case bftChar:
    case bftVarchar:
      return CompareAnsi(a, b, size, caseInsensitive);
    case bftWideChar:
    case bftWideVarchar:
      return std::wcscoll(Utf16ToWide(a, size, caseInsensitive).c_str(),
                          Utf16ToWide(b, size, caseInsensitive).c_str());
    case bftSignedInt8:
      return Order(static_cast<std::int8_t>(*a), static_cast<std::int8_t>(*b));
    case bftSignedInt16:
      return Order(LoadLE<std::int16_t>(a), LoadLE<std::int16_t>(b));
    case bftSignedInt32:
    // Dates and times use the signed 32-bit layout, so they order numerically.
    case bftDate:
    case bftTime:
      return Order(LoadLE<std::int32_t>(a), LoadLE<std::int32_t>(b));
    case bftSignedInt64:
      return Order(LoadLE<std::int64_t>(a), LoadLE<std::int64_t>(b));
    case bftUnsignedInt8:
      return Order(*a, *b);
    case bftUnsignedInt16:
      return Order(LoadLE<std::uint16_t>(a), LoadLE<std::uint16_t>(b));
    case bftUnsignedInt32:
      return Order(LoadLE<std::uint32_t>(a), LoadLE<std::uint32_t>(b));
    case bftSingle:
      return Order(LoadLE<float>(a), LoadLE<float>(b));
    case bftDouble:
    case bftCurrency:
      return Order(LoadLE<double>(a), LoadLE<double>(b));
    case bftExtended:
      return Order(LoadExtended(a), LoadExtended(b));
    // The first four bytes decide the order, and the second four break ties.
    case bftDateTime: {
      int c = Order(LoadLE<std::int32_t>(a), LoadLE<std::int32_t>(b));
      return c != 0 ? c : Order(LoadLE<std::int32_t>(a + 4), LoadLE<std::int32_t>(b + 4));
    }
    // Any nonzero 16-bit value counts as true, so false orders before true and all true values are
    // equal.
    case bftLogical:
      return Order(LoadLE<std::uint16_t>(a) != 0, LoadLE<std::uint16_t>(b) != 0);
    default: {
      int c = std::memcmp(a, b, size);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
  }
}

// The new part list replaces parts_ and keySize_ only after every column has resolved. A throw for
// an unknown or blob field therefore leaves the previous layout in place.
void TABSRecordKeyRef::Assign(const std::vector<TABSKeyColumn>& columns,
                              const std::vector<TABSKeyFieldInfo>& fields) {
  std::vector<Part> parts;
  int offset = 0;
  for (const TABSKeyColumn& column : columns) {
    int fieldNo = -1;
    // The first field whose name matches, ignoring case, is chosen; a later field with the same
    // name is never used.
    for (std::size_t i = 0; i < fields.size() && fieldNo < 0; ++i)
      if (strcasecmp(fields[i].Name.c_str(), column.FieldName.c_str()) == 0)
        fieldNo = static_cast<int>(i);
    if (fieldNo < 0)
      throw EABSException(kErrIndexFieldNotFound, "Cannot find index field '%s'",
                          {column.FieldName});
    const TABSKeyFieldInfo& field = fields[fieldNo];
    if (field.Type == bftBlob || field.Type == bftClob || field.Type == bftWideClob)
      throw EABSException(kErrIndexBlobField,
                          "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not "
                          "supported yet, please use CAST(blob_field, string) function to convert "
                          "BLOB field to a string expression before indexing.",
                          {field.Name});
    bool truncatable = IsText(field.Type) || field.Type == bftBytes || field.Type == bftVarBytes;
    // Only text and byte-string columns can be truncated. A 100-byte char field with
    // MaxIndexedSize 20 keeps 20 bytes, while MaxIndexedSize 0, or 100 and above, keeps all 100.
    bool truncated =
        truncatable && column.MaxIndexedSize > 0 && column.MaxIndexedSize < field.MemorySize;
    Part part{fieldNo,
              field.Type,
              field.MemoryOffset,
              field.MemorySize,
              truncated ? column.MaxIndexedSize : field.MemorySize,
              offset,
              truncated,
              column.Descending,
              column.CaseInsensitive};
    // Each part takes a null-flag byte plus its value bytes, and a truncated part takes 2 more.
    // For example, a 4-byte int and then a 20-byte truncated text get offsets 0 and 5, and the key
    // size is 5 + 23 = 28.
    offset += truncated ? part.StoredSize + 3 : part.StoredSize + 1;
    parts.push_back(part);
  }
  parts_ = std::move(parts);
  keySize_ = static_cast<std::uint16_t>(offset);
  // truncatedSpan_ is the end of the furthest truncated field in the record buffer, which is how
  // many bytes CompareFullKeys copies of record A. It stays 0 when no part is truncated.
  truncatedSpan_ = 0;
  for (const Part& part : parts_) {
    if (part.Truncated)
      truncatedSpan_ = std::max(truncatedSpan_, part.MemoryOffset + part.MemorySize);
  }
  // The partial compare is reset, so the new layout compares on all its parts.
  compareCount_ = 0;
}

// Zeroing the key first leaves a null part's value bytes and a truncated part's trailing bytes at
// zero, so equal values always give identical keys. The null bit of field n is bit n % 8 of byte n
// / 8; field 10, for example, is bit 2 of byte 1.
void TABSRecordKeyRef::BuildShortKey(const std::uint8_t* record, std::uint8_t* key) const {
  std::memset(key, 0, keySize_);
  for (const Part& part : parts_) {
    bool isNull = (record[part.FieldNo / 8] >> (part.FieldNo % 8)) & 1;
    key[part.Offset] = isNull ? 1 : 0;
    if (!isNull) std::memcpy(key + part.Offset + 1, record + part.MemoryOffset, part.StoredSize);
  }
}

std::vector<std::uint8_t> TABSRecordKeyRef::ShortKey(const std::uint8_t* recordBuffer) const {
  std::vector<std::uint8_t> key(keySize_);
  BuildShortKey(recordBuffer, key.data());
  return key;
}

// A count of 0, or one at least the number of parts, means all parts. With 3 parts, a count of 2
// compares 2 parts and a count of 5 compares 3.
int TABSRecordKeyRef::PartsToCompare() const {
  int n = static_cast<int>(parts_.size());
  return compareCount_ > 0 && compareCount_ < n ? compareCount_ : n;
}

// The value result is clamped to -1, 0 or 1 before a descending column negates it. Nulls, which
// sort before every value, are negated as well.
int TABSRecordKeyRef::ComparePart(const Part& part, const std::uint8_t* a,
                                  const std::uint8_t* b) const {
  bool nullA = a[part.Offset] != 0, nullB = b[part.Offset] != 0;
  int c;
  if (nullA || nullB) {
    c = nullA == nullB ? 0 : nullA ? -1 : 1;
  } else {
    c = CompareKeyValues(part.Type, a + part.Offset + 1, b + part.Offset + 1, part.StoredSize,
                         part.CaseInsensitive);
    c = c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  return part.Descending ? -c : c;
}

int TABSRecordKeyRef::CompareShortKeys(const std::uint8_t* a, const std::uint8_t* b) const {
  for (int i = 0, n = PartsToCompare(); i < n; ++i) {
    const int c = ComparePart(parts_[i], a, b);
    if (c != 0) return c;
  }
  return 0;
}

// A truncated part whose kept bytes tie is settled by its whole value at once, before any later
// part is looked at. recordA is not called until such a tie occurs, so no record is read when the
// kept bytes decide.
int TABSRecordKeyRef::CompareByValues(const std::uint8_t* keyA,
                                      const std::function<const std::uint8_t*()>& recordA,
                                      const std::uint8_t* keyB, const std::uint8_t* recordB) const {
  const std::uint8_t* readA = nullptr;
  for (int i = 0, n = PartsToCompare(); i < n; ++i) {
    const Part& part = parts_[i];
    int c = ComparePart(part, keyA, keyB);
    if (c != 0) return c;
    if (!part.Truncated || keyA[part.Offset] != 0 || keyB[part.Offset] != 0) continue;
    if (readA == nullptr) readA = recordA();
    // An unreadable record leaves the kept bytes to decide.
    if (readA == nullptr || recordB == nullptr) continue;
    c = CompareKeyValues(part.Type, readA + part.MemoryOffset, recordB + part.MemoryOffset,
                         part.MemorySize, part.CaseInsensitive);
    c = c < 0 ? -1 : c > 0 ? 1 : 0;
    if (c != 0) return part.Descending ? -c : c;
  }
  return 0;
}

int TABSRecordKeyRef::CompareEntryWithRecord(const std::uint8_t* key, const std::uint8_t* ref,
                                             const std::uint8_t* searchKey,
                                             const std::uint8_t* searchRecord) const {
  return CompareByValues(
      key, [&] { return ReadRecord(ref); }, searchKey, searchRecord);
}

// Stops at the first truncated part and counts it. With parts (int, truncated text, date), a
// columnCount of 0 gives 2 and a columnCount of 1 gives 1.
int TABSRecordKeyRef::SearchColumnCount(int columnCount) const {
  const int n = columnCount > 0 && columnCount < ColumnCount() ? columnCount : ColumnCount();
  for (int i = 0; i < n; ++i)
    if (parts_[i].Truncated) return i + 1;
  return n;
}

// Takes the largest end among each part's null-bitmap byte and value range. For field 9 at offset
// 4 of size 8, that is max(2, 12) = 12 bytes.
int TABSRecordKeyRef::RecordBytesRead() const {
  int bytes = 0;
  for (const Part& part : parts_)
    bytes = std::max({bytes, part.FieldNo / 8 + 1, part.MemoryOffset + part.MemorySize});
  return bytes;
}

bool TABSRecordKeyRef::HasTruncatedParts() const {
  return std::any_of(parts_.begin(), parts_.end(), [](const Part& p) { return p.Truncated; });
}

const std::uint8_t* TABSRecordKeyRef::ReadRecord(const std::uint8_t* recordID) const {
  // The pending record, matched on its 6 ID bytes, is used before the reader. A record not yet
  // stored, or stored in its other version, is therefore compared by the buffer being written.
  // With neither source, the result is null.
  if (pendingID_ != nullptr && std::memcmp(pendingID_, recordID, 6) == 0) return pendingBuffer_;
  return reader_ ? reader_(recordID) : nullptr;
}

bool TABSRecordKeyRef::NeedsWholeValues(const std::uint8_t* keyA, const std::uint8_t* keyB) const {
  for (int i = 0, n = PartsToCompare(); i < n; ++i) {
    const Part& part = parts_[i];
    if (part.Truncated && keyA[part.Offset] == 0 && keyB[part.Offset] == 0) return true;
  }
  return false;
}

int TABSRecordKeyRef::CompareWholeValues(const std::uint8_t* keyA, const std::uint8_t* recordA,
                                         const std::uint8_t* keyB,
                                         const std::uint8_t* recordB) const {
  for (int i = 0, n = PartsToCompare(); i < n; ++i) {
    const Part& part = parts_[i];
    if (!part.Truncated || keyA[part.Offset] != 0 || keyB[part.Offset] != 0) continue;
    int c = CompareKeyValues(part.Type, recordA + part.MemoryOffset, recordB + part.MemoryOffset,
                             part.MemorySize, part.CaseInsensitive);
    c = c < 0 ? -1 : c > 0 ? 1 : 0;
    if (c != 0) return part.Descending ? -c : c;
  }
  return 0;
}

int TABSRecordKeyRef::CompareFullKeys(const std::uint8_t* keyA, const std::uint8_t* refA,
                                      const std::uint8_t* keyB, const std::uint8_t* refB) const {
  // With no way to read records, truncated parts whose kept bytes tie count as equal.
  if (!reader_ && pendingID_ == nullptr) return 0;
  if (!NeedsWholeValues(keyA, keyB)) return 0;
  // The reader may hand both records back in one buffer: A is copied before B is read.
  const std::uint8_t* readA = ReadRecord(refA);
  // An unreadable record makes the two keys compare equal instead of raising an error.
  if (readA == nullptr) return 0;
  const std::vector<std::uint8_t> copyA(readA, readA + truncatedSpan_);
  const std::uint8_t* recordB = ReadRecord(refB);
  if (recordB == nullptr) return 0;
  return CompareWholeValues(keyA, copyA.data(), keyB, recordB);
}

// The buffers themselves supply the whole values, so the record reader is never called.
int TABSRecordKeyRef::CompareRecordBuffers(const std::uint8_t* a, const std::uint8_t* b) const {
  const std::vector<std::uint8_t> keyA = ShortKey(a), keyB = ShortKey(b);
  return CompareByValues(
      keyA.data(), [a] { return a; }, keyB.data(), b);
}

int TABSRecordKeyRef::CompareReferences(const std::uint8_t* a, const std::uint8_t* b) const {
  // Orders by the signed page number, then the unsigned slot; page 3 slot 9 comes before page 4
  // slot 0.
  int c = Order(LoadLE<std::int32_t>(a), LoadLE<std::int32_t>(b));
  return c != 0 ? c : Order(LoadLE<std::uint16_t>(a + 4), LoadLE<std::uint16_t>(b + 4));
}

}  // namespace estampo
