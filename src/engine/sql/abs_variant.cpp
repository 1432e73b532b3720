/*
 * Implements TABSVariant's storage, conversions and value records. Every setter goes through
 * Reserve, which picks the 16-byte inline buffer or the growable owned vector and drops any link,
 * then sets type, size and the null flag. SetData and Assign can instead point FPData at bytes
 * owned elsewhere. Getters read the bytes in place with memcpy-based loads. Text conversions use
 * UTF-8 as the common form, with Windows-1252 for 8-bit text and UTF-16 for wide text. Cast and
 * SetDataType convert in place by copying the value first and rereading it through the getters.
 */
#include "engine/sql/abs_variant.h"

#include <string.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/base/abs_exception.h"
#include "engine/sql/checked_number.h"
#include "engine/sql/convert_error.h"
#include "engine/sql/value_text.h"
#include "platform/text_encoding.h"

namespace estampo {

namespace {

// Asks the platform for little-endian UTF-16 bytes and joins each byte pair low byte first into a
// char16_t unit; a trailing odd byte would be dropped by the halving.
std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::string bytes = Utf8ToUtf16Le(utf8);
  std::u16string out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = char16_t(static_cast<unsigned char>(bytes[2 * i]) |
                      (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

// The inverse of Utf8ToUtf16: each unit is split into its low and then its high byte, so the
// platform converter receives little-endian UTF-16.
std::string Utf16ToUtf8String(std::u16string_view text) {
  std::string bytes(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = char(text[i] & 0xFF);
    bytes[2 * i + 1] = char(text[i] >> 8);
  }
  return Utf16ToUtf8(bytes, false);
}

// Copies through memcpy because FPData may point into a record buffer at any offset, where a
// direct typed read could be misaligned.
template <typename T>
T Load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[noreturn]] void RaiseNull() { throw EABSException(30016, "Value is Null"); }

// Text for conversion purposes: the string types plus both clob types.
bool IsTextType(TABSBaseFieldType t) { return IsStringType(t) || t == bftClob || t == bftWideClob; }
bool IsAnsiText(TABSBaseFieldType t) { return t == bftChar || t == bftVarchar || t == bftClob; }
bool IsRawBytes(TABSBaseFieldType t) { return t == bftBlob || t == bftBytes || t == bftVarBytes; }

}  // namespace

// Returns where `size` bytes can be written and points FPData there. Sizes up to 16 use FInline;
// larger ones use FOwned, which only grows, so a value overwritten with smaller data keeps its
// capacity. Clearing the link first means new bytes always land in this value's own storage, never
// in a linked buffer.
unsigned char* TABSVariant::Reserve(int size) {
  FIsDataLinked = false;
  if (size <= static_cast<int>(sizeof FInline)) {
    FPData = FInline;
    return FInline;
  }
  if (FOwned.size() < static_cast<std::size_t>(size)) FOwned.resize(size);
  FPData = FOwned.data();
  return FOwned.data();
}

void TABSVariant::SetFixed(TABSBaseFieldType type, const void* data, int size) {
  FDataType = type;
  std::memcpy(Reserve(size), data, size);
  FDataSize = size;
  FIsNull = false;
}

void TABSVariant::Clear(TABSBaseFieldType type) {
  FDataType = type;
  SetNull();
}

// Keeps FDataType and leaves FOwned's capacity in place for the next value.
void TABSVariant::SetNull() {
  FIsNull = true;
  FIsDataLinked = false;
  FPData = nullptr;
  FDataSize = 0;
}

// Cast handles NULL itself, so only a failed conversion reaches the handler; exceptions of other
// types pass through.
void TABSVariant::SetDataType(TABSBaseFieldType type) {
  try {
    Cast(type);
  } catch (const EConvertError&) {
    Clear(type);
  }
}

void TABSVariant::Cast(TABSBaseFieldType type) {
  if (GetIsNull()) {
    Clear(type);
    return;
  }
  // Same type: nothing is converted, and the bytes stay as they are, including a link.
  if (type == FDataType) return;
  // The setters below reuse this value's storage, so the source is read from an owned copy;
  // otherwise a getter could read bytes a setter has just overwritten. Linked bytes are captured
  // by the copy too.
  TABSVariant source(*this);
  // Range check for the narrowing integer targets: 300 cast to bftUnsignedInt8 raises "300 is out
  // of range" instead of wrapping to 44.
  auto checked = [](std::int64_t v, std::int64_t low, std::int64_t high) {
    if (v < low || v > high) throw EConvertError(std::to_string(v) + " is out of range");
    return v;
  };
  switch (type) {
    case bftSignedInt8:
      SetAsShortint(std::int8_t(checked(source.GetAsInt64(), INT8_MIN, INT8_MAX)));
      break;
    case bftSignedInt16:
      SetAsSmallint(std::int16_t(checked(source.GetAsInt64(), INT16_MIN, INT16_MAX)));
      break;
    case bftSignedInt32:
      SetAsInteger(std::int32_t(checked(source.GetAsInt64(), INT32_MIN, INT32_MAX)));
      break;
    case bftSignedInt64:
      SetAsInt64(source.GetAsInt64());
      break;
    case bftUnsignedInt8:
      SetAsByte(std::uint8_t(checked(source.GetAsInt64(), 0, UINT8_MAX)));
      break;
    case bftUnsignedInt16:
      SetAsWord(std::uint16_t(checked(source.GetAsInt64(), 0, UINT16_MAX)));
      break;
    case bftUnsignedInt32:
      SetAsCardinal(std::uint32_t(checked(source.GetAsInt64(), 0, UINT32_MAX)));
      break;
    case bftSingle:
      SetAsSingle(float(source.GetAsExtended()));
      break;
    case bftDouble:
      SetAsDouble(double(source.GetAsExtended()));
      break;
    case bftExtended:
      SetAsExtended(source.GetAsExtended());
      break;
    case bftCurrency:
      SetAsCurrency(double(source.GetAsExtended()));
      break;
    case bftLogical:
      SetAsBoolean(source.GetAsBoolean());
      break;
    case bftDate:
      SetAsABSDate(source.GetAsABSDate());
      break;
    case bftTime:
      SetAsABSTime(source.GetAsABSTime());
      break;
    case bftDateTime: {
      auto [day, ms] = source.GetAsABSDateTime();
      SetAsABSDateTime(day, ms);
      break;
    }
    case bftChar:
    case bftVarchar:
    case bftClob:
      SetAsAnsiString(source.GetAsAnsiString());
      break;
    case bftWideChar:
    case bftWideVarchar:
    case bftWideClob:
      SetAsWideString(source.GetAsWideString());
      break;
    case bftBlob:
    case bftBytes:
    case bftVarBytes:
      SetAsBytes(source.GetAsBytes(), type);
      break;
    // bftBFile and any type not listed have no conversion.
    default:
      throw EConvertError("Cannot convert to " + std::string(BaseFieldTypeName(type)));
  }
  // The setters tag their own type, and the text setters always use bftVarchar or bftWideVarchar,
  // so this restores the requested one, such as bftClob. An empty text stays NULL with that type.
  FDataType = type;
}

void TABSVariant::Assign(const TABSVariant& source, bool copyData) {
  if (&source == this) return;
  FDataType = source.FDataType;
  // The type is copied even from a NULL source, so the result is a NULL of the source's type.
  if (source.GetIsNull()) {
    SetNull();
    return;
  }
  if (copyData) {
    std::memcpy(Reserve(source.FDataSize), source.FPData, source.FDataSize);
  } else {
    // From here on this value reads the source's bytes and stays valid only while those bytes stay
    // where they are and unchanged.
    FPData = source.FPData;
    FIsDataLinked = true;
  }
  FDataSize = source.FDataSize;
  FIsNull = false;
}

void TABSVariant::SetData(const void* buffer, int size, bool copy, TABSBaseFieldType type) {
  FDataType = type;
  // A null buffer or a size of zero or less gives a NULL of `type`, not an error.
  if (buffer == nullptr || size <= 0) {
    SetNull();
    return;
  }
  if (copy) {
    std::memcpy(Reserve(size), buffer, size);
  } else {
    FPData = static_cast<const unsigned char*>(buffer);
    FIsDataLinked = true;
  }
  FDataSize = size;
  FIsNull = false;
}

void TABSVariant::SetAsExtended(long double v) {
  // Stored as the 10 bytes of the 80-bit form.
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &v, sizeof v);
  // GetAsExtended reads back these same 10 bytes into a zeroed long double.
  SetFixed(bftExtended, bytes, 10);
}

void TABSVariant::SetAsBoolean(bool v) {
  // Stored as a 16-bit 1 or 0; GetAsInt64 reads any nonzero 16-bit value as 1.
  std::int16_t word = v ? 1 : 0;
  SetFixed(bftLogical, &word, sizeof word);
}

void TABSVariant::SetAsABSDateTime(std::int32_t day, std::int32_t ms) {
  // Eight bytes: the day number, then the milliseconds. GetAsABSDate and GetAsABSTime read them at
  // offsets 0 and 4.
  std::int32_t both[2] = {day, ms};
  SetFixed(bftDateTime, both, sizeof both);
}

void TABSVariant::SetAsAnsiString(std::string_view bytes) {
  // The type is set before the empty check, so an empty text becomes a NULL bftVarchar.
  FDataType = bftVarchar;
  if (bytes.empty()) {
    SetNull();
    return;
  }
  // The terminator is counted, so "abc" takes 4 bytes and texts of up to 15 bytes fit the inline
  // buffer.
  int size = static_cast<int>(bytes.size()) + 1;
  unsigned char* p = Reserve(size);
  std::memcpy(p, bytes.data(), bytes.size());
  p[bytes.size()] = 0;
  FDataSize = size;
  FIsNull = false;
}

void TABSVariant::SetAsWideString(std::u16string_view text) {
  FDataType = bftWideVarchar;
  if (text.empty()) {
    SetNull();
    return;
  }
  // Size in bytes with a zero unit appended: "ab" takes (2 + 1) * 2 = 6 bytes.
  int size = static_cast<int>((text.size() + 1) * sizeof(char16_t));
  unsigned char* p = Reserve(size);
  std::memcpy(p, text.data(), text.size() * sizeof(char16_t));
  std::memset(p + text.size() * sizeof(char16_t), 0, sizeof(char16_t));
  FDataSize = size;
  FIsNull = false;
}

void TABSVariant::SetAsString(std::string_view utf8) {
  std::string ansi = Utf8ToWindows1252(utf8);
  // A round trip through Windows-1252 that gives back the same UTF-8 shows every character has an
  // 8-bit form. Text with, say, a Cyrillic letter fails the comparison and is kept as UTF-16. The
  // empty text passes and becomes NULL.
  if (Windows1252ToUtf8(ansi) == utf8)
    SetAsAnsiString(ansi);
  else
    SetAsWideString(Utf8ToUtf16(utf8));
}

int TABSVariant::StrLen() const {
  // For 8-bit text a character is a byte. Both branches count up to the first zero. A NULL text
  // yields 0 rather than -1, because its type is still a text type.
  if (IsAnsiText(FDataType)) return static_cast<int>(GetAsAnsiString().size());
  if (FDataType == bftWideChar || FDataType == bftWideVarchar || FDataType == bftWideClob)
    return static_cast<int>(GetAsWideString().size());
  return -1;
}

void TABSVariant::TryToReduceWideStringToAnsiString() {
  // Uses the same round-trip test as SetAsString; a text that fails it is left untouched as
  // UTF-16.
  if (!IsWideStringType(FDataType) || GetIsNull()) return;
  std::string utf8 = GetAsString();
  std::string ansi = Utf8ToWindows1252(utf8);
  if (Windows1252ToUtf8(ansi) == utf8) SetAsAnsiString(ansi);
}

std::int64_t TABSVariant::GetAsInt64() const {
  if (GetIsNull()) RaiseNull();
  switch (FDataType) {
    case bftSignedInt8:
      return Load<std::int8_t>(FPData);
    case bftSignedInt16:
      return Load<std::int16_t>(FPData);
    case bftSignedInt32:
    // Dates and times yield their stored day number or milliseconds.
    case bftDate:
    case bftTime:
      return Load<std::int32_t>(FPData);
    case bftSignedInt64:
      return Load<std::int64_t>(FPData);
    case bftUnsignedInt8:
      return Load<std::uint8_t>(FPData);
    case bftUnsignedInt16:
      return Load<std::uint16_t>(FPData);
    case bftUnsignedInt32:
      return Load<std::uint32_t>(FPData);
    case bftLogical:
      // Any nonzero 16-bit value counts as true and yields 1.
      return Load<std::int16_t>(FPData) != 0 ? 1 : 0;
    case bftDateTime:
      // A date-time yields only its day number; the milliseconds at offset 4 are ignored.
      return Load<std::int32_t>(FPData);
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency: {
      long double v = GetAsExtended();
      // 9.2e18 stays below the int64 limit of about 9.22e18, so llroundl cannot overflow; NaN and
      // infinities are rejected as well. Rounding goes to nearest with halves away from zero: 2.5
      // gives 3, -2.5 gives -3.
      if (!std::isfinite(v) || std::fabs(v) >= 9.2e18L)
        throw EConvertError("Floating point value out of integer range");
      return static_cast<std::int64_t>(std::llroundl(v));
    }
    default:
      // Text is parsed by TextToInteger; blobs and the remaining types raise EConvertError.
      if (IsTextType(FDataType)) return TextToInteger(GetAsString());
      throw EConvertError("Invalid variant type conversion");
  }
}

std::int32_t TABSVariant::GetAsInteger() const {
  std::int64_t v = GetAsInt64();
  // A value of 3000000000 raises "3000000000 is not a valid integer value" rather than being
  // truncated.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    throw EConvertError(std::to_string(v) + " is not a valid integer value");
  return static_cast<std::int32_t>(v);
}

long double TABSVariant::GetAsExtended() const {
  if (GetIsNull()) RaiseNull();
  switch (FDataType) {
    case bftSingle:
      return Load<float>(FPData);
    case bftDouble:
    case bftCurrency:
      return Load<double>(FPData);
    case bftExtended: {
      long double v = 0;
      // Only the 10 bytes written by SetAsExtended are read; the rest of the long double stays
      // zero.
      std::memcpy(&v, FPData, 10);
      return v;
    }
    case bftDateTime:
      // A date-time becomes the platform date-time number. A bftDate, by contrast, falls through
      // to GetAsInt64 and gives its raw day number.
      return GetAsTDateTime();
    default:
      if (IsTextType(FDataType)) {
        std::string text = GetAsString();
        return TextToFloat(text);
      }
      return static_cast<long double>(GetAsInt64());
  }
}

double TABSVariant::GetAsDouble() const { return static_cast<double>(GetAsExtended()); }

bool TABSVariant::GetAsBoolean() const {
  if (GetIsNull()) RaiseNull();
  if (IsTextType(FDataType)) {
    std::string t = GetAsString();
    // Only "1" and "true" in any letter case are true. Every other text, including "yes" or "
    // true" with a space, is false rather than an error.
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t == "1" || t == "TRUE";
  }
  // Floats are tested as floats, so 0.4 is true; through GetAsInt64 it would round to 0.
  if (IsFloatType(FDataType) || FDataType == bftCurrency) return GetAsExtended() != 0;
  return GetAsInt64() != 0;
}

std::int32_t TABSVariant::GetAsABSDate() const {
  if (GetIsNull()) RaiseNull();
  switch (FDataType) {
    case bftDate:
    case bftDateTime:
      // The day number is the first four bytes of both layouts.
      return Load<std::int32_t>(FPData);
    case bftTime:
      // A time has no date part, so the conversion fails instead of yielding day 0.
      throw EConvertError("Invalid variant type conversion");
    default:
      if (IsTextType(FDataType)) return TextToDate(GetAsString());
      // Numbers are taken as day numbers. Floats arrive rounded by GetAsInt64, so 1.6 becomes day
      // 2, and the result is narrowed to 32 bits through CheckedInteger.
      return CheckedInteger<std::int32_t>(static_cast<long double>(GetAsInt64()));
  }
}

std::int32_t TABSVariant::GetAsABSTime() const {
  if (GetIsNull()) RaiseNull();
  switch (FDataType) {
    case bftTime:
      return Load<std::int32_t>(FPData);
    case bftDateTime:
      return Load<std::int32_t>(FPData + 4);
    case bftDate:
      // A plain date is taken as midnight.
      return 0;
    default:
      if (IsTextType(FDataType)) return TextToTime(GetAsString());
      return CheckedInteger<std::int32_t>(static_cast<long double>(GetAsInt64()));
  }
}

std::pair<std::int32_t, std::int32_t> TABSVariant::GetAsABSDateTime() const {
  if (GetIsNull()) RaiseNull();
  switch (FDataType) {
    case bftDateTime:
      return {Load<std::int32_t>(FPData), Load<std::int32_t>(FPData + 4)};
    case bftDate:
      return {Load<std::int32_t>(FPData), 0};
    case bftTime:
      // A lone time is placed on kDateTimeEpochDay, the day that maps to 0 in the platform
      // date-time number (see GetAsTDateTime).
      return {kDateTimeEpochDay, Load<std::int32_t>(FPData)};
    default:
      if (IsTextType(FDataType)) return TextToDateTime(GetAsString());
      // Floats and currency are platform date-time numbers. 1.5 gives day kDateTimeEpochDay + 1 at
      // 43200000 ms. -0.25 has floor -1 and fraction 0.75, giving day kDateTimeEpochDay - 1 at
      // 64800000 ms.
      if (IsFloatType(FDataType) || FDataType == bftCurrency) {
        long double v = GetAsExtended();
        long double days = std::floor(v);
        std::int32_t ms = static_cast<std::int32_t>(std::llroundl((v - days) * 86400000.0L));
        // A fraction that rounds up to a whole day rolls over to 0 ms on the next day, keeping ms
        // below one day. For example, 0.9999999999 gives 86399999.99 ms, which rounds to 86400000.
        if (ms >= 86400000) {
          ms -= 86400000;
          days += 1;
        }
        return {CheckedInteger<std::int32_t>(days + kDateTimeEpochDay), ms};
      }
      // Integers, unlike floats, are taken as day numbers with no time.
      return {CheckedInteger<std::int32_t>(static_cast<long double>(GetAsInt64())), 0};
  }
}

double TABSVariant::GetAsTDateTime() const {
  auto [day, ms] = GetAsABSDateTime();
  // The day difference is computed in integers before the fraction is added, so the epoch day at
  // midnight gives 0.
  return (day - kDateTimeEpochDay) + ms / 86400000.0;
}

void TABSVariant::SetAsTDateTime(double value) {
  double days = std::floor(value);
  // The result is discarded; the call is there to check the day number before anything is stored.
  CheckedInteger<std::int32_t>(days + kDateTimeEpochDay);
  // For example, 2.75 gives days 2 and 64800000 ms, stored as day kDateTimeEpochDay + 2.
  std::int32_t ms = static_cast<std::int32_t>(std::llround((value - days) * 86400000.0));
  if (ms >= 86400000) {
    ms -= 86400000;
    days += 1;
  }
  SetAsABSDateTime(static_cast<std::int32_t>(days) + kDateTimeEpochDay, ms);
}

void TABSVariant::SetAsTDate(double value) {
  // floor keeps a negative value on the earlier day: -0.5 gives kDateTimeEpochDay - 1.
  SetAsABSDate(CheckedInteger<std::int32_t>(std::floor(value) + kDateTimeEpochDay));
}

void TABSVariant::SetAsTTime(double value) {
  // Only the fraction of the day counts, so -0.25 gives 0.75 and 64800000 ms. The modulo turns a
  // fraction that rounds to a full day into midnight, since there is no date to carry into.
  double fraction = value - std::floor(value);
  SetAsABSTime(static_cast<std::int32_t>(std::llround(fraction * 86400000.0)) % 86400000);
}

void TABSVariant::SetAsBytes(std::string_view bytes, TABSBaseFieldType type) {
  // The type is taken as given, and an empty byte string gives a NULL of that type.
  FDataType = type;
  if (bytes.empty()) {
    SetNull();
    return;
  }
  std::memcpy(Reserve(static_cast<int>(bytes.size())), bytes.data(), bytes.size());
  FDataSize = static_cast<int>(bytes.size());
  FIsNull = false;
}

std::string TABSVariant::GetAsBytes() const {
  if (GetIsNull()) return {};
  // Raw bytes and bftBFile return all FDataSize bytes.
  if (IsRawBytes(FDataType) || FDataType == bftBFile)
    return std::string(reinterpret_cast<const char*>(FPData), FDataSize);
  // 8-bit texts drop their terminator and are cut at the first zero.
  if (IsAnsiText(FDataType)) return GetAsAnsiString();
  if (IsWideStringType(FDataType) || FDataType == bftWideClob) {
    // UTF-16 texts return their units' bytes in native order, two per character.
    std::u16string w = GetAsWideString();
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(char16_t));
  }
  // Other types return their stored representation, such as four bytes for a bftSignedInt32.
  return std::string(reinterpret_cast<const char*>(FPData), FDataSize);
}

