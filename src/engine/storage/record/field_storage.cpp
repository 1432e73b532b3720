/*
 * Works out the bytes a field value takes in a record's memory layout and in its disk layout. Both
 * public functions share SizedFieldBytes and differ only for blobs, which take fixed sizes.
 */
#include "engine/storage/record/field_storage.h"

#include <string>

#include "engine/base/abs_exception.h"
#include "engine/base/field_types.h"

namespace estampo {
namespace {

// Bytes of the fixed-size base types, in both layouts.
int FixedSize(int baseType) {
  // Answers 0 for any type not listed, which SizedFieldBytes takes as having no fixed size.
  switch (baseType) {
    case bftSignedInt8:
    case bftUnsignedInt8:
      return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
    case bftLogical:
      return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
    case bftSingle:
    case bftDate:
    case bftTime:
      return 4;
    case bftSignedInt64:
    case bftDouble:
    case bftCurrency:
    case bftDateTime:
      return 8;
    case bftExtended:
      return 10;
    default:
      return 0;
  }
}

int SizedFieldBytes(int baseType, int fieldSize) {
  // The upper bound keeps 2 * (fieldSize + 1) within an int: at kMaxFieldSize that is 0x7FFFFFFE.
  if (fieldSize < 0 || fieldSize > kMaxFieldSize) {
    throw EABSException(10186, "Invalid field size: %d", {fieldSize});
  }
  // A wide text takes two bytes per character plus a two-byte terminator, so a declared size of 10
  // gives 22 bytes.
  if (IsWideStringType(baseType)) return 2 * (fieldSize + 1);
  if (IsStringType(baseType) || baseType == bftBytes || baseType == bftVarBytes) {
    return fieldSize + 1;
  }
  if (int size = FixedSize(baseType); size > 0) return size;
  AdvancedTypeOfBase(baseType);  // raises for a type without storage
  // Reached when AdvancedTypeOfBase returns for the type; the message names it by its base type
  // name.
  throw EABSException(30050, "Unknown DataType: '%s'",
                      {BaseFieldTypeName(TABSBaseFieldType(baseType))});
}

}  // namespace

int FieldMemorySize(int baseType, int fieldSize) {
  return IsBlobType(baseType) ? kBlobMemorySize : SizedFieldBytes(baseType, fieldSize);
}

int FieldDiskSize(int baseType, int fieldSize) {
  return IsBlobType(baseType) ? kBlobDiskSize : SizedFieldBytes(baseType, fieldSize);
}

}  // namespace estampo
