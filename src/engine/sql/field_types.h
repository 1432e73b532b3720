// Helpers over the engine's value types (defined with the storage layer, which writes their
// numbers into table definitions). TABSBaseFieldType is how a value is stored and held in a
// TABSVariant; TABSAdvancedFieldType is the type a column is declared with and the type an
// expression reports.
#pragma once

#include <cstdint>

#include "engine/storage/field_type_enums.h"

namespace estampo {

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
