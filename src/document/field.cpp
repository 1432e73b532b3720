// Field access of the in-memory table (declared in document/mem_table.h).
#include <fstream>
#include <iterator>

#include "document/mem_table.h"
#include "platform/regional_settings.h"

namespace estampo {
namespace {

// The first `limit` UTF-8 characters of text (continuation bytes do not start a character).
void TruncateCharacters(std::string& text, int limit) {
  if (text.size() <= static_cast<size_t>(limit)) return;  // never more characters than bytes
  // Counts lead bytes only, and cuts the text before the lead byte of character limit+1. With
  // limit 2, "héllo" (6 bytes) is cut at byte 3 and keeps "hé"; a text of at most limit characters
  // stays whole.
  int characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters++ == limit) {
      text.resize(i);
      return;
    }
  }
}

}  // namespace

// The field holds no value itself; it asks its table for the value at its index.
const TFieldValue& TField::Value() const { return table_->ValueOf(index_); }

bool TField::IsNull() const { return estampo::IsNull(Value()); }

TFieldValue TField::Converted(TFieldType type) const {
  const TFieldValue& value = Value();
  const TFormatSettings& settings = CurrentFormatSettings();
  // Conversion follows CurrentFormatSettings, so a text such as a decimal number is read according
  // to the regional settings in force.
  auto converted = ConvertValue(value, type, settings);
  // On failure the message names the value, the field and the wanted type.
  if (!converted) {
    table_->Fail("Value " + DescribeValue(value, settings) + " of field '" + def_.name +
                 "' cannot be read as " + FieldTypeName(type));
  }
  return std::move(*converted);
}

std::string TField::AsString() const {
  auto value = Converted(TFieldType::ftString);
  // Each As accessor turns a null into its type's empty value: an empty string here, and below
  // 0.0, 0, a default TDateTime, false or no bytes.
  return estampo::IsNull(value) ? std::string() : std::get<std::string>(std::move(value));
}

double TField::AsFloat() const {
  const auto value = Converted(TFieldType::ftFloat);
  return estampo::IsNull(value) ? 0.0 : std::get<double>(value);
}

std::int32_t TField::AsInteger() const {
  const auto value = Converted(TFieldType::ftInteger);
  return estampo::IsNull(value) ? 0 : std::get<std::int32_t>(value);
}

TDateTime TField::AsDateTime() const {
  // A date field holds a TDateTime already; other types convert as to a date field.
  const TFieldValue& raw = Value();
  if (const auto* date = std::get_if<TDateTime>(&raw)) return *date;
  const auto value = Converted(TFieldType::ftDate);
  return estampo::IsNull(value) ? TDateTime{} : std::get<TDateTime>(value);
}

bool TField::AsBoolean() const {
  const auto value = Converted(TFieldType::ftBoolean);
  return estampo::IsNull(value) ? false : std::get<bool>(value);
}

TBytes TField::AsBytes() const {
  auto value = Converted(TFieldType::ftGraphic);
  return estampo::IsNull(value) ? TBytes() : std::get<TBytes>(std::move(value));
}

namespace {

// True when the value already has the form the field stores (dates always go through
// ConvertValue, which drops the time of day and checks the range).
bool StoredAs(const TFieldValue& value, TFieldType type) {
  switch (type) {
    // Memo fields take text as it is too; Normalize later cuts only ftString values to their size.
    case TFieldType::ftString:
    case TFieldType::ftMemo:
      return std::holds_alternative<std::string>(value);
    case TFieldType::ftFloat:
      return std::holds_alternative<double>(value);
    case TFieldType::ftInteger:
      return std::holds_alternative<std::int32_t>(value);
    case TFieldType::ftBoolean:
      return std::holds_alternative<bool>(value);
    case TFieldType::ftGraphic:
      return std::holds_alternative<TBytes>(value);
    default:
      return estampo::IsNull(value);
  }
}

}  // namespace

void TField::SetValue(TFieldValue value) {
  // Normalizing before storing means the table only receives values in the field's own form.
  table_->CheckEditing(*this);
  Normalize(value);
  table_->StoreValue(index_, std::move(value));
}

void TField::Normalize(TFieldValue& value) const {
  // Values already in stored form skip ConvertValue: an int32 given to a float field is converted,
  // while a double is kept as it is.
  if (!StoredAs(value, def_.dataType)) {
    const TFormatSettings& settings = CurrentFormatSettings();
    auto converted = ConvertValue(value, def_.dataType, settings);
    if (!converted) {
      table_->Fail("Invalid value " + DescribeValue(value, settings) + " for field '" + def_.name +
                   "' of type " + FieldTypeName(def_.dataType));
    }
    value = std::move(*converted);
  }
  auto* text = std::get_if<std::string>(&value);
  // Here size counts characters, and a size of 0 or less means no limit; a 10-character field
  // keeps the first 10 characters of a longer text.
  if (text != nullptr && def_.dataType == TFieldType::ftString && def_.size > 0) {
    TruncateCharacters(*text, def_.size);
  }
}

void TField::LoadFromFile(const std::string& path) {
  table_->CheckEditing(*this);
  // Binary mode reads the bytes unchanged, with no line-end translation.
  std::ifstream file(path, std::ios::binary);
  if (!file) table_->Fail("Cannot open file '" + path + "' for field '" + def_.name + "'");
  TBytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Only bad() is tested, since reaching the end of the file is not an error here.
  if (file.bad()) table_->Fail("Cannot read file '" + path + "' for field '" + def_.name + "'");
  SetAsBytes(std::move(bytes));
}

}  // namespace estampo
