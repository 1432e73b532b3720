// How each field type is stored: the base type behind a declared type, and the bytes a value
// takes in the memory layout of a record (what cursors see) and in its disk layout (what record
// pages hold). Texts and byte strings take their declared size plus one (wide texts twice that);
// blobs hold a 6-byte reference on disk and that reference plus a 4-byte cache handle in memory.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/storage/field_type_enums.h"

namespace estampo {

inline constexpr int kBlobDiskSize = 6;
inline constexpr int kBlobMemorySize = 10;
// Block size of a blob field that does not name one.
inline constexpr std::int32_t kDefaultBLOBBlockSize = 102400;

// "bftVarchar", "aftMemo": the enumeration names used in messages.
std::string_view BaseFieldTypeEnumName(int type);
std::string_view AdvancedFieldTypeEnumName(int type);

// The base type that stores a declared type. Raises "Unsupported data type '%s'" (30007) for
// aftGuid and "Unknown DataType: '%s'" (30050) for aftUnknown or a number out of range.
TABSBaseFieldType BaseTypeOfAdvanced(int advancedType);

// The first declared type stored as `baseType` (bftSignedInt32 -> aftInteger, bftClob ->
// aftMemo). Raises "Unsupported data type '%s'" (30008) for bftBFile and "Unknown DataType: '%s'"
// (30050) for bftUnknown or a number out of range.
TABSAdvancedFieldType AdvancedTypeOfBase(int baseType);

inline bool IsBlobBaseType(int t) { return t >= bftBlob && t <= bftWideClob; }
inline bool IsTextBaseType(int t) { return t >= bftChar && t <= bftWideVarchar; }
inline bool IsWideTextBaseType(int t) { return t == bftWideChar || t == bftWideVarchar; }

// Largest declared size of a field, so that every field's bytes fit a 32-bit size.
inline constexpr int kMaxFieldSize = 0x3FFFFFFE;

// Bytes of a field of `baseType` and declared size `fieldSize` in each layout. Raise like
// AdvancedTypeOfBase for a type without storage, and "Invalid field size: %d" (10186) for a size
// below 0 or above kMaxFieldSize.
int FieldMemorySize(int baseType, int fieldSize);
int FieldDiskSize(int baseType, int fieldSize);

}  // namespace estampo
