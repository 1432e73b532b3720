// The engine's value types as both the storage and the SQL layer see them. TABSBaseFieldType is
// how a value is stored and held in a TABSVariant; TABSAdvancedFieldType is the type a column is
// declared with and the type an expression reports. Their enumeration names ("bftVarchar",
// "aftMemo") appear in messages and listings, from one table each.
#pragma once

#include <string_view>

#include "engine/base/field_type_enums.h"

namespace estampo {

// The enumeration name, or an empty text for a number out of range.
std::string_view BaseFieldTypeEnumName(int type);
std::string_view AdvancedFieldTypeEnumName(int type);
// The enumeration name, "bftUnknown" for a number out of range.
std::string_view BaseFieldTypeName(TABSBaseFieldType type);

// The base type that stores a declared type. Raises "Unsupported data type '%s'" (30007) for
// aftGuid and "Unknown DataType: '%s'" (30050) for aftUnknown or a number out of range.
TABSBaseFieldType BaseTypeOfAdvanced(int advancedType);

// The first declared type stored as `baseType` (bftSignedInt32 -> aftInteger, bftClob ->
// aftMemo). Raises "Unsupported data type '%s'" (30008) for bftBFile and "Unknown DataType: '%s'"
// (30050) for bftUnknown or a number out of range.
TABSAdvancedFieldType AdvancedTypeOfBase(int baseType);

inline bool IsStringType(int t) { return t >= bftChar && t <= bftWideVarchar; }
inline bool IsWideStringType(int t) { return t == bftWideChar || t == bftWideVarchar; }
inline bool IsIntegerType(int t) { return t >= bftSignedInt8 && t <= bftUnsignedInt32; }
inline bool IsFloatType(int t) { return t >= bftSingle && t <= bftExtended; }
inline bool IsNumericType(int t) { return IsIntegerType(t) || IsFloatType(t) || t == bftCurrency; }
inline bool IsDateTimeType(int t) { return t >= bftDate && t <= bftDateTime; }
inline bool IsBlobType(int t) { return t >= bftBlob && t <= bftWideClob; }

}  // namespace estampo