void TABSVariant::SaveToStream(std::string& out) const {
  out += static_cast<char>(FDataType);
  // The type and the null flag take one byte each; LoadFromStream accepts type codes up to
  // bftBFile.
  out += static_cast<char>(GetIsNull() ? 1 : 0);
  // A NULL record is these two bytes only.
  if (GetIsNull()) return;
  std::uint32_t size = static_cast<std::uint32_t>(FDataSize);
  // The size is little-endian whatever the platform, so 6 is written as 06 00 00 00. Linked data
  // is written the same way as owned data.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((size >> (8 * i)) & 0xFF);
  out.append(reinterpret_cast<const char*>(FPData), FDataSize);
}

bool TABSVariant::LoadFromStream(std::string_view in, std::size_t& pos) {
  // On every false return neither `pos` nor the value has been changed.
  if (pos + 2 > in.size() || static_cast<unsigned char>(in[pos]) > bftBFile) return false;
  auto type = static_cast<TABSBaseFieldType>(in[pos]);
  bool isNull = in[pos + 1] != 0;
  if (isNull) {
    Clear(type);
    pos += 2;
    return true;
  }
  // A non-NULL record needs the four size bytes after the type and the flag.
  if (pos + 6 > in.size()) return false;
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i)
    size |= std::uint32_t(static_cast<unsigned char>(in[pos + 2 + i])) << (8 * i);
  // pos + 6 is known to fit, so the subtraction cannot wrap. The INT32_MAX bound keeps the size
  // within FDataSize's int range.
  if (size > in.size() - pos - 6 || size > INT32_MAX) return false;
  // The bytes are copied, so the value no longer depends on `in`, and a zero size yields a NULL of
  // the type. A record of type, 0, 04 00 00 00 and four data bytes moves pos by 10.
  SetData(in.data() + pos + 6, static_cast<int>(size), true, type);
  pos += 6 + size;
  return true;
}

