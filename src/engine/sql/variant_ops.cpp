// Comparison and arithmetic of TABSVariant values.
#include <cmath>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "engine/base/abs_exception.h"
#include "engine/sql/abs_variant.h"
#include "engine/sql/checked_number.h"
#include "engine/sql/common_type.h"
#include "engine/sql/convert_error.h"
#include "engine/sql/value_text.h"
#include "platform/text_encoding.h"

namespace estampo {

namespace {

// IsAnsiText covers the 8-bit text types whose Data() CompareTexts can read in place. IsText adds
// the wide ones, which Converted and Combine treat as already sharing any text type.
bool IsAnsiText(TABSBaseFieldType t) { return t == bftChar || t == bftVarchar || t == bftClob; }
bool IsText(TABSBaseFieldType t) { return IsStringType(t) || t == bftClob || t == bftWideClob; }

int Sign(long double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

TABSCompareResult FromSign(int s) { return s < 0 ? cmprLower : s > 0 ? cmprGreater : cmprEqual; }

bool IsAscii(const char* s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

// The locale's collation of two texts given as wide strings.
int CollateWide(std::wstring a, std::wstring b, bool caseInsensitive, bool partialKey) {
  if (caseInsensitive) {
    for (wchar_t& c : a) c = static_cast<wchar_t>(std::towupper(c));
    for (wchar_t& c : b) c = static_cast<wchar_t>(std::towupper(c));
  }
  if (partialKey && a.size() > b.size()) a.resize(b.size());
  return std::wcscoll(a.c_str(), b.c_str());
}

// The UTF-16LE bytes are read two at a time as code units. A high surrogate followed by another
// unit is joined with it into one code point, so each wchar_t holds a whole character.
std::wstring ToWide(const std::string& utf8) {
  std::wstring out;
  std::string bytes = Utf8ToUtf16Le(utf8);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t unit =
        static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      char32_t low = static_cast<unsigned char>(bytes[i + 2]) |
                     (static_cast<unsigned char>(bytes[i + 3]) << 8);
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    out += static_cast<wchar_t>(unit);
  }
  return out;
}

// Compares two 8-bit texts in place when both are plain ASCII (which every locale reads
// alike); other texts go through their wide form.
int CompareTexts(const TABSVariant& l, const TABSVariant& r, bool caseInsensitive,
                 bool partialKey) {
  if (IsAnsiText(l.DataType()) && IsAnsiText(r.DataType())) {
    const char* a = static_cast<const char*>(l.Data());
    const char* b = static_cast<const char*>(r.Data());
    // strnlen bounds each length by DataSize, so a text with no terminator in its buffer stops at
    // the buffer's end.
    std::size_t na = strnlen(a, l.DataSize()), nb = strnlen(b, r.DataSize());
    constexpr std::size_t kStack = 256;
    // The in-place path needs both texts in ASCII and shorter than the 256-byte buffers, which
    // must also hold the terminator. Longer or non-ASCII texts go through the wide path.
    if (IsAscii(a, na) && IsAscii(b, nb) && na < kStack && nb < kStack) {
      char left[kStack], right[kStack];
      std::size_t take = partialKey && na > nb ? nb : na;
      for (std::size_t i = 0; i < take; ++i)
        left[i] = caseInsensitive
                      ? static_cast<char>(std::toupper(static_cast<unsigned char>(a[i])))
                      : a[i];
      for (std::size_t i = 0; i < nb; ++i)
        right[i] = caseInsensitive
                       ? static_cast<char>(std::toupper(static_cast<unsigned char>(b[i])))
                       : b[i];
      left[take] = right[nb] = '\0';
      return std::strcoll(left, right);
    }
  }
  return CollateWide(ToWide(l.GetAsString()), ToWide(r.GetAsString()), caseInsensitive, partialKey);
}

// Both values converted to `type`, borrowing the originals when they already have it.
struct Converted {
  // A side is copied and Cast only when its type differs. A text side stays as it is when the
  // target is also text, since CompareTexts reads 8-bit and wide texts alike.
  Converted(const TABSVariant& l, const TABSVariant& r, TABSBaseFieldType type) {
    left = &l;
    right = &r;
    if (l.DataType() != type && !(IsText(type) && IsText(l.DataType()))) {
      leftCopy = l;
      leftCopy.Cast(type);
      left = &leftCopy;
    }
    if (r.DataType() != type && !(IsText(type) && IsText(r.DataType()))) {
      rightCopy = r;
      rightCopy.Cast(type);
      right = &rightCopy;
    }
  }
  const TABSVariant* left;
  const TABSVariant* right;
  TABSVariant leftCopy, rightCopy;
};

[[noreturn]] void RaiseNonNumeric(const char* op) {
  throw EABSException(30127, "Non-numeric argument in numeric operator '%s'", {std::string(op)});
}

// Stores an integer result in the width of `type` (wrapping like the type's arithmetic).
void SetInteger(TABSVariant& v, TABSBaseFieldType type, std::int64_t value) {
  // Example: an 8-bit signed result of 200, from 100 + 100, is stored as -56. Types not listed
  // here are stored as 64-bit values.
  switch (type) {
    case bftSignedInt8:
      v.SetAsShortint(static_cast<std::int8_t>(value));
      break;
    case bftSignedInt16:
      v.SetAsSmallint(static_cast<std::int16_t>(value));
      break;
    case bftSignedInt32:
      v.SetAsInteger(static_cast<std::int32_t>(value));
      break;
    case bftUnsignedInt8:
      v.SetAsByte(static_cast<std::uint8_t>(value));
      break;
    case bftUnsignedInt16:
      v.SetAsWord(static_cast<std::uint16_t>(value));
      break;
    case bftUnsignedInt32:
      v.SetAsCardinal(static_cast<std::uint32_t>(value));
      break;
    default:
      v.SetAsInt64(value);
      break;
  }
}

// Results are narrowed to the result type; any type other than Single, Extended and Currency is
// stored as Double.
void SetFloat(TABSVariant& v, TABSBaseFieldType type, long double value) {
  switch (type) {
    case bftSingle:
      v.SetAsSingle(static_cast<float>(value));
      break;
    case bftExtended:
      v.SetAsExtended(value);
      break;
    case bftCurrency:
      v.SetAsCurrency(static_cast<double>(value));
      break;
    default:
      v.SetAsDouble(static_cast<double>(value));
      break;
  }
}

// Date-time plus a number of days (with its fraction), carrying whole days.
void AddDays(TABSVariant& v, std::int32_t day, std::int32_t ms, long double days) {
  // Beyond a few million days no date can be written.
  if (!(std::fabs(days) < 4e6L)) throw EConvertError("Date out of range");
  // Whole days are added directly, and the fraction becomes milliseconds added to ms. Overflow
  // past a day is carried by floor division, also for a negative total. Example: ms 80000000 and
  // days 0.25 give 101600000, carry 1 day and keep 15200000 ms.
  long double whole = std::floor(days);
  std::int64_t totalMs = ms + std::llroundl((days - whole) * 86400000.0L);
  std::int64_t carry = totalMs >= 0 ? totalMs / 86400000 : (totalMs - 86399999) / 86400000;
  v.SetAsABSDateTime(static_cast<std::int32_t>(day + static_cast<std::int64_t>(whole) + carry),
                     static_cast<std::int32_t>(totalMs - carry * 86400000));
}

enum class ArithmeticOp { Add, Sub, Mul };

void Combine(TABSVariant& left, const TABSVariant& right, ArithmeticOp op) {
  const char* opName = op == ArithmeticOp::Add ? "+" : op == ArithmeticOp::Sub ? "-" : "*";
  TABSBaseFieldType type =
      CommonBaseType(left.DataType(), right.DataType(), TCombineKind::Arithmetic);
  // CommonBaseType picks the result type; bftUnknown means the pair cannot combine.
  if (type == bftUnknown) RaiseNonNumeric(opName);
  // Text supports only "+", as the concatenation of both sides read as strings. The result is cast
  // back to the common text type unless it came out null.
  if (IsText(type)) {
    if (op != ArithmeticOp::Add) RaiseNonNumeric(opName);
    std::string joined = left.GetAsString() + right.GetAsString();
    left.SetAsString(joined);
    if (!left.GetIsNull()) left.Cast(type);
    return;
  }
  int sign = op == ArithmeticOp::Sub ? -1 : 1;
  if (IsDateTimeType(type)) {
    if (op == ArithmeticOp::Mul) RaiseNonNumeric(opName);
    const TABSVariant& dateSide = IsDateTimeType(left.DataType()) ? left : right;
    const TABSVariant& other = &dateSide == &left ? right : left;
    // A time plus or minus a number counts the number in milliseconds and wraps within a day: 1000
    // ms minus 2000 gives -1000, then 86399000.
    if (type == bftTime && IsDateTimeType(other.DataType()) == false) {
      std::int64_t ms =
          CheckedSum(dateSide.GetAsABSTime(), CheckedProduct(sign, other.GetAsInt64()));
      left.SetAsABSTime(static_cast<std::int32_t>(((ms % 86400000) + 86400000) % 86400000));
      return;
    }
    // A date plus or minus a number shifts it by that many whole days, computed through the
    // Checked helpers.
    if (type == bftDate && !IsDateTimeType(other.DataType())) {
      left.SetAsABSDate(CheckedInteger<std::int32_t>(static_cast<long double>(
          CheckedSum(dateSide.GetAsABSDate(), CheckedProduct(sign, other.GetAsInt64())))));
      return;
    }
    // The other date cases add a count of days to the left side. A date-time right side counts its
    // day and time, with kDateTimeEpochDay taken from a time's day part. A number counts its value
    // with any fraction. The result is cast back unless the common type is bftDateTime.
    auto [day, ms] = left.GetAsABSDateTime();
    if (IsDateTimeType(right.DataType())) {
      auto [rday, rms] = right.GetAsABSDateTime();
      long double days =
          (rday - (right.DataType() == bftTime ? kDateTimeEpochDay : 0)) + rms / 86400000.0L;
      AddDays(left, day, ms, sign * days);
    } else {
      AddDays(left, day, ms, sign * right.GetAsExtended());
    }
    if (type != bftDateTime) left.Cast(type);
    return;
  }
  if (IsIntegerType(type)) {
    std::int64_t a = left.GetAsInt64(), b = right.GetAsInt64();
    // Sum and product are taken in unsigned 64-bit arithmetic, which wraps rather than overflowing
    // a signed type. SetInteger then cuts the result to the common type's width.
    std::int64_t r = op == ArithmeticOp::Mul
                         ? static_cast<std::int64_t>(static_cast<std::uint64_t>(a) *
                                                     static_cast<std::uint64_t>(b))
                         : static_cast<std::int64_t>(static_cast<std::uint64_t>(a) +
                                                     static_cast<std::uint64_t>(sign * b));
    SetInteger(left, type, r);
    return;
  }
  // Logical values have no arithmetic; the remaining types are computed in long double and
  // narrowed by SetFloat.
  if (type == bftLogical) RaiseNonNumeric(opName);
  long double a = left.GetAsExtended(), b = right.GetAsExtended();
  SetFloat(left, type, op == ArithmeticOp::Mul ? a * b : a + sign * b);
}

}  // namespace

TABSCompareResult TABSVariant::Compare(const TABSVariant& value, bool trueFalseNullLogic,
                                       bool caseInsensitive, bool partialKey) const {
  // Without trueFalseNullLogic, nulls sort before every value and two nulls are equal. With it,
  // the three null outcomes are reported apart so the caller can apply three-valued logic.
  bool leftNull = GetIsNull(), rightNull = value.GetIsNull();
  if (leftNull || rightNull) {
    if (trueFalseNullLogic)
      return leftNull && rightNull ? cmprBothNull : leftNull ? cmprLeftNull : cmprRightNull;
    return leftNull && rightNull ? cmprEqual : leftNull ? cmprLower : cmprGreater;
  }
  // Every integer type fits in 64 bits, so two integers compare by value with no common type:
  // the most frequent case of keys and groups, and converting a negative value to an unsigned
  // common type would fail.
  if (IsIntegerType(FDataType) && IsIntegerType(value.FDataType)) {
    const std::int64_t a = GetAsInt64(), b = value.GetAsInt64();
    return FromSign(a < b ? -1 : a > b ? 1 : 0);
  }
  // Mixed types are brought to the comparison type and compared by its rule; dates and times
  // compare as their integer numbers.
  TABSBaseFieldType type = CommonBaseType(FDataType, value.FDataType, TCombineKind::Comparison);
  if (type == bftUnknown)
    throw EABSException(30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                        {std::string(BaseFieldTypeName(FDataType)),
                         std::string(BaseFieldTypeName(value.FDataType))});
  Converted c(*this, value, type);
  if (IsText(type)) return FromSign(CompareTexts(*c.left, *c.right, caseInsensitive, partialKey));
  if (IsIntegerType(type) || type == bftLogical || type == bftDate || type == bftTime) {
    std::int64_t a = c.left->GetAsInt64(), b = c.right->GetAsInt64();
    return FromSign(a < b ? -1 : a > b ? 1 : 0);
  }
  if (type == bftDateTime) {
    auto a = c.left->GetAsABSDateTime(), b = c.right->GetAsABSDateTime();
    return FromSign(a < b ? -1 : a > b ? 1 : 0);
  }
  // The remaining types compare by the sign of their difference in long double.
  return FromSign(Sign(c.left->GetAsExtended() - c.right->GetAsExtended()));
}

void TABSVariant::InvertValue() {
  if (GetIsNull()) return;
  // Example: a byte 200 becomes the smallint -200. The negation runs in unsigned 64-bit
  // arithmetic, so it cannot overflow a signed type.
  if (IsIntegerType(FDataType)) {
    std::int64_t v = GetAsInt64();
    // Unsigned values become signed when negated.
    TABSBaseFieldType type = FDataType == bftUnsignedInt8    ? bftSignedInt16
                             : FDataType == bftUnsignedInt16 ? bftSignedInt32
                             : FDataType == bftUnsignedInt32 ? bftSignedInt64
                                                             : FDataType;
    SetInteger(*this, type, static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v)));
  } else if (IsFloatType(FDataType) || FDataType == bftCurrency) {
    SetFloat(*this, FDataType, -GetAsExtended());
  } else {
    RaiseNonNumeric("-");
  }
}

