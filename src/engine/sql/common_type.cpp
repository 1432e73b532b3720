/*
 * Tries the rules in a fixed order and returns at the first that applies. Byte, blob and unknown
 * types come first, then two texts, then Clob types (which pair only with texts), then equal
 * types, then text against a non-text, two numbers, date-time, logical and currency. Two numbers
 * look up a 10 by 10 table whose row is the left type, which is one source of the asymmetry.
 */
#include "engine/sql/common_type.h"

namespace estampo {

namespace {

bool IsPlainText(TABSBaseFieldType t) { return IsStringType(t); }
bool IsNumber(TABSBaseFieldType t) { return IsIntegerType(t) || IsFloatType(t); }

// Rows and columns: I8 I16 I32 I64 U8 U16 U32 Single Double Extended (left operand = row).
TABSBaseFieldType NumberPair(TABSBaseFieldType l, TABSBaseFieldType r) {
  static const TABSBaseFieldType kOrder[] = {
      bftSignedInt8,    bftSignedInt16,   bftSignedInt32, bftSignedInt64, bftUnsignedInt8,
      bftUnsignedInt16, bftUnsignedInt32, bftSingle,      bftDouble,      bftExtended};
  constexpr TABSBaseFieldType I8 = bftSignedInt8, I16 = bftSignedInt16, I32 = bftSignedInt32,
                              I64 = bftSignedInt64, U8 = bftUnsignedInt8, U16 = bftUnsignedInt16,
                              U32 = bftUnsignedInt32, S = bftSingle, D = bftDouble, E = bftExtended;
  static const TABSBaseFieldType kTable[10][10] = {{I8, I16, I32, I64, I16, U16, U32, S, D, E},
                                                   {I16, I16, I32, I64, I16, U16, U32, S, D, E},
                                                   {I32, I32, I32, I64, I32, I32, I64, S, D, E},
                                                   {I64, I64, I64, I64, I64, I64, I64, S, D, E},
                                                   {I16, I16, I32, I64, U8, U16, U32, S, D, E},
                                                   {I32, I32, I32, I64, U16, U16, U32, S, D, E},
                                                   {I64, I64, I64, I64, U32, U32, U32, S, D, E},
                                                   {S, S, S, S, S, S, S, S, D, E},
                                                   {D, D, D, D, D, D, D, D, D, E},
                                                   {E, E, E, E, E, E, E, E, E, E}};
  // A type missing from kOrder keeps index 0 and is looked up as I8.
  int row = 0, column = 0;
  for (int i = 0; i < 10; ++i) {
    if (kOrder[i] == l) row = i;
    if (kOrder[i] == r) column = i;
  }
  // (I8, U16) gives U16 but (U16, I8) gives I32, and (I32, U32) widens to I64.
  return kTable[row][column];
}

TABSBaseFieldType TextPair(TABSBaseFieldType l, TABSBaseFieldType r) {
  // A WideClob makes the other text wide: with Varchar or WideVarchar it gives WideVarchar,
  // otherwise WideChar.
  if (l == bftWideClob || r == bftWideClob) {
    TABSBaseFieldType other = l == bftWideClob ? r : l;
    if (other == bftVarchar || other == bftWideVarchar) return bftWideVarchar;
    return bftWideChar;
  }
  // A Clob yields to the other text, and two Clobs give Char.
  if (l == bftClob) return r == bftClob ? bftChar : r;
  if (r == bftClob) return l;
  if (l == bftWideVarchar || r == bftWideVarchar) return bftWideVarchar;
  switch (l) {
    case bftChar:
      return r == bftWideChar ? bftWideChar : r == bftVarchar ? bftVarchar : bftChar;
    case bftWideChar:
      return bftWideChar;
    case bftVarchar:
      return r == bftWideChar ? bftWideChar : bftVarchar;
    default:
      // A left text type not listed here combines with nothing.
      return bftUnknown;
  }
}

}  // namespace

TABSBaseFieldType CommonBaseType(TABSBaseFieldType l, TABSBaseFieldType r, TCombineKind kind) {
  auto unusable = [](TABSBaseFieldType t) {
    return t == bftUnknown || t == bftBlob || t == bftBytes || t == bftVarBytes || t == bftBFile;
  };
  if (unusable(l) || unusable(r)) return bftUnknown;
  bool lText = IsPlainText(l) || l == bftClob || l == bftWideClob;
  bool rText = IsPlainText(r) || r == bftClob || r == bftWideClob;
  if (lText && rText) return TextPair(l, r);
  // Clob and WideClob combine with texts only.
  if (l == bftClob || l == bftWideClob || r == bftClob || r == bftWideClob) return bftUnknown;
  // Two Clobs never reach here, because they were paired as texts above.
  if (l == r) return l;
  if (lText || rText) {
    TABSBaseFieldType text = lText ? l : r, other = lText ? r : l;
    if (IsNumber(other) || other == bftLogical || other == bftCurrency) return text;
    // A text column against a date-time column is compared in the date-time type but computed in
    // the text type.
    if (IsDateTimeType(other)) return kind == TCombineKind::Comparison ? other : text;
    return bftUnknown;
  }
  if (IsNumber(l) && IsNumber(r)) return NumberPair(l, r);
  if (IsDateTimeType(l) || IsDateTimeType(r)) {
    // Two different date-time types meet in DateTime, and a number with a date-time gives the
    // date-time side's type.
    if (IsDateTimeType(l) && IsDateTimeType(r)) return bftDateTime;
    TABSBaseFieldType other = IsDateTimeType(l) ? r : l;
    if (IsNumber(other)) return IsDateTimeType(l) ? l : r;
    return bftUnknown;  // with boolean or currency
  }
  // Logical with a number takes the number's type; with currency it combines with nothing.
  if (l == bftLogical) return IsNumber(r) ? r : bftUnknown;
  if (r == bftLogical) return IsNumber(l) ? l : bftUnknown;
  // Currency is asymmetric: (Double, Currency) gives Currency but (Currency, Double) gives Double,
  // while an integer on either side gives Currency.
  if (r == bftCurrency) return IsNumber(l) ? bftCurrency : bftUnknown;
  if (l == bftCurrency) return IsIntegerType(r) ? bftCurrency : IsFloatType(r) ? r : bftUnknown;
  return bftUnknown;
}

}  // namespace estampo
