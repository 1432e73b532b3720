/*
 * Reads a field's stored default back as a value and decides whether its text is a default
 * expression. StoredDefaultValue rebuilds the stored record in the variant stream form and loads
 * it. ParseDefaultValue takes that value's text through ParseDefaultExpressionText, which parses
 * the text and evaluates it once to tell expressions from plain values. InstallDefaultValueParser
 * registers ParseDefaultValue, wrapped in a lambda, as the storage layer's parser.
 */
#include "engine/sql/default_value_expression.h"

#include <string>

#include "engine/base/little_endian.h"
#include "engine/sql/abs_variant.h"

namespace estampo {

TABSVariant StoredDefaultValue(const TABSFieldDef& field) {
  const TABSValueRecord& record = field.FDefaultValue;
  // The stream has the layout LoadFromStream reads here: a type byte, a NULL flag byte and, only
  // for a non-NULL value, a 4-byte little-endian length followed by the data bytes.
  std::string stream;
  stream += static_cast<char>(record.FDataType);
  stream += static_cast<char>(record.FIsNull ? 1 : 0);
  if (!record.FIsNull) {
    std::uint8_t size[4];
    StoreLE(size, static_cast<std::int32_t>(record.FData.size()));
    stream.append(reinterpret_cast<const char*>(size), 4);
    stream.append(record.FData.begin(), record.FData.end());
  }
  TABSVariant value;
  std::size_t pos = 0;
  // A record that does not load gives a NULL varchar rather than an exception.
  if (!value.LoadFromStream(stream, pos)) value.Clear(bftVarchar);
  return value;
}

std::shared_ptr<TABSDefaultValueExpression> ParseDefaultExpressionText(const std::string& text) {
  if (text.empty()) return nullptr;
  auto parsed = std::make_shared<TABSDefaultValueExpression>();
  if (!parsed->Expression.ParseForDefaultValueExpression(text)) return nullptr;
  // One evaluation tells expressions from plain values: a text whose value as text is the text
  // itself, such as 5, is a plain value and gives null.
  try {
    // A column reference has no record to read here and raises.
    if (parsed->Expression.GetValue(true).GetAsString() == text) return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
  return parsed;
}

bool IsDefaultExpressionText(const std::string& text) {
  return ParseDefaultExpressionText(text) != nullptr;
}

std::shared_ptr<TABSDefaultValueExpression> ParseDefaultValue(const TABSFieldDef& field) {
  const TABSVariant value = StoredDefaultValue(field);
  // A NULL stored default means no default, so there is nothing to parse.
  if (value.GetIsNull()) return nullptr;
  return ParseDefaultExpressionText(value.GetAsString());
}

void InstallDefaultValueParser() {
  // The lambda returns the derived pointer, which converts to the base pointer type the setter
  // takes.
  SetDefaultValueParser([](const TABSFieldDef& field) -> std::shared_ptr<TABSParsedDefaultValue> {
    return ParseDefaultValue(field);
  });
}

}  // namespace estampo
