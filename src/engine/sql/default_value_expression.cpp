#include "engine/sql/default_value_expression.h"

#include <string>

#include "engine/base/little_endian.h"
#include "engine/sql/abs_variant.h"

namespace estampo {

namespace {

// The stored value record read back as a value.
TABSVariant ValueOf(const TABSValueRecord& record) {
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
  if (!value.LoadFromStream(stream, pos)) value.Clear(bftVarchar);
  return value;
}

}  // namespace

std::shared_ptr<TABSDefaultValueExpression> ParseDefaultValue(const TABSFieldDef& field) {
  const TABSVariant value = ValueOf(field.FDefaultValue);
  if (value.GetIsNull()) return nullptr;
  auto parsed = std::make_shared<TABSDefaultValueExpression>();
  if (!parsed->Expression.ParseForDefaultValueExpression(value.GetAsString())) return nullptr;
  return parsed;
}

void InstallDefaultValueParser() {
  SetDefaultValueParser([](const TABSFieldDef& field) -> std::shared_ptr<TABSParsedDefaultValue> {
    return ParseDefaultValue(field);
  });
}

}  // namespace estampo
