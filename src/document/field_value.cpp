/*
 * Converts field values from one variant alternative to another and renders them as text.
 * ConvertValue picks one helper per target type. Each helper tests which alternative the source
 * holds, applies the rule for that pair, and returns nullopt when the pair has no rule or the text
 * does not parse. Null is settled once in ConvertValue before any helper runs. DescribeValue
 * reuses ToText for its quoted form.
 */
#include "document/field_value.h"

#include <cmath>

#include "platform/text_conversion.h"

namespace estampo {
namespace {

// Every alternative has an overload, so std::visit always finds one. Text and bytes are copied
// byte for byte. Integers use std::to_string and so ignore the settings, while floats and dates
// use the settings' forms.
std::string ToText(const TFieldValue& value, const TFormatSettings& settings) {
  struct Visitor {
    const TFormatSettings& settings;
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(double number) const { return FloatToStr(number, settings); }
    std::string operator()(std::int32_t number) const { return std::to_string(number); }
    std::string operator()(bool flag) const { return BoolToStr(flag); }
    std::string operator()(TDateTime date) const { return DateTimeToStr(date, settings); }
    std::string operator()(const TBytes& bytes) const { return {bytes.begin(), bytes.end()}; }
  };
  return std::visit(Visitor{settings}, value);
}

// A date gives its raw day count, time fraction included; booleans and bytes have no float form.
std::optional<TFieldValue> ToFloat(const TFieldValue& value, const TFormatSettings& settings) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    if (auto number = TryStrToFloat(*text, settings)) return TFieldValue{*number};
    return std::nullopt;
  }
  if (const auto* number = std::get_if<double>(&value)) return TFieldValue{*number};
  if (const auto* number = std::get_if<std::int32_t>(&value)) {
    return TFieldValue{static_cast<double>(*number)};
  }
  if (const auto* date = std::get_if<TDateTime>(&value)) return TFieldValue{date->days};
  return std::nullopt;
}

// Text must parse as an integer; booleans, dates and bytes never convert.
std::optional<TFieldValue> ToInteger(const TFieldValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    if (auto number = TryStrToInt(*text)) return TFieldValue{*number};
    return std::nullopt;
  }
  if (const auto* number = std::get_if<std::int32_t>(&value)) return TFieldValue{*number};
  if (const auto* number = std::get_if<double>(&value)) {
    // Under the default rounding mode std::nearbyint rounds halves to even: 2.5 gives 2 and 3.5
    // gives 4.
    const double rounded = std::nearbyint(*number);
    // The test is written negated so that a NaN, for which both comparisons are false, is refused
    // along with values past either end of the 32-bit range, such as 2147483648.0.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return std::nullopt;
    return TFieldValue{static_cast<std::int32_t>(rounded)};
  }
  return std::nullopt;
}

// Text, stored dates and both number kinds all end in the same validity check and DateOf, so every
// source becomes a date the same way.
std::optional<TFieldValue> ToDate(const TFieldValue& value, const TFormatSettings& settings) {
  TDateTime date;
  if (const auto* text = std::get_if<std::string>(&value)) {
    auto parsed = TryStrToDate(*text, settings);
    if (!parsed) return std::nullopt;
    date = *parsed;
  } else if (const auto* stored = std::get_if<TDateTime>(&value)) {
    date = *stored;
  } else if (const auto* number = std::get_if<double>(&value)) {
    date = TDateTime{*number};
  } else if (const auto* number = std::get_if<std::int32_t>(&value)) {
    date = TDateTime{static_cast<double>(*number)};
  } else {
    return std::nullopt;
  }
  if (!IsValidDateTime(date)) return std::nullopt;
  return TFieldValue{DateOf(date)};
}

std::optional<TFieldValue> ToBoolean(const TFieldValue& value, const TFormatSettings& settings) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    if (auto flag = TryStrToBool(*text, settings)) return TFieldValue{*flag};
    return std::nullopt;
  }
  if (const auto* flag = std::get_if<bool>(&value)) return TFieldValue{*flag};
  // Any nonzero number is true and zero false, so 0.5 gives true; dates and bytes have no boolean
  // form.
  if (const auto* number = std::get_if<double>(&value)) return TFieldValue{*number != 0};
  if (const auto* number = std::get_if<std::int32_t>(&value)) return TFieldValue{*number != 0};
  return std::nullopt;
}

// Only bytes and text convert; text keeps its bytes unchanged, matching the bytes-to-text rule in
// ToText.
std::optional<TFieldValue> ToBytes(const TFieldValue& value) {
  if (const auto* bytes = std::get_if<TBytes>(&value)) return TFieldValue{*bytes};
  if (const auto* text = std::get_if<std::string>(&value)) {
    return TFieldValue{TBytes(text->begin(), text->end())};
  }
  return std::nullopt;
}

}  // namespace

// A value outside the listed enumerators falls out of the switch like ftUnknown and gets
// "unknown".
const char* FieldTypeName(TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
      return "string";
    case TFieldType::ftMemo:
      return "memo";
    case TFieldType::ftFloat:
      return "float";
    case TFieldType::ftInteger:
      return "integer";
    case TFieldType::ftDate:
      return "date";
    case TFieldType::ftBoolean:
      return "boolean";
    case TFieldType::ftGraphic:
      return "picture";
    case TFieldType::ftUnknown:
      break;
  }
  return "unknown";
}

std::optional<TFieldValue> ConvertValue(const TFieldValue& value, TFieldType target,
                                        const TFormatSettings& settings) {
  // This returns an engaged optional holding null, not nullopt, so null converts to every target,
  // ftUnknown included.
  if (IsNull(value)) return TFieldValue{};
  switch (target) {
    case TFieldType::ftString:
    case TFieldType::ftMemo:
      return std::optional<TFieldValue>(std::in_place, std::in_place_type<std::string>,
                                        ToText(value, settings));
    case TFieldType::ftFloat:
      return ToFloat(value, settings);
    case TFieldType::ftInteger:
      return ToInteger(value);
    case TFieldType::ftDate:
      return ToDate(value, settings);
    case TFieldType::ftBoolean:
      return ToBoolean(value, settings);
    case TFieldType::ftGraphic:
      return ToBytes(value);
    case TFieldType::ftUnknown:
      break;
  }
  return std::nullopt;
}

std::string DescribeValue(const TFieldValue& value, const TFormatSettings& settings) {
  if (IsNull(value)) return "null";
  // Bytes are described by their count, such as "12 bytes", rather than by their content.
  if (std::holds_alternative<TBytes>(value)) {
    return std::to_string(std::get<TBytes>(value).size()) + " bytes";
  }
  std::string quoted = "'";
  quoted += ToText(value, settings);
  quoted += '\'';
  return quoted;
}

}  // namespace estampo
