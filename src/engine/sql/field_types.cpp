/*
 * Maps a base field type to its enumeration name for messages and listings, using a table indexed
 * by the type's number.
 */
#include "engine/sql/field_types.h"

namespace estampo {

const char* BaseFieldTypeName(TABSBaseFieldType type) {
  static const char* const kNames[] = {
      "bftUnknown",       "bftChar",          "bftWideChar",    "bftVarchar",     "bftWideVarchar",
      "bftSignedInt8",    "bftSignedInt16",   "bftSignedInt32", "bftSignedInt64", "bftUnsignedInt8",
      "bftUnsignedInt16", "bftUnsignedInt32", "bftSingle",      "bftDouble",      "bftExtended",
      "bftDate",          "bftTime",          "bftDateTime",    "bftBlob",        "bftClob",
      "bftWideClob",      "bftLogical",       "bftCurrency",    "bftBytes",       "bftVarBytes",
      "bftBFile"};
  // Values above bftBFile, the last table entry, give "bftUnknown"; the table's order has to
  // follow the enumeration's numbering.
  return type <= bftBFile ? kNames[type] : "bftUnknown";
}

}  // namespace estampo
