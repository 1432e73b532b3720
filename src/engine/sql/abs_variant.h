// TABSVariant: the engine's typed, nullable value. It holds one value of a TABSBaseFieldType,
// either in its own storage or linked to bytes owned by someone else (a record buffer), which
// it then reads in place and never frees.
//
// Representations: 8-bit texts are Windows-1252 bytes, UTF-16 texts are char16_t units, both
// zero-terminated with the terminator counted in the data size; numbers are native; dates are
// day numbers, times milliseconds since midnight, date-times a date number then a time number;
// booleans are 16-bit. A value is NULL when it is flagged so or holds no data, and setting a
// text to the empty string leaves it NULL: the engine does not tell the empty text from NULL.
//
// Owned storage keeps its capacity across assignments, so a value that is overwritten with
// values of similar size allocates only once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/field_types.h"

namespace estampo {

enum TABSCompareResult : std::uint8_t {
  cmprEqual,
  cmprLower,
  cmprGreater,
  cmprLeftNull,
  cmprRightNull,
  cmprBothNull
};

class TABSVariant {
 public:
  explicit TABSVariant(TABSBaseFieldType type = bftUnknown) : FDataType(type) {}
  TABSVariant(const TABSVariant& other) { Assign(other, true); }
  TABSVariant& operator=(const TABSVariant& other) {
    if (this != &other) Assign(other, true);
    return *this;
  }

  TABSBaseFieldType DataType() const { return FDataType; }
  int DataSize() const { return FIsNull ? 0 : FDataSize; }
  const void* Data() const { return FIsNull ? nullptr : FPData; }
  bool IsDataLinked() const { return FIsDataLinked; }
  bool GetIsNull() const { return FIsNull || FPData == nullptr; }

  // Drops the value: NULL of `type`.
  void Clear(TABSBaseFieldType type = bftUnknown);
  // NULL, keeping the type.
  void SetNull();
  // On a NULL value only the type changes; otherwise the value is converted, and a failed
  // conversion leaves a NULL of the new type.
  void SetDataType(TABSBaseFieldType type);

  // Copies type, size and null flag; with `copyData` the bytes are copied and owned, without it
  // the value reads the source's bytes in place.
  void Assign(const TABSVariant& source, bool copyData);
  // Takes `size` raw bytes of `type`, copied or linked.
  void SetData(const void* buffer, int size, bool copy, TABSBaseFieldType type);

  void SetAsShortint(std::int8_t v) { SetFixed(bftSignedInt8, &v, sizeof v); }
  void SetAsSmallint(std::int16_t v) { SetFixed(bftSignedInt16, &v, sizeof v); }
  void SetAsInteger(std::int32_t v) { SetFixed(bftSignedInt32, &v, sizeof v); }
  void SetAsInt64(std::int64_t v) { SetFixed(bftSignedInt64, &v, sizeof v); }
  void SetAsByte(std::uint8_t v) { SetFixed(bftUnsignedInt8, &v, sizeof v); }
  void SetAsWord(std::uint16_t v) { SetFixed(bftUnsignedInt16, &v, sizeof v); }
  void SetAsCardinal(std::uint32_t v) { SetFixed(bftUnsignedInt32, &v, sizeof v); }
  void SetAsSingle(float v) { SetFixed(bftSingle, &v, sizeof v); }
  void SetAsDouble(double v) { SetFixed(bftDouble, &v, sizeof v); }
  void SetAsExtended(long double v);
  void SetAsCurrency(double v) { SetFixed(bftCurrency, &v, sizeof v); }
  void SetAsBoolean(bool v);
  // Day number (days since 1 January of year 1, that day being 1).
  void SetAsABSDate(std::int32_t day) { SetFixed(bftDate, &day, sizeof day); }
  // Milliseconds since midnight.
  void SetAsABSTime(std::int32_t ms) { SetFixed(bftTime, &ms, sizeof ms); }
  void SetAsABSDateTime(std::int32_t day, std::int32_t ms);
  // 8-bit text in Windows-1252 bytes; the empty text is NULL.
  void SetAsAnsiString(std::string_view bytes);
  // UTF-16 text; the empty text is NULL.
  void SetAsWideString(std::u16string_view text);
  // UTF-8 text, held as 8-bit text when every character has a Windows-1252 form, else as
  // UTF-16 text.
  void SetAsString(std::string_view utf8);

