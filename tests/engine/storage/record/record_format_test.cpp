/*
 * Tests for record layout: the mapping of field types and their sizes in field_storage, and
 * TABSRecordFormat, which turns field definitions into a null bitmap plus field offsets for a
 * memory buffer and a narrower disk buffer. TABSRecordFormat also sets and reads field values and
 * converts between the two layouts. Setting a value in a fresh memory buffer clears that field's
 * null bit. MemoryToDisk and DiskToMemory carry the first disk-size bytes of each field, and the
 * helpers here rebuild the expected bytes independently, while failures are checked by the native
 * code carried in EABSException.
 */
#include "engine/storage/record/record_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/record/field_storage.h"

namespace estampo {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <class T>
Bytes Le(T value) {
  // Copies the bytes of value as they lie in memory, sizeof(T) of them, so
  // Le<std::int16_t>(-32768) yields two bytes.
  Bytes out(sizeof(T));
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

// The characters of text as bytes, with no terminator added.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Returns the native code of an EABSException thrown by action, or 0 when it returns normally;
// other exception types are not caught.
int NativeError(const std::function<void()>& action) {
  try {
    action();
  } catch (const EABSException& e) {
    return e.NativeError();
  }
  return 0;
}

// Every declared type with the base type, memory bytes and disk bytes it must have at size n.
struct TypeRow {
  TABSAdvancedFieldType type;
  // Declared size n, which matters only for text and byte types; it is 0 for fixed-size types.
  int size;
  TABSBaseFieldType base;
  // Expected memory bytes; they differ from the disk bytes only for the blob types.
  int memory;
  int disk;
};

// Text types take one byte more than declared, and wide texts take two bytes per character plus a
// two-byte terminator (3 gives 8, 4 gives 10). Blob types take 10 bytes in memory but 6 on disk;
// the extra 4 in memory are the cache handle that the round-trip test fills.
const TypeRow kTypes[] = {
    {aftChar, 5, bftChar, 6, 6},
    {aftString, 10, bftVarchar, 11, 11},
    {aftWideChar, 3, bftWideChar, 8, 8},
    {aftWideString, 4, bftWideVarchar, 10, 10},
    {aftShortint, 0, bftSignedInt8, 1, 1},
    {aftAutoIncShortint, 0, bftSignedInt8, 1, 1},
    {aftSmallint, 0, bftSignedInt16, 2, 2},
    {aftAutoIncSmallint, 0, bftSignedInt16, 2, 2},
    {aftInteger, 0, bftSignedInt32, 4, 4},
    {aftAutoInc, 0, bftSignedInt32, 4, 4},
    {aftAutoIncInteger, 0, bftSignedInt32, 4, 4},
    {aftLargeint, 0, bftSignedInt64, 8, 8},
    {aftAutoIncLargeint, 0, bftSignedInt64, 8, 8},
    {aftByte, 0, bftUnsignedInt8, 1, 1},
    {aftAutoIncByte, 0, bftUnsignedInt8, 1, 1},
    {aftWord, 0, bftUnsignedInt16, 2, 2},
    {aftAutoIncWord, 0, bftUnsignedInt16, 2, 2},
    {aftCardinal, 0, bftUnsignedInt32, 4, 4},
    {aftAutoIncCardinal, 0, bftUnsignedInt32, 4, 4},
    {aftSingle, 0, bftSingle, 4, 4},
    {aftDouble, 0, bftDouble, 8, 8},
    {aftExtended, 0, bftExtended, 10, 10},
    {aftBoolean, 0, bftLogical, 2, 2},
    {aftCurrency, 0, bftCurrency, 8, 8},
    {aftDate, 0, bftDate, 4, 4},
    {aftTime, 0, bftTime, 4, 4},
    {aftDateTime, 0, bftDateTime, 8, 8},
    {aftTimeStamp, 0, bftDateTime, 8, 8},
    {aftBytes, 7, bftBytes, 8, 8},
    {aftVarBytes, 7, bftVarBytes, 8, 8},
    {aftBlob, 0, bftBlob, 10, 6},
    {aftGraphic, 0, bftBlob, 10, 6},
    {aftMemo, 0, bftClob, 10, 6},
    {aftFormattedMemo, 0, bftClob, 10, 6},
    {aftWideMemo, 0, bftWideClob, 10, 6},
};

TEST(FieldStorage, EveryDeclaredTypeHasItsBaseTypeAndSizes) {
  for (const TypeRow& row : kTypes) {
    // Names the type in failure output so a failing row can be found.
    SCOPED_TRACE(std::string(AdvancedFieldTypeEnumName(row.type)));
    EXPECT_EQ(BaseTypeOfAdvanced(row.type), row.base);
    EXPECT_EQ(FieldMemorySize(row.base, row.size), row.memory);
    EXPECT_EQ(FieldDiskSize(row.base, row.size), row.disk);
  }
}

// Where several declared types share a base type, the reverse mapping must pick the first in
// declaration order; for example, bftSignedInt32 gives aftInteger rather than aftAutoInc.
TEST(FieldStorage, BaseTypeGoesBackToTheFirstDeclaredTypeStoringIt) {
  const std::pair<TABSBaseFieldType, TABSAdvancedFieldType> cases[] = {
      {bftSignedInt32, aftInteger}, {bftClob, aftMemo},           {bftDateTime, aftDateTime},
      {bftBlob, aftBlob},           {bftSignedInt8, aftShortint}, {bftUnsignedInt32, aftCardinal},
      {bftChar, aftChar},           {bftWideClob, aftWideMemo},   {bftLogical, aftBoolean}};
  for (const auto& [base, advanced] : cases) {
    EXPECT_EQ(AdvancedTypeOfBase(base), advanced) << BaseFieldTypeEnumName(base);
  }
}

TEST(FieldStorage, TypesWithoutStorageAreRefused) {
  struct Case {
    std::function<void()> action;
    int code;
  };
  // aftGuid is refused with 30007 and bftBFile with 30008, both in the type mapping and in the
  // size functions. Unknown or out-of-range type values get 30050, and a size of -1 or above
  // kMaxFieldSize gets 10186.
  const Case cases[] = {
      {[] { BaseTypeOfAdvanced(aftGuid); }, 30007},
      {[] { AdvancedTypeOfBase(bftBFile); }, 30008},
      {[] { BaseTypeOfAdvanced(aftUnknown); }, 30050},
      {[] { BaseTypeOfAdvanced(200); }, 30050},
      {[] { AdvancedTypeOfBase(bftUnknown); }, 30050},
      {[] { FieldDiskSize(bftBFile, 0); }, 30008},
      {[] { FieldMemorySize(99, 0); }, 30050},
      {[] { FieldMemorySize(bftVarchar, -1); }, 10186},
      {[] { FieldDiskSize(bftWideChar, kMaxFieldSize + 1); }, 10186},
      {[] {
         // Three wide strings of kMaxFieldSize each; RecalcFieldOffsets is expected to refuse them
         // together with 10187, a code distinct from the 10186 given to a single oversized field.
         TABSFieldDefs huge(3, MakeFieldDef("W", aftWideString, kMaxFieldSize));
         TABSRecordFormat::RecalcFieldOffsets(huge);
       },
       10187},
  };
  for (const Case& c : cases) EXPECT_EQ(NativeError(c.action), c.code);
  // Also checks the message text: the enum name in quotes, followed by the native code.
  try {
    BaseTypeOfAdvanced(aftGuid);
  } catch (const EABSException& e) {
    EXPECT_STREQ(e.what(), "Unsupported data type 'aftGuid' - Native error: 30007");
  }
}

// One field of every declared type with its lowest and highest values (bytes in the layout).
struct ValueRow {
  TABSAdvancedFieldType type;
  int size;
  Bytes low;
  Bytes high;
};

// Rows follow kTypes, leaving some auto-increment and alias types out; low and high are the bytes
// handed to SetFieldValue. Texts shorter than their field test padding, while aftString's 10
// characters fill a field whose eleventh byte keeps the terminator. The blob-like rows hold a
// 4-byte number and a 2-byte number, which are the 6 disk bytes of a reference.
std::vector<ValueRow> ExtremeValues() {
  const Bytes extendedMax = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x7F};
  const Bytes extendedMin = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF};
  using L = std::numeric_limits<std::int64_t>;
  return {
      {aftChar, 5, Text("A"), Text("\xFF\xFE\xFD\xFC\xFB")},
      {aftString, 10, Text("a"), Text("0123456789")},
      {aftWideChar, 3, {'x', 0}, {0xAC, 0x20, 'a', 0, 0xFF, 0xFF}},
      {aftWideString, 4, {0x01, 0xD8}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {aftShortint, 0, Le<std::int8_t>(-128), Le<std::int8_t>(127)},
      {aftSmallint, 0, Le<std::int16_t>(-32768), Le<std::int16_t>(32767)},
      {aftInteger, 0, Le(std::numeric_limits<std::int32_t>::min()),
       Le(std::numeric_limits<std::int32_t>::max())},
      {aftAutoInc, 0, Le<std::int32_t>(1), Le(std::numeric_limits<std::int32_t>::max())},
      {aftLargeint, 0, Le(L::min()), Le(L::max())},
      {aftAutoIncLargeint, 0, Le(L::min()), Le(L::max())},
      {aftByte, 0, Le<std::uint8_t>(0), Le<std::uint8_t>(255)},
      {aftWord, 0, Le<std::uint16_t>(0), Le<std::uint16_t>(65535)},
      {aftCardinal, 0, Le<std::uint32_t>(0), Le<std::uint32_t>(4294967295u)},
      {aftAutoIncCardinal, 0, Le<std::uint32_t>(0), Le<std::uint32_t>(4294967295u)},
      {aftSingle, 0, Le(std::numeric_limits<float>::lowest()),
       Le(std::numeric_limits<float>::max())},
      {aftDouble, 0, Le(-std::numeric_limits<double>::infinity()),
       Le(std::numeric_limits<double>::max())},
      {aftExtended, 0, extendedMin, extendedMax},
      {aftBoolean, 0, Le<std::uint16_t>(0), Le<std::uint16_t>(0xFFFF)},
      {aftCurrency, 0, Le(-922337203685477.5807), Le(922337203685477.5807)},
      {aftDate, 0, Le(std::numeric_limits<std::int32_t>::min()), Le<std::int32_t>(2958465)},
      {aftTime, 0, Le<std::int32_t>(0), Le<std::int32_t>(86399999)},
      {aftDateTime, 0, Concat(Le<std::int32_t>(1), Le<std::int32_t>(0)),
       Concat(Le<std::int32_t>(2958465), Le<std::int32_t>(86399999))},
      {aftTimeStamp, 0, Concat(Le<std::int32_t>(-693593), Le<std::int32_t>(0)),
       Concat(Le<std::int32_t>(2958465), Le<std::int32_t>(86399999))},
      {aftBytes, 7, Bytes(7, 0), Bytes(7, 0xFF)},
      {aftVarBytes, 7, Bytes{0}, Bytes(8, 0xFF)},
      {aftBlob, 0, Concat(Le<std::int32_t>(-1), Le<std::uint16_t>(0)),
       Concat(Le(std::numeric_limits<std::int32_t>::max()), Le<std::uint16_t>(0xFFFF))},
      {aftMemo, 0, Concat(Le<std::int32_t>(3), Le<std::uint16_t>(255)),
       Concat(Le<std::int32_t>(7), Le<std::uint16_t>(0xFFFF))},
      {aftWideMemo, 0, Concat(Le<std::int32_t>(0), Le<std::uint16_t>(0)),
       Concat(Le<std::int32_t>(9), Le<std::uint16_t>(1))},
  };
}

// What the field must hold after `value` was set: the value cut or padded to the field, texts
// keeping their terminator.
Bytes Expected(const TABSRecordFormat::Field& field, const Bytes& value) {
  // Starts from zeros and copies the value bytes up to the field's memory size; for text types the
  // last one or two bytes are then forced to zero. For example, aftChar of size 2 has 3 memory
  // bytes, so "abc" becomes 'a', 'b', 0.
  Bytes expected(field.memorySize, 0);
  std::copy_n(value.begin(), std::min<std::size_t>(value.size(), expected.size()),
              expected.begin());
  if (IsStringType(field.baseType)) {
    const int terminator = IsWideStringType(field.baseType) ? 2 : 1;
    std::fill(expected.end() - terminator, expected.end(), 0);
  }
  return expected;
}

TEST(RecordFormat, EveryFieldTypeSurvivesTheDiskLayoutWithExtremeAndNullValues) {
  const std::vector<ValueRow> rows = ExtremeValues();
  TABSFieldDefs fields;
  for (const ValueRow& row : rows) {
    fields.push_back(
        MakeFieldDef(std::string(AdvancedFieldTypeEnumName(row.type)), row.type, row.size));
  }
  // Offsets are computed once, for one record holding a field of each row's type.
  const TABSRecordFormat format = TABSRecordFormat::RecalcFieldOffsets(fields);

  for (int pass = 0; pass < 3; ++pass) {  // lowest values, highest values, every other null
    // A fresh buffer starts with every field null, so the fields skipped in the null pass stay
    // null.
    const TABSByteBuffer fresh = format.NewMemoryBuffer();
    Bytes memory(fresh.begin(), fresh.end());
    for (int i = 0; i < format.FieldCount(); ++i) {
      const bool setNull = pass == 2 && i % 2 == 0;
      if (!setNull) format.SetFieldValue(memory, i, pass == 0 ? rows[i].low : rows[i].high);
      // The handle bytes are filled with 0xAB so the check after reading back shows they were not
      // carried through the disk layout.
      if (IsBlobType(format.FieldAt(i).baseType)) {
        // The cache handle after the reference lives only in memory.
        std::fill_n(format.FieldData(memory, i).begin() + kBlobDiskSize, 4, 0xAB);
      }
    }
    // Both targets are prefilled with 0xEE, so any byte a conversion leaves unwritten shows up as
    // a mismatch.
    Bytes disk(format.DiskBufferSize(), 0xEE);
    format.MemoryToDisk(memory, disk);
    Bytes back(format.MemoryBufferSize(), 0xEE);
    format.DiskToMemory(disk, back);

    for (int i = 0; i < format.FieldCount(); ++i) {
      SCOPED_TRACE(fields[i].FName + " pass " + std::to_string(pass));
      const TABSRecordFormat::Field& field = format.FieldAt(i);
      const bool isNull = pass == 2 && i % 2 == 0;
      // The null state must hold both in the disk bitmap and after reading back into memory.
      EXPECT_EQ(TABSRecordFormat::IsNull(back, i), isNull);
      EXPECT_EQ(TABSRecordFormat::IsNull(disk, i), isNull);
      // A null field is expected to hold only zeros, the same as setting an empty value.
      const Bytes value = isNull ? Bytes{} : pass == 0 ? rows[i].low : rows[i].high;
      Bytes expected = Expected(field, value);
      // The disk layout holds the first disk-size bytes at the field's disk offset.
      EXPECT_EQ(
          Bytes(disk.begin() + field.diskOffset, disk.begin() + field.diskOffset + field.diskSize),
          Bytes(expected.begin(), expected.begin() + field.diskSize));
      // Bytes past the disk size must be zero after DiskToMemory. Only blob fields have such
      // bytes, so their 0xAB handle must have been cleared.
      std::fill(expected.begin() + field.diskSize, expected.end(), 0);
      const auto data = format.ReadFieldData(back, i);
      EXPECT_EQ(Bytes(data.begin(), data.end()), expected);
    }
  }
}

TEST(RecordFormat, OffsetsFollowTheBitmapAndTheSizesBefore) {
  // ID takes 4 bytes, Name of size 3 takes 4, Notes takes 10 in memory but 6 on disk, and Flag
  // takes 2; one bitmap byte covers all four fields.
  TABSFieldDefs fields = {MakeFieldDef("ID", aftInteger), MakeFieldDef("Name", aftString, 3),
                          MakeFieldDef("Notes", aftMemo), MakeFieldDef("Flag", aftBoolean)};
  const TABSRecordFormat format = TABSRecordFormat::RecalcFieldOffsets(fields);
  EXPECT_EQ(format.NullBitmapSize(), 1);
  // Memory offsets run 1, 1+4=5, 5+4=9, 9+10=19, ending at 21. The disk offsets differ only after
  // Notes: 9+6=15, ending at 17.
  const int memoryOffsets[] = {1, 5, 9, 19};
  const int diskOffsets[] = {1, 5, 9, 15};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fields[i].FMemoryOffset, memoryOffsets[i]);
    EXPECT_EQ(fields[i].FDiskOffset, diskOffsets[i]);
  }
  EXPECT_EQ(format.MemoryBufferSize(), 21);
  EXPECT_EQ(format.DiskBufferSize(), 17);
}