bool TABSVariant::CopyDataToAddress(void* buffer, int maxSize) const {
  if (GetIsNull()) return false;
  // A text holding only its terminator (1 byte for 8-bit, 2 for UTF-16) counts as empty and copies
  // nothing.
  if (IsTextType(FDataType) && FDataSize <= (IsAnsiText(FDataType) ? 1 : 2)) return false;
  // With a limit, the whole data, terminator included, must fit. -1 skips the check, so the caller
  // must supply at least DataSize() bytes.
  if (maxSize != -1 && FDataSize > maxSize) throw EABSException(20056, "Buffer size exceeded");
  std::memcpy(buffer, FPData, FDataSize);
  return true;
}

std::string TABSVariant::GetAsAnsiString() const {
  if (GetIsNull()) return {};
  // strnlen stops at FDataSize, so a linked buffer with no terminator is read only within the
  // value.
  if (IsAnsiText(FDataType))
    return std::string(reinterpret_cast<const char*>(FPData),
                       strnlen(reinterpret_cast<const char*>(FPData), FDataSize));
  // Other types go through their UTF-8 text and then to Windows-1252.
  return Utf8ToWindows1252(GetAsString());
}

std::u16string TABSVariant::GetAsWideString() const {
  if (GetIsNull()) return {};
  if (FDataType == bftWideChar || FDataType == bftWideVarchar || FDataType == bftWideClob) {
    // An odd trailing byte is ignored by the halving, and the text ends at the first zero unit.
    std::u16string out(static_cast<std::size_t>(FDataSize) / sizeof(char16_t), u'\0');
    std::memcpy(out.data(), FPData, out.size() * sizeof(char16_t));
    auto zero = out.find(u'\0');
    if (zero != std::u16string::npos) out.resize(zero);
    return out;
  }
  return Utf8ToUtf16(GetAsString());
}