  // The platform's date-time number: days since 30 December 1899 plus the fraction of the day.
  void SetAsTDateTime(double value);
  void SetAsTDate(double value);
  void SetAsTTime(double value);
  // Raw bytes (bftBlob, bftBytes, bftVarBytes): no terminator is added.
  void SetAsBytes(std::string_view bytes, TABSBaseFieldType type = bftBlob);

  // Typed getters convert from the stored type. A non-text getter on NULL raises "Value is Null"
  // (30016); a text getter on NULL yields the empty text.
  std::int8_t GetAsShortint() const { return static_cast<std::int8_t>(GetAsInt64()); }
  std::int16_t GetAsSmallint() const { return static_cast<std::int16_t>(GetAsInt64()); }
  std::int32_t GetAsInteger() const;
  std::uint8_t GetAsByte() const { return static_cast<std::uint8_t>(GetAsInt64()); }
  std::uint16_t GetAsWord() const { return static_cast<std::uint16_t>(GetAsInt64()); }
  std::uint32_t GetAsCardinal() const { return static_cast<std::uint32_t>(GetAsInt64()); }
  float GetAsSingle() const { return static_cast<float>(GetAsExtended()); }
  double GetAsCurrency() const { return GetAsDouble(); }
  std::int64_t GetAsInt64() const;
  double GetAsDouble() const;
  long double GetAsExtended() const;
  bool GetAsBoolean() const;
  // 8-bit text (Windows-1252 bytes).
  std::string GetAsAnsiString() const;
  std::u16string GetAsWideString() const;
  // UTF-8 text.
  std::string GetAsString() const;
  std::int32_t GetAsABSDate() const;
  std::int32_t GetAsABSTime() const;
  // {day number, milliseconds}.
  std::pair<std::int32_t, std::int32_t> GetAsABSDateTime() const;
  double GetAsTDateTime() const;
  double GetAsTDate() const { return GetAsABSDate() - 693594.0; }
  double GetAsTTime() const { return GetAsABSTime() / 86400000.0; }
  // The raw bytes of the value (texts without their terminator).
  std::string GetAsBytes() const;

  // The value record of stored definitions: data type (1 byte), is-null (1 byte), and when not
  // NULL the data size (4 bytes, little-endian) and the data bytes.
  void SaveToStream(std::string& out) const;
  // Reads a value record at `pos` and moves `pos` past it; false when the bytes are too short.
  bool LoadFromStream(std::string_view in, std::size_t& pos);

  // Converts in place; a value that cannot be converted raises EConvertError.
  void Cast(TABSBaseFieldType newType);
  bool IsNumericDataType() const { return IsNumericType(FDataType); }
  bool IsStringDataType() const { return IsStringType(FDataType); }
  bool IsWideStringDataType() const { return IsWideStringType(FDataType); }
  bool IsBlobDataType() const { return IsBlobType(FDataType); }
  bool IsDateTimeDataType() const { return IsDateTimeType(FDataType); }

  // Copies the data to `buffer`; `maxSize` -1 means unlimited, a larger value raises "Buffer
  // size exceeded" (20056). False for NULL and for texts of one byte or less (stored as NULL).
  bool CopyDataToAddress(void* buffer, int maxSize) const;

  // Compares with `value` after converting both to their common type. With
  // `trueFalseNullLogic` NULLs give the cmpr...Null results; without it NULL equals NULL and
  // sorts below every value. Raises 30044 for types that cannot be compared.
  TABSCompareResult Compare(const TABSVariant& value, bool trueFalseNullLogic, bool caseInsensitive,
                            bool partialKey) const;

  // Arithmetic in place on this value as the left operand (see the NULL rules of ADD).
  void InvertValue();
  void Add(const TABSVariant& value);
  void Sub(const TABSVariant& value);
  void Mul(const TABSVariant& value);
  void Division(const TABSVariant& value);

  // Text length in characters, or -1 when the value is no text.
  int StrLen() const;
  // A UTF-16 text whose every character survives the trip to 8-bit text becomes bftVarchar.
  void TryToReduceWideStringToAnsiString();

 private:
  void SetFixed(TABSBaseFieldType type, const void* data, int size);
  unsigned char* Reserve(int size);

  TABSBaseFieldType FDataType = bftUnknown;
  bool FIsNull = true;
  bool FIsDataLinked = false;
  int FDataSize = 0;
  const unsigned char* FPData = nullptr;
  alignas(16) unsigned char FInline[16] = {};
  std::vector<unsigned char> FOwned;
};

}  // namespace estampo
