// How each field type is stored: the base type behind a declared type, and the bytes a value
// takes in the memory layout of a record (what cursors see) and in its disk layout (what record
// pages hold). Texts and byte strings take their declared size plus one (wide texts twice that);
// blobs hold a 6-byte reference on disk and that reference plus a 4-byte cache handle in memory.
#pragma once

#include <cstdint>

#include "engine/base/field_types.h"

namespace estampo {

inline constexpr int kBlobDiskSize = 6;
inline constexpr int kBlobMemorySize = 10;

// Largest declared size of a field, so that every field's bytes fit a 32-bit size.
inline constexpr int kMaxFieldSize = 0x3FFFFFFE;

// Bytes of a field of `baseType` and declared size `fieldSize` in each layout. Raise like
// AdvancedTypeOfBase for a type without storage, and "Invalid field size: %d" (10186) for a size
// below 0 or above kMaxFieldSize.
int FieldMemorySize(int baseType, int fieldSize);
int FieldDiskSize(int baseType, int fieldSize);

}  // namespace estampo