void TABSVariant::Add(const TABSVariant& value) {
  // A null operand counts as empty text when the left side has a text type: text + null keeps the
  // left text, and a null text left side takes the right value. With any other left type, a null
  // on either side makes the result null.
  if (value.GetIsNull()) {
    if (!IsText(FDataType)) SetNull();
    return;
  }
  if (GetIsNull()) {
    if (IsText(FDataType))
      Assign(value, true);
    else
      SetNull();
    return;
  }
  Combine(*this, value, ArithmeticOp::Add);
}

void TABSVariant::Sub(const TABSVariant& value) {
  // Unlike Add, subtraction and multiplication give null whenever either side is null, text or
  // not.
  if (GetIsNull() || value.GetIsNull()) return SetNull();
  Combine(*this, value, ArithmeticOp::Sub);
}

void TABSVariant::Mul(const TABSVariant& value) {
  if (GetIsNull() || value.GetIsNull()) return SetNull();
  Combine(*this, value, ArithmeticOp::Mul);
}

void TABSVariant::Division(const TABSVariant& value) {
  if (GetIsNull() || value.GetIsNull()) return SetNull();
  TABSBaseFieldType type = CommonBaseType(FDataType, value.FDataType, TCombineKind::Arithmetic);
  if (!(IsIntegerType(type) || IsFloatType(type) || type == bftCurrency)) RaiseNonNumeric("/");
  // Integer division truncates toward zero, so -7 / 2 gives -3. Dividing by -1 is done as an
  // unsigned negation, so the lowest 64-bit value does not overflow, and the quotient is cut to
  // the common type's width.
  if (IsIntegerType(type)) {
    std::int64_t a = GetAsInt64(), b = value.GetAsInt64();
    if (b == 0) throw EABSException(30128, "Division error: %s", {std::string("Division by zero")});
    if (b == -1)
      return SetInteger(*this, type, static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(a)));
    return SetInteger(*this, type, a / b);
  }
  // Float and currency division run in long double, and SetFloat narrows the quotient.
  long double b = value.GetAsExtended();
  if (b == 0) throw EABSException(30128, "Division error: %s", {std::string("Division by zero")});
  SetFloat(*this, type, GetAsExtended() / b);
}

}  // namespace estampo