TEST(RecordFormat, NullBitmapSpansBytesLeastSignificantBitFirst) {
  // 17 fields need ceil(17/8) = 3 bitmap bytes.
  TABSFieldDefs fields(17, MakeFieldDef("F", aftByte));
  const TABSRecordFormat format = TABSRecordFormat::RecalcFieldOffsets(fields);
  EXPECT_EQ(format.NullBitmapSize(), 3);
  const TABSByteBuffer fresh = format.NewMemoryBuffer();
  Bytes memory(fresh.begin(), fresh.end());
  // A set bit means null; only bit 0 of the third byte belongs to a field, so that byte's unused
  // bits start clear.
  EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 3), (Bytes{0xFF, 0xFF, 0x01}));
  for (int i : {0, 7, 8, 16}) format.SetFieldValue(memory, i, Bytes{42});
  // Field i uses bit i%8 of byte i/8: setting fields 0 and 7 gives 0x7E, field 8 gives 0xFE, and
  // field 16 gives 0x00.
  EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 3), (Bytes{0x7E, 0xFE, 0x00}));
  // ClearField sets the null bit again, restoring the second byte to 0xFF.
  format.ClearField(memory, 8);
  EXPECT_TRUE(TABSRecordFormat::IsNull(memory, 8));
  EXPECT_EQ(memory[1], 0xFF);
}

