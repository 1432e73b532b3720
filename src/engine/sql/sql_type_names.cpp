/*
 * Maps SQL type names to engine field types through one fixed table, searched linearly in both
 * directions. A lookup by name upper-cases the input and returns the first row with exactly that
 * name. For names listed more than once, such as FLOAT and BLOB, only the first row's values are
 * returned. A lookup by advanced type returns the first row of that type, and so its first-listed
 * name. The remaining helpers classify advanced types for column definitions.
 */
#include "engine/sql/sql_type_names.h"

#include <cctype>
#include <string>

namespace estampo {

namespace {

// Row order is part of the behaviour: the first row for each name and each advanced type is the
// one returned. For example, aftDouble yields the FLOAT row with dataset type 6, and aftString
// yields STRING. Reordering rows changes these results.
const TSQLTypeName kTypeNames[] = {{"CHAR", aftChar, bftChar, 23},
                                   {"FIXEDCHAR", aftChar, bftChar, 23},
                                   {"STRING", aftString, bftVarchar, 1},
                                   {"VARCHAR", aftString, bftVarchar, 1},
                                   {"VARCHAR2", aftString, bftVarchar, 1},
                                   {"WIDECHAR", aftWideChar, bftWideChar, 24},
                                   {"FIXEDWIDECHAR", aftWideChar, bftWideChar, 24},
                                   {"WIDESTRING", aftWideString, bftWideVarchar, 24},
                                   {"WIDEVARCHAR", aftWideString, bftWideVarchar, 24},
                                   {"SMALLINT", aftSmallint, bftSignedInt16, 2},
                                   {"SIGNEDINT16", aftSmallint, bftSignedInt16, 2},
                                   {"SHORTINT", aftShortint, bftSignedInt8, 2},
                                   {"SIGNEDINT8", aftShortint, bftSignedInt8, 2},
                                   {"INTEGER", aftInteger, bftSignedInt32, 3},
                                   {"SIGNEDINT32", aftInteger, bftSignedInt32, 3},
                                   {"LARGEINT", aftLargeint, bftSignedInt64, 25},
                                   {"INT64", aftLargeint, bftSignedInt64, 25},
                                   {"SIGNEDINT64", aftLargeint, bftSignedInt64, 25},
                                   {"WORD", aftWord, bftUnsignedInt16, 4},
                                   {"UNSIGNEDINT16", aftWord, bftUnsignedInt16, 4},
                                   {"BYTE", aftByte, bftUnsignedInt8, 4},
                                   {"UNSIGNEDINT8", aftByte, bftUnsignedInt8, 4},
                                   {"CARDINAL", aftCardinal, bftUnsignedInt32, 25},
                                   {"UNSIGNEDINT32", aftCardinal, bftUnsignedInt32, 25},
                                   {"AUTOINC", aftAutoInc, bftSignedInt32, 14},
                                   {"AUTOINCSHORTINT", aftAutoIncShortint, bftSignedInt8, 14},
                                   {"AUTOINCSMALLINT", aftAutoIncSmallint, bftSignedInt16, 14},
                                   {"AUTOINCINTEGER", aftAutoIncInteger, bftSignedInt32, 14},
                                   {"AUTOINCLARGEINT", aftAutoIncLargeint, bftSignedInt64, 25},
                                   {"AUTOINCBYTE", aftAutoIncByte, bftUnsignedInt8, 14},
                                   {"AUTOINCWORD", aftAutoIncWord, bftUnsignedInt16, 14},
                                   {"AUTOINCCARDINAL", aftAutoIncCardinal, bftUnsignedInt32, 14},
                                   {"FLOAT", aftDouble, bftDouble, 6},
                                   {"FLOAT", aftDouble, bftDouble, 8},
                                   {"SINGLE", aftSingle, bftSingle, 6},
                                   {"DOUBLE", aftDouble, bftDouble, 6},
                                   {"EXTENDED", aftExtended, bftExtended, 6},
                                   {"LOGICAL", aftBoolean, bftLogical, 5},
                                   {"BOOLEAN", aftBoolean, bftLogical, 5},
                                   {"BOOL", aftBoolean, bftLogical, 5},
                                   {"BIT", aftBoolean, bftLogical, 5},
                                   {"CURRENCY", aftCurrency, bftCurrency, 7},
                                   {"MONEY", aftCurrency, bftCurrency, 7},
                                   {"DATE", aftDate, bftDate, 9},
                                   {"TIME", aftTime, bftTime, 10},
                                   {"DATETIME", aftDateTime, bftDateTime, 11},
                                   {"TIMESTAMP", aftTimeStamp, bftDateTime, 36},
                                   {"BYTES", aftBytes, bftBytes, 12},
                                   {"VARBYTES", aftVarBytes, bftVarBytes, 13},
                                   {"BLOB", aftBlob, bftBlob, 15},
                                   {"BLOB", aftBlob, bftBlob, 19},
                                   {"BLOB", aftBlob, bftBlob, 21},
                                   {"BLOB", aftBlob, bftBlob, 20},
                                   {"BLOB", aftBlob, bftBlob, 30},
                                   {"BLOB", aftBlob, bftBlob, 31},
                                   {"GRAPHIC", aftGraphic, bftBlob, 17},
                                   {"MEMO", aftMemo, bftClob, 16},
                                   {"CLOB", aftMemo, bftClob, 16},
                                   {"FORMATTEDMEMO", aftFormattedMemo, bftClob, 18},
                                   {"WIDEMEMO", aftWideMemo, bftWideClob, 39},
                                   {"WIDECLOB", aftWideMemo, bftWideClob, 39},
                                   {"GUID", aftGuid, bftChar, 35}};

}  // namespace

const TSQLTypeName* FindSQLTypeName(std::string_view name) {
  // The name is copied and upper-cased byte by byte. The cast to unsigned char keeps toupper
  // defined for bytes above 127. No trimming or aliasing is done, so "varchar2" matches VARCHAR2
  // but "INT" finds no row and returns null.
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const TSQLTypeName& row : kTypeNames)
    if (upper == row.Name) return &row;
  return nullptr;
}

const TSQLTypeName* SQLTypeOfAdvancedType(TABSAdvancedFieldType type) {
  // Linear scan; returns null when no row has the type.
  for (const TSQLTypeName& row : kTypeNames)
    if (row.AdvancedType == type) return &row;
  return nullptr;
}

TABSBaseFieldType AdvancedToBaseType(TABSAdvancedFieldType type) {
  const TSQLTypeName* row = SQLTypeOfAdvancedType(type);
  // Types without a row map to bftUnknown. For example, aftTimeStamp gives bftDateTime through the
  // TIMESTAMP row.
  return row ? row->BaseType : bftUnknown;
}

bool AdvancedTypeNeedsSize(TABSAdvancedFieldType type) {
  // Only these six types return true; every other type returns false.
  switch (type) {
    case aftChar:
    case aftString:
    case aftWideChar:
    case aftWideString:
    case aftBytes:
    case aftVarBytes:
      return true;
    default:
      return false;
  }
}

bool IsAutoincType(TABSAdvancedFieldType type) {
  // Relies on the autoinc advanced types lying contiguously from aftAutoInc to aftAutoIncCardinal
  // in the enum. Any type placed between them would count as autoinc too.
  return type >= aftAutoInc && type <= aftAutoIncCardinal;
}

}  // namespace estampo
