// Field types and typed values of the in-memory tables. A value is null (std::monostate) or holds
// the alternative of its field's type: text for string and memo fields, double for float,
// 32-bit integer, TDateTime (days since 30 December 1899, platform/date_time.h) for date,
// bool, and raw bytes for picture fields. ConvertValue turns a value into another type with the
// rules of platform/text_conversion.h for text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/date_time.h"
#include "platform/regional_settings.h"

namespace estampo {

enum class TFieldType {
  ftUnknown,  // declared without a usable type: a table with such a field cannot be created
  ftString,   // text of at most `size` characters (0: no limit)
  ftMemo,     // text of any length
  ftFloat,    // 64-bit floating point
  ftInteger,  // 32-bit signed integer
  ftDate,     // calendar date (a TDateTime without time of day)
  ftBoolean,
  ftGraphic,  // picture or any raw bytes
};

// "string", "memo", "float", "integer", "date", "boolean", "picture" or "unknown".
const char* FieldTypeName(TFieldType type);

using TBytes = std::vector<std::uint8_t>;

using TFieldValue =
    std::variant<std::monostate, std::string, double, std::int32_t, bool, TDateTime, TBytes>;

inline bool IsNull(const TFieldValue& value) {
  return std::holds_alternative<std::monostate>(value);
}

// The value as a field of the given type holds it, or nothing when it does not convert: text
// that is not a number, date or boolean of that type; a float out of the 32-bit range for an
// integer (floats round half to even); a float that is not a valid date; booleans, dates and
// bytes where no sensible meaning exists (a boolean to a date, a date to a boolean, ...).
// Text becomes bytes as it is and the other way round; numbers, dates and booleans become text
// in the settings' forms. Null stays null.
std::optional<TFieldValue> ConvertValue(const TFieldValue& value, TFieldType target,
                                        const TFormatSettings& settings);

// The value in words for error messages: its text form, quoted, or "null".
std::string DescribeValue(const TFieldValue& value, const TFormatSettings& settings);

}  // namespace estampo