TEST(RecordFormat, EmptyTextsAreStoredAsNullButEmptyBytesAreNot) {
  TABSFieldDefs fields = {MakeFieldDef("S", aftString, 5), MakeFieldDef("W", aftWideString, 5),
                          MakeFieldDef("C", aftChar, 2), MakeFieldDef("B", aftBytes, 2)};
  const TABSRecordFormat format = TABSRecordFormat::RecalcFieldOffsets(fields);
  struct Case {
    int field;
    Bytes value;
    bool isNull;
  };
  // In the varchar and wide varchar fields, a value that is empty or begins with a zero character
  // is stored as null, even with characters after the zero. A fixed char value cut to fit is not
  // null, and neither is any bytes value, even an empty one.
  const Case cases[] = {
      {0, {}, true},
      {0, {0}, true},
      {0, {0, 'x'}, true},
      {0, {'x'}, false},
      {1, {0, 0, 'x', 0}, true},
      {1, {'x', 0}, false},
      {1, {0}, true},
      {2, {'a', 'b', 'c'}, false},
      {3, {0, 0}, false},
      {3, {}, false},
  };
  for (const Case& c : cases) {
    const TABSByteBuffer fresh = format.NewMemoryBuffer();
    Bytes memory(fresh.begin(), fresh.end());
    format.SetFieldValue(memory, c.field, c.value);
    EXPECT_EQ(TABSRecordFormat::IsNull(memory, c.field), c.isNull) << c.field;
  }
  // A value longer than a text field is cut and keeps the terminator.
  const TABSByteBuffer fresh = format.NewMemoryBuffer();
  Bytes memory(fresh.begin(), fresh.end());
  format.SetFieldValue(memory, 2, Text("abc"));
  const auto data = format.ReadFieldData(memory, 2);
  // The char field of size 2 has 3 memory bytes; the third is forced to the terminator, which
  // drops 'c'.
  EXPECT_EQ(Bytes(data.begin(), data.end()), (Bytes{'a', 'b', 0}));
}