std::string TABSVariant::GetAsString() const {
  if (GetIsNull()) return {};
  switch (FDataType) {
    case bftChar:
    case bftVarchar:
    case bftClob:
      return Windows1252ToUtf8(GetAsAnsiString());
    case bftWideChar:
    case bftWideVarchar:
    case bftWideClob:
      return Utf16ToUtf8String(GetAsWideString());
    case bftLogical:
      return GetAsBoolean() ? "True" : "False";
    // The floating types pass 7, 15 or 18 to FloatToText according to their width.
    case bftSingle:
      return FloatToText(GetAsExtended(), 7);
    case bftDouble:
      return FloatToText(GetAsExtended(), 15);
    case bftExtended:
      return FloatToText(GetAsExtended(), 18);
    case bftCurrency:
      // Currency is formatted from its stored double.
      return CurrencyToText(GetAsDouble());
    case bftDate:
      return DateToText(GetAsABSDate());
    case bftTime:
      return TimeToText(GetAsABSTime());
    case bftDateTime: {
      auto [day, ms] = GetAsABSDateTime();
      return DateTimeToText(day, ms);
    }
    // Blob bytes are returned as they are, without checking that they form valid UTF-8.
    case bftBlob:
    case bftBytes:
    case bftVarBytes:
      return GetAsBytes();
    default:
      // The remaining integer types print in decimal; anything else, such as bftBFile, raises.
      if (IsIntegerType(FDataType)) return std::to_string(GetAsInt64());
      throw EConvertError("Invalid variant type conversion");
  }
}

}  // namespace estampo
