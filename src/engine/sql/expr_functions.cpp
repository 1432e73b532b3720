// Evaluation of arithmetic, math, string, date, system and blob nodes.
#include <chrono>
#include <cmath>
#include <ctime>
#include <cwctype>
#include <random>

#include "engine/base/abs_exception.h"
#include "engine/sql/checked_number.h"
#include "engine/sql/common_type.h"
#include "engine/sql/convert_error.h"
#include "engine/sql/date_format.h"
#include "engine/sql/date_time.h"
#include "engine/sql/expr_node.h"
#include "engine/sql/reserved_words.h"
#include "engine/sql/sql_type_names.h"

namespace estampo {

namespace {

bool IsText(TABSBaseFieldType t) { return IsStringType(t) || t == bftClob || t == bftWideClob; }

[[noreturn]] void RaiseNonNumeric(const char* op) {
  throw EABSException(30127, "Non-numeric argument in numeric operator '%s'", {std::string(op)});
}

long double NumberOf(const TABSVariant& v, const char* op) {
  // Numeric, text and logical values are accepted and read as long double; anything else raises
  // 30127 with the operator name.
  if (!(v.IsNumericDataType() || IsText(v.DataType()) || v.DataType() == bftLogical))
    RaiseNonNumeric(op);
  return v.GetAsExtended();
}

// nearbyintl rounds in the current rounding mode, which sends ties to even by default.
long double Nearest(long double v) { return std::nearbyintl(v); }

// ROUND with a fuzz that absorbs binary representation errors; `mode` is a rounding keyword
// or rwNone for the default (half to even).
long double RoundValue(long double x, int digits, TReservedWord mode) {
  if (!std::isfinite(x)) return x;
  // g is x scaled so that the kept digits form the integer part: x 1.235 with 2 digits gives g
  // 123.5. f grows with |g|, so a value a hair off a half still counts as the half.
  long double scale = std::pow(10.0L, digits);
  long double g = x * scale;
  long double f = std::fabs(g * 5.481726184209375e-16L);
  long double sign = x < 0 ? -1 : 1;
  long double r;
  switch (mode) {
    case rwHALFPOS:
      // HALFPOS and HALFNEG break ties toward positive and negative infinity: -2.5 gives -2 and
      // -3.
      r = Nearest(g + f);
      break;
    case rwHALFNEG:
      r = Nearest(g - f);
      break;
    case rwHALFDOWN:
      // HALFDOWN and HALFUP break ties on |g| and then restore the sign: -2.5 gives -2 and -3.
      r = sign * Nearest(std::fabs(g) - f);
      break;
    case rwHALFUP:
      r = sign * Nearest(std::fabs(g) + f);
      break;
    case rwRNDNEG:
      // RNDNEG and RNDPOS shift by a half to round toward negative and positive infinity: for
      // RNDNEG, g 2.7 gives Nearest(2.2) = 2 and g -2.3 gives -3.
      r = Nearest(g + f - 0.5L);
      break;
    case rwRNDPOS:
      r = Nearest(g - f + 0.5L);
      break;
    case rwRNDDOWN:
      // RNDDOWN and RNDUP work on |g| and then restore the sign, rounding toward and away from
      // zero.
      r = sign * Nearest(std::fabs(g) + f - 0.5L);
      break;
    case rwRNDUP:
      r = sign * Nearest(std::fabs(g) - f + 0.5L);
      break;
    default:
      // The default is half to even: round just below g, and when that gives an odd result, round
      // just above instead. Example: g 2.5 gives 2, while g 3.5 first gives 3, which is odd, so
      // the result is 4.
      r = Nearest(g - f);
      if (std::fmod(r, 2.0L) != 0) r = Nearest(g + f);
      break;
  }
  return r / scale;
}

std::u16string CaseMapped(std::u16string text, bool upper) {
  // Mapping is done per UTF-16 unit with towupper and towlower.
  for (char16_t& c : text) c = static_cast<char16_t>(upper ? std::towupper(c) : std::towlower(c));
  return text;
}

// Sets `value` to `text` keeping the text type of `like` (memo types become strings).
void SetText(TABSVariant& value, const std::u16string& text, TABSBaseFieldType like) {
  value.SetAsWideString(text);
  // When setting leaves the value NULL, there is no text type to apply.
  if (value.GetIsNull()) return;
  if (like == bftWideChar || like == bftWideVarchar || like == bftWideClob) {
    value.Cast(like == bftWideClob ? bftWideVarchar : like);
  } else {
    // An 8-bit result is used where the text allows it, and a CHAR input gets CHAR back.
    value.TryToReduceWideStringToAnsiString();
    if (like == bftChar) value.Cast(bftChar);
  }
}

void Now(std::int32_t& day, std::int32_t& ms) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // The milliseconds come from the same clock reading as the seconds, taken modulo 1000.
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  // tm counts years from 1900 and months from 0, hence the offsets.
  day = EncodeDayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  ms = EncodeTimeMs(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// ---- arithmetic and math ------------------------------------------------------------------

const TABSVariant& TABSExprNodeArithmetic::GetDataValue() {
  switch (Operator) {
    case doADD:
      // ADD folds over every child, so a chain a + b + c can be a single node.
      Value.Assign(Children[0]->GetDataValue(), true);
      for (std::size_t i = 1; i < Children.size(); ++i) Value.Add(Children[i]->GetDataValue());
      return Value;
    case doSUB:
      Value.Assign(Children[0]->GetDataValue(), true);
      // A single child means unary minus.
      if (Children.size() == 1) {
        Value.InvertValue();
      } else {
        for (std::size_t i = 1; i < Children.size(); ++i) Value.Sub(Children[i]->GetDataValue());
      }
      return Value;
    case doMUL:
    case doDIV:
      Value.Assign(Children[0]->GetDataValue(), true);
      // MUL and DIV use exactly the first two children.
      if (Operator == doMUL)
        Value.Mul(Children[1]->GetDataValue());
      else
        Value.Division(Children[1]->GetDataValue());
      return Value;
    default:
      break;
  }
  // With no children, x aliases Value and is not read; RAND() is the case that reaches here that
  // way.
  const TABSVariant& x = Children.empty() ? Value : Children[0]->GetDataValue();
  // A NULL argument gives a NULL of the function's result type, before any argument check.
  if (!Children.empty() && x.GetIsNull()) {
    Value.Clear(AdvancedToBaseType(GetDataType()));
    return Value;
  }
  const char* name = DataOperatorName(Operator);
  switch (Operator) {
    case doABS:
    case doSQR: {
      TABSBaseFieldType type = x.DataType();
      Value.Assign(x, true);
      if (!Value.IsNumericDataType()) Value.Cast(bftDouble);
      if (Operator == doABS) {
        if (Value.GetAsExtended() < 0) Value.InvertValue();
      } else {
        Value.Mul(Value);
      }
      // An integer argument gets an integer result back: if the operation left a non-integer type,
      // Value is cast to the argument's type.
      if (IsIntegerType(type) && !IsIntegerType(Value.DataType())) Value.Cast(type);
      return Value;
    }
    case doCEIL:
      // CEIL and FLOOR go through CheckedInteger to a 32-bit integer.
      Value.SetAsInteger(CheckedInteger<std::int32_t>(std::ceil(NumberOf(x, name))));
      return Value;
    case doFLOOR:
      Value.SetAsInteger(CheckedInteger<std::int32_t>(std::floor(NumberOf(x, name))));
      return Value;
    case doSIGN: {
      long double v = NumberOf(x, name);
      Value.SetAsInteger(v < 0 ? -1 : v > 0 ? 1 : 0);
      return Value;
    }
    case doRAND: {
      // One generator serves the whole process and is seeded once, on first use.
      static std::mt19937 generator(std::random_device{}());
      std::int64_t limit =
          Children.empty() ? INT32_MAX : CheckedInteger<std::int32_t>(NumberOf(x, name));
      // A limit of zero or less becomes 1, so RAND(0) is always 0. RAND(10) draws from 0 to 9, and
      // RAND() draws from 0 to INT32_MAX - 1.
      if (limit <= 0) limit = 1;
      Value.SetAsInteger(static_cast<std::int32_t>(
          std::uniform_int_distribution<std::int64_t>(0, limit - 1)(generator)));
      return Value;
    }
    case doACOS:
      Value.SetAsDouble(std::acos(static_cast<double>(NumberOf(x, name))));
      return Value;
    case doASIN:
      Value.SetAsDouble(std::asin(static_cast<double>(NumberOf(x, name))));
      return Value;
    case doATAN:
      Value.SetAsDouble(std::atan(static_cast<double>(NumberOf(x, name))));
      return Value;
    case doCOS:
      Value.SetAsDouble(std::cos(static_cast<double>(NumberOf(x, name))));
      return Value;
    case doSIN:
      Value.SetAsDouble(std::sin(static_cast<double>(NumberOf(x, name))));
      return Value;
    case doEXP:
      Value.SetAsDouble(std::exp(static_cast<double>(NumberOf(x, name))));
      return Value;
    case doLOG:
      Value.SetAsDouble(std::log(static_cast<double>(NumberOf(x, name))));
      return Value;
    case doSQRT:
      Value.SetAsDouble(std::sqrt(static_cast<double>(NumberOf(x, name))));
      return Value;
    case doPOWER: {
      long double base = NumberOf(x, name);
      const TABSVariant& y = Children[1]->GetDataValue();
      // A NULL exponent gives NULL; the base was already checked above.
      if (y.GetIsNull()) {
        Value.Clear(bftDouble);
        return Value;
      }
      Value.SetAsDouble(
          std::pow(static_cast<double>(base), static_cast<double>(NumberOf(y, name))));
      return Value;
    }
    case doROUND: {
      long double v = NumberOf(x, name);
      // ROUND(x) rounds half to even to a 32-bit integer. With a digits argument the result is a
      // double, and a third argument picks the rounding keyword by its reserved word number.
      if (Children.size() == 1) {
        Value.SetAsInteger(CheckedInteger<std::int32_t>(RoundValue(v, 0, rwNone)));
        return Value;
      }
      const TABSVariant& digits = Children[1]->GetDataValue();
      TReservedWord mode = rwNone;
      if (Children.size() > 2)
        mode = static_cast<TReservedWord>(Children[2]->GetDataValue().GetAsInteger());
      if (digits.GetIsNull()) {
        Value.Clear(bftDouble);
        return Value;
      }
      Value.SetAsDouble(static_cast<double>(RoundValue(v, digits.GetAsInteger(), mode)));
      return Value;
    }
    default:
      return TABSExprNode::GetDataValue();
  }
}

TABSAdvancedFieldType TABSExprNodeArithmetic::GetDataType() const {
  switch (Operator) {
    case doABS:
    case doSQR:
      return Children[0]->GetDataType();
    case doCEIL:
    case doFLOOR:
    case doSIGN:
    case doRAND:
      return aftInteger;
    case doROUND:
      return Children.size() == 1 ? aftInteger : aftDouble;
    case doADD:
    case doSUB:
    case doMUL:
    case doDIV: {
      // The result type folds CommonBaseType over all children. It then scans from aftUnknown to
      // aftGuid for the first advanced type whose SQL type row has that base type; if none is
      // found, the result is aftUnknown.
      TABSBaseFieldType type = AdvancedToBaseType(Children[0]->GetDataType());
      for (std::size_t i = 1; i < Children.size(); ++i)
        type = CommonBaseType(type, AdvancedToBaseType(Children[i]->GetDataType()),
                              TCombineKind::Arithmetic);
      const TSQLTypeName* row = nullptr;
      for (int t = aftUnknown; t <= aftGuid && row == nullptr; ++t) {
        const TSQLTypeName* candidate =
            SQLTypeOfAdvancedType(static_cast<TABSAdvancedFieldType>(t));
        if (candidate && candidate->BaseType == type) row = candidate;
      }
      return row ? row->AdvancedType : aftUnknown;
    }
    default:
      return aftDouble;
  }
}

// ---- string functions ---------------------------------------------------------------------

const TABSVariant& TABSExprNodeStringFunction::GetDataValue() {
  if (Operator == doCONCAT) {
    std::u16string joined;
    bool any = false, wide = false;
    for (auto& child : Children) {
      const TABSVariant& v = child->GetDataValue();
      // NULL arguments are skipped, and only all-NULL arguments give NULL. The result is wide when
      // any argument is wide text.
      if (v.GetIsNull()) continue;
      any = true;
      wide = wide || v.IsWideStringDataType() || v.DataType() == bftWideClob;
      joined += v.GetAsWideString();
    }
    if (!any) {
      Value.Clear(bftVarchar);
      return Value;
    }
    SetText(Value, joined, wide ? bftWideVarchar : bftVarchar);
    return Value;
  }
  const TABSVariant& x = Children[0]->GetDataValue();
  if (Operator == doLENGTH) {
    // LENGTH counts UTF-16 units and gives 0, not NULL, for a NULL argument.
    Value.SetAsInteger(x.GetIsNull() ? 0 : static_cast<std::int32_t>(x.GetAsWideString().size()));
    return Value;
  }
  // For the other functions, a NULL first argument gives NULL: an integer for POS and a varchar
  // otherwise.
  if (x.GetIsNull()) {
    Value.Clear(Operator == doPOS ? bftSignedInt32 : bftVarchar);
    return Value;
  }
  // A non-text argument is worked on as its text and gives a varchar.
  TABSBaseFieldType type = IsText(x.DataType()) ? x.DataType() : bftVarchar;
  std::u16string text = x.GetAsWideString();
  switch (Operator) {
    case doUPPER:
    case doLOWER:
      SetText(Value, CaseMapped(text, Operator == doUPPER), type);
      return Value;
    case doTRIM:
    case doLTRIM:
    case doRTRIM: {
      std::size_t begin = 0, end = text.size();
      if (Operator != doRTRIM)
        while (begin < end && text[begin] <= u' ') ++begin;
      if (Operator != doLTRIM)
        while (end > begin && text[end - 1] <= u' ') --end;
      SetText(Value, text.substr(begin, end - begin), type);
      return Value;
    }
    case doPOS: {
      const TABSVariant& in = Children[1]->GetDataValue();
      if (in.GetIsNull()) {
        Value.Clear(bftSignedInt32);
        return Value;
      }
      // POS finds the first argument inside the second, 1-based, and gives 0 when it is absent:
      // POS('b', 'abc') is 2.
      std::size_t at = in.GetAsWideString().find(text);
      Value.SetAsInteger(at == std::u16string::npos ? 0 : static_cast<std::int32_t>(at + 1));
      return Value;
    }
    case doSUBSTRING: {
      const TABSVariant& startValue = Children[1]->GetDataValue();
      if (startValue.GetIsNull()) {
        Value.Clear(type);
        return Value;
      }
      std::int64_t start = startValue.GetAsInt64();
      std::int64_t count = static_cast<std::int64_t>(text.size());
      if (Children.size() > 2) {
        const TABSVariant& countValue = Children[2]->GetDataValue();
        if (countValue.GetIsNull()) {
          Value.Clear(type);
          return Value;
        }
        count = countValue.GetAsInt64();
      }
      // Start is 1-based and clamped to at least 1, count defaults to the whole length and is
      // clamped to at least 0, and substr stops at the end. So SUBSTRING('hello', 2, 3) is ell,
      // and a start past the end gives the empty text.
      if (start < 1) start = 1;
      if (count < 0) count = 0;
      std::u16string part =
          static_cast<std::size_t>(start - 1) < text.size()
              ? text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count))
              : std::u16string();
      SetText(Value, part, type);
      return Value;
    }
    default:
      return TABSExprNode::GetDataValue();
  }
}

TABSAdvancedFieldType TABSExprNodeStringFunction::GetDataType() const {
  switch (Operator) {
    case doLENGTH:
    case doPOS:
      return aftInteger;
    case doCONCAT:
      return aftString;
    default: {
      TABSAdvancedFieldType t = Children[0]->GetDataType();
      // Memo types report their string type, matching what SetText produces.
      return t == aftMemo ? aftString : t == aftWideMemo ? aftWideString : t;
    }
  }
}

// ---- date functions -----------------------------------------------------------------------

const TABSVariant& TABSExprNodeDateFunction::GetDataValue() {
  std::int32_t day = 0, ms = 0;
  switch (Operator) {
    case doSYSDATE:
      Now(day, ms);
      Value.SetAsABSDateTime(day, ms);
      return Value;
    case doCURRENT_DATE:
      Now(day, ms);
      Value.SetAsABSDate(day);
      return Value;
    case doCURRENT_TIME:
      Now(day, ms);
      Value.SetAsABSTime(ms);
      return Value;
    default:
      break;
  }
  const TABSVariant& x = Children[0]->GetDataValue();
  if (x.GetIsNull()) {
    Value.Clear(AdvancedToBaseType(GetDataType()));
    return Value;
  }
  switch (Operator) {
    case doTOSTRING: {
      // A format is applied only to date and time values; with one argument, or for other values,
      // the value's own text is returned.
      if (Children.size() == 1 || !x.IsDateTimeDataType()) {
        Value.SetAsString(x.GetAsString());
        return Value;
      }
      auto [d, t] = x.GetAsABSDateTime();
      Value.SetAsString(FormatDateTime(Children[1]->GetDataValue().GetAsString(), d, t));
      return Value;
    }
    case doTODATE: {
      // TODATE reads the first argument as text, using the format in the second.
      auto [d, t] = ParseDateTime(Children[1]->GetDataValue().GetAsString(), x.GetAsString());
      Value.SetAsABSDateTime(d, t);
      return Value;
    }
    case doEXTRACT: {
      auto [d, t] = x.GetAsABSDateTime();
      TDateParts parts = DecodeDayNumber(d);
      int result = 0;
      switch (ExtractField) {
        case dtefYear:
          result = parts.Year;
          break;
        case dtefMonth:
          result = parts.Month;
          break;
        case dtefDay:
          result = parts.Day;
          break;
        case dtefHour:
          // t is milliseconds since midnight: 45296000 gives hour 12, minute 754 % 60 = 34 and
          // second 45296 % 60 = 56.
          result = t / 3600000;
          break;
        case dtefMinute:
          result = t / 60000 % 60;
          break;
        case dtefSecond:
          result = t / 1000 % 60;
          break;
      }
      Value.SetAsInteger(result);
      return Value;
    }
    default:
      return TABSExprNode::GetDataValue();
  }
}

TABSAdvancedFieldType TABSExprNodeDateFunction::GetDataType() const {
  switch (Operator) {
    case doSYSDATE:
    case doTODATE:
      return aftDateTime;
    case doCURRENT_DATE:
      return aftDate;
    case doCURRENT_TIME:
      return aftTime;
    case doTOSTRING:
      return aftString;
    default:
      // EXTRACT gives integers and lands here.
      return aftInteger;
  }
}

// ---- system and blob ----------------------------------------------------------------------

const TABSVariant& TABSExprNodeSystem::GetDataValue() {
  // ROWNUM and LASTAUTOINC read state that the running statement provides through RowNumber and
  // LastAutoincValue.
  if (Operator == doROWNUM && RowNumber != nullptr) {
    Value.SetAsInt64(*RowNumber);
    return Value;
  }
  if (Operator == doLASTAUTOINC && LastAutoincValue) {
    Value.SetAsInt64(LastAutoincValue());
    return Value;
  }
  // The last autoincrement value and the row number belong to a running statement.
  throw EABSException(10421, "'%s' is not bound to a running statement",
                      {std::string(DataOperatorName(Operator))});
}

TABSAdvancedFieldType TABSExprNodeSystem::GetDataType() const { return aftLargeint; }

const TABSVariant& TABSExprNodeBlob::GetDataValue() {
  const TABSVariant& x = Children[0]->GetDataValue();
  if (x.GetIsNull()) {
    Value.Clear(bftBlob);
    return Value;
  }
  if (!IsText(x.DataType()))
    throw EABSException(30120, "Non-string argument in function '%s'", {std::string("MIMETOBIN")});
  std::string text = x.GetAsString(), bytes;
  // Base64 decoding: each accepted character adds 6 bits to buffer, and every 8 bits collected
  // emit one byte, so four characters give three bytes. Any other character is skipped.
  int bits = 0, buffer = 0;
  for (char c : text) {
    int v = Base64Value(c);
    if (v < 0) continue;  // padding and line breaks
    buffer = (buffer << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  Value.SetAsBytes(bytes, bftBlob);
  return Value;
}

}  // namespace estampo