TEST(RecordFormat, BlobFieldsHoldTheirReferenceAndNullMeansNoBlob) {
  TABSFieldDefs fields = {MakeFieldDef("ID", aftInteger), MakeFieldDef("Notes", aftMemo),
                          MakeFieldDef("Picture", aftGraphic)};
  const TABSRecordFormat format = TABSRecordFormat::RecalcFieldOffsets(fields);
  const TABSByteBuffer fresh = format.NewMemoryBuffer();
  Bytes memory(fresh.begin(), fresh.end());
  // A fresh, null blob field reads as kNoBlob.
  EXPECT_EQ(format.BlobReference(memory, 1), kNoBlob);
  format.SetBlobReference(memory, 1, {1234, kChainedBlobItemNo});
  format.SetBlobReference(memory, 2, {77, 3});
  EXPECT_FALSE(TABSRecordFormat::IsNull(memory, 1));
  // Notes starts at memory offset 5, after the bitmap byte and the 4-byte ID. Its first 4 bytes
  // hold page 1234 (0x04D2), low byte first, and the next 2 bytes hold the item number.
  EXPECT_EQ(Bytes(memory.begin() + 5, memory.begin() + 11), (Bytes{0xD2, 0x04, 0, 0, 0xFF, 0xFF}));

  Bytes disk(format.DiskBufferSize());
  format.MemoryToDisk(memory, disk);
  Bytes back(format.MemoryBufferSize());
  format.DiskToMemory(disk, back);
  // Both references survive the disk round trip, including the chained item number.
  EXPECT_EQ(format.BlobReference(back, 1), (TABSPageItemID{1234, kChainedBlobItemNo}));
  EXPECT_EQ(format.BlobReference(back, 2), (TABSPageItemID{77, 3}));

  format.SetBlobReference(back, 2, {0, 9});  // page 0: no blob
  // Setting page 0 marks the field null, and reading it back gives kNoBlob whatever item number
  // was passed.
  EXPECT_TRUE(TABSRecordFormat::IsNull(back, 2));
  EXPECT_EQ(format.BlobReference(back, 2), kNoBlob);
  // Field 0 is an integer, so reading or writing a reference on it is refused with 20171.
  EXPECT_EQ(NativeError([&] { format.BlobReference(back, 0); }), 20171);
  EXPECT_EQ(NativeError([&] { format.SetBlobReference(back, 0, {5, 0}); }), 20171);
}

