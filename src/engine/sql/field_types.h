// The engine's value types. TABSBaseFieldType is how a value is stored and held in a
// TABSVariant; TABSAdvancedFieldType is the type a column is declared with and the type an
// expression reports. The numbers of both enumerations are stored in table definitions.
#pragma once

#include <cstdint>

namespace estampo {

enum TABSBaseFieldType : std::uint8_t {
  bftUnknown,
  bftChar,
  bftWideChar,
  bftVarchar,
  bftWideVarchar,
  bftSignedInt8,
  bftSignedInt16,
  bftSignedInt32,
  bftSignedInt64,
  bftUnsignedInt8,
  bftUnsignedInt16,
  bftUnsignedInt32,
  bftSingle,
  bftDouble,
  bftExtended,
  bftDate,
  bftTime,
  bftDateTime,
  bftBlob,
  bftClob,
  bftWideClob,
  bftLogical,
  bftCurrency,
  bftBytes,
  bftVarBytes,
  bftBFile
};

enum TABSAdvancedFieldType : std::uint8_t {
  aftUnknown,
  aftChar,
  aftString,
  aftWideChar,
  aftWideString,
  aftShortint,
  aftSmallint,
  aftInteger,
  aftLargeint,
  aftByte,
  aftWord,
  aftCardinal,
  aftAutoInc,
  aftAutoIncShortint,
  aftAutoIncSmallint,
  aftAutoIncInteger,
  aftAutoIncLargeint,
  aftAutoIncByte,
  aftAutoIncWord,
  aftAutoIncCardinal,
  aftSingle,
  aftDouble,
  aftExtended,
  aftBoolean,
  aftCurrency,
  aftDate,
  aftTime,
  aftDateTime,
  aftTimeStamp,
  aftBytes,
  aftVarBytes,
  aftBlob,
  aftGraphic,
  aftMemo,
  aftFormattedMemo,
  aftWideMemo,
  aftGuid
};

// The enumeration name ("bftVarchar"), for messages and listings.
const char* BaseFieldTypeName(TABSBaseFieldType type);

inline bool IsStringType(TABSBaseFieldType t) { return t >= bftChar && t <= bftWideVarchar; }
inline bool IsWideStringType(TABSBaseFieldType t) {
  return t == bftWideChar || t == bftWideVarchar;
}
inline bool IsIntegerType(TABSBaseFieldType t) {
  return t >= bftSignedInt8 && t <= bftUnsignedInt32;
}
inline bool IsFloatType(TABSBaseFieldType t) { return t >= bftSingle && t <= bftExtended; }
inline bool IsNumericType(TABSBaseFieldType t) {
  return IsIntegerType(t) || IsFloatType(t) || t == bftCurrency;
}
inline bool IsDateTimeType(TABSBaseFieldType t) { return t >= bftDate && t <= bftDateTime; }
inline bool IsBlobType(TABSBaseFieldType t) { return t >= bftBlob && t <= bftWideClob; }

}  // namespace estampo
