/*
 * Maps the two field type enumerations to their printed names and to each other, using three
 * constant tables indexed by enumeration value. The name lookups check bounds and give an empty
 * view out of range. The conversions raise EABSException for unsupported or unknown values, naming
 * the value by its enumeration name or, when out of range, by its number. The base-to-declared
 * conversion scans kBaseOfAdvanced, so that table's order decides which declared type a shared
 * base type maps back to.
 */
#include "engine/base/field_types.h"

#include <array>
#include <string>

#include "engine/base/abs_exception.h"

namespace estampo {
namespace {

// The index is the enumeration value, so the names must stay in exactly the enumeration's order.
constexpr std::array<std::string_view, bftBFile + 1> kBaseNames = {
    "bftUnknown",       "bftChar",          "bftWideChar",    "bftVarchar",     "bftWideVarchar",
    "bftSignedInt8",    "bftSignedInt16",   "bftSignedInt32", "bftSignedInt64", "bftUnsignedInt8",
    "bftUnsignedInt16", "bftUnsignedInt32", "bftSingle",      "bftDouble",      "bftExtended",
    "bftDate",          "bftTime",          "bftDateTime",    "bftBlob",        "bftClob",
    "bftWideClob",      "bftLogical",       "bftCurrency",    "bftBytes",       "bftVarBytes",
    "bftBFile"};

// Indexed by TABSAdvancedFieldType value in the same way, one name per enumerator.
constexpr std::array<std::string_view, aftGuid + 1> kAdvancedNames = {"aftUnknown",
                                                                      "aftChar",
                                                                      "aftString",
                                                                      "aftWideChar",
                                                                      "aftWideString",
                                                                      "aftShortint",
                                                                      "aftSmallint",
                                                                      "aftInteger",
                                                                      "aftLargeint",
                                                                      "aftByte",
                                                                      "aftWord",
                                                                      "aftCardinal",
                                                                      "aftAutoInc",
                                                                      "aftAutoIncShortint",
                                                                      "aftAutoIncSmallint",
                                                                      "aftAutoIncInteger",
                                                                      "aftAutoIncLargeint",
                                                                      "aftAutoIncByte",
                                                                      "aftAutoIncWord",
                                                                      "aftAutoIncCardinal",
                                                                      "aftSingle",
                                                                      "aftDouble",
                                                                      "aftExtended",
                                                                      "aftBoolean",
                                                                      "aftCurrency",
                                                                      "aftDate",
                                                                      "aftTime",
                                                                      "aftDateTime",
                                                                      "aftTimeStamp",
                                                                      "aftBytes",
                                                                      "aftVarBytes",
                                                                      "aftBlob",
                                                                      "aftGraphic",
                                                                      "aftMemo",
                                                                      "aftFormattedMemo",
                                                                      "aftWideMemo",
                                                                      "aftGuid"};

// Base type of every declared type, in declaration order; aftUnknown and aftGuid have none.
constexpr std::array<TABSBaseFieldType, aftGuid + 1> kBaseOfAdvanced = {
    bftUnknown,       bftChar,          bftVarchar,      bftWideChar,      bftWideVarchar,
    bftSignedInt8,    bftSignedInt16,   bftSignedInt32,  bftSignedInt64,   bftUnsignedInt8,
    bftUnsignedInt16, bftUnsignedInt32, bftSignedInt32,  bftSignedInt8,    bftSignedInt16,
    bftSignedInt32,   bftSignedInt64,   bftUnsignedInt8, bftUnsignedInt16, bftUnsignedInt32,
    bftSingle,        bftDouble,        bftExtended,     bftLogical,       bftCurrency,
    bftDate,          bftTime,          bftDateTime,     bftDateTime,      bftBytes,
    bftVarBytes,      bftBlob,          bftBlob,         bftClob,          bftClob,
    bftWideClob,      bftUnknown};

// Marked noreturn so that AdvancedTypeOfBase can end with this call and needs no return statement
// after it.
[[noreturn]] void RaiseUnknownType(std::string_view name) {
  throw EABSException(30050, "Unknown DataType: '%s'", {name});
}

// An out-of-range value has no enumeration name, so the message shows the number instead: 99 gives
// "Unknown DataType: '99'".
std::string NumberOrName(std::string_view name, int type) {
  return name.empty() ? std::to_string(type) : std::string(name);
}

}  // namespace

std::string_view BaseFieldTypeEnumName(int type) {
  // Comparing as int makes negative values fall out of range as well.
  return type >= 0 && type < int(kBaseNames.size()) ? kBaseNames[type] : std::string_view();
}

std::string_view BaseFieldTypeName(TABSBaseFieldType type) {
  std::string_view name = BaseFieldTypeEnumName(type);
  // A value cast into TABSBaseFieldType from outside the enumeration falls back to "bftUnknown"
  // rather than an empty text.
  return name.empty() ? kBaseNames[bftUnknown] : name;
}

std::string_view AdvancedFieldTypeEnumName(int type) {
  return type >= 0 && type < int(kAdvancedNames.size()) ? kAdvancedNames[type] : std::string_view();
}

TABSBaseFieldType BaseTypeOfAdvanced(int advancedType) {
  // aftGuid is tested before the range check because it lies inside the range, but its table slot
  // holds bftUnknown.
  if (advancedType == aftGuid) {
    throw EABSException(30007, "Unsupported data type '%s'", {"aftGuid"});
  }
  // aftUnknown, negative values and values past aftGuid are rejected before the table is indexed.
  if (advancedType <= aftUnknown || advancedType > aftGuid) {
    RaiseUnknownType(NumberOrName(AdvancedFieldTypeEnumName(advancedType), advancedType));
  }
  // Several declared types share one base type: aftAutoIncInteger gives bftSignedInt32 and
  // aftTimeStamp gives bftDateTime.
  return kBaseOfAdvanced[advancedType];
}

TABSAdvancedFieldType AdvancedTypeOfBase(int baseType) {
  if (baseType == bftBFile) {
    throw EABSException(30008, "Unsupported data type '%s'", {"bftBFile"});
  }
  // The scan runs from aftChar up to, but not including, aftGuid and takes the first hit, so a
  // shared base type maps to the earliest declared type: bftSignedInt32 gives aftInteger, not
  // aftAutoInc, and bftVarchar gives aftString.
  for (int a = aftChar; a < aftGuid; ++a) {
    if (baseType != bftUnknown && kBaseOfAdvanced[a] == baseType) {
      return static_cast<TABSAdvancedFieldType>(a);
    }
  }
  // Any base value with no match, including bftUnknown and out-of-range numbers, ends here with
  // error 30050.
  RaiseUnknownType(NumberOrName(BaseFieldTypeEnumName(baseType), baseType));
}

}  // namespace estampo