TEST(RecordFormat, MisuseRaisesInsteadOfTouchingMemory) {
  TABSFieldDefs fields = {MakeFieldDef("A", aftInteger), MakeFieldDef("B", aftLargeint)};
  const TABSRecordFormat format = TABSRecordFormat::RecalcFieldOffsets(fields);
  // The bitmap byte plus A at bytes 1 to 4 and B at bytes 5 to 12 need 13 bytes. A 6-byte buffer
  // ends inside B, so FieldData for field 1 must be refused instead of reading past the buffer.
  Bytes shortBuffer(6);
  Bytes disk(format.DiskBufferSize());
  // Only indexes 0 and 1 exist.
  EXPECT_EQ(NativeError([&] { format.FieldAt(2); }), 10000);
  EXPECT_EQ(NativeError([&] { format.FieldAt(-1); }), 10000);
  EXPECT_EQ(NativeError([&] { format.FieldData(std::span<std::uint8_t>(shortBuffer), 1); }), 10002);
  // The conversions check their buffer lengths as well; here any nonzero code is accepted.
  EXPECT_NE(NativeError([&] { format.MemoryToDisk(shortBuffer, disk); }), 0);
  EXPECT_NE(NativeError([&] { format.DiskToMemory(shortBuffer, disk); }), 0);
}

}  // namespace
}  // namespace estampo
