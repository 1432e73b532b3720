#include "engine/sql/dataset_field.h"

#include <algorithm>
#include <cstring>

#include "engine/sql/dataset.h"
#include "engine/storage/field_storage.h"
#include "engine/storage/record_format.h"

namespace estampo {

namespace {

std::string BytesToString(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> StringToBytes(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace

TField::TField(TABSDataSet& dataSet, int fieldNo, const TABSFieldDef& def)
    : FDataSet(dataSet),
      FFieldNo(fieldNo),
      FFieldName(def.FName),
      FDataType(def.FAdvancedFieldType),
      FBaseType(def.FBaseFieldType),
      FSize(FieldMemorySize(def.FBaseFieldType, def.FFieldSize)),
      FOffset(def.FMemoryOffset) {}

bool TField::IsBlob() const { return IsBlobBaseType(FBaseType); }

bool TField::IsNull() const { return AsVariant().GetIsNull(); }

TABSVariant TField::AsVariant() const {
  const std::span<std::uint8_t> buffer = FDataSet.RecordBuffer();
  TABSVariant value(FBaseType);
  if (TABSRecordFormat::IsNull(buffer, FFieldNo)) return value;
  const std::uint8_t* data = buffer.data() + FOffset;
  if (IsBlob()) {
    const std::vector<std::uint8_t> bytes = FDataSet.Cursor().GetBlobValue(FFieldNo);
    if (FBaseType == bftClob) {
      value.SetAsAnsiString(BytesToString(bytes));
    } else if (FBaseType == bftWideClob) {
      std::u16string text(bytes.size() / 2, u'\0');
      std::memcpy(text.data(), bytes.data(), text.size() * 2);
      value.SetAsWideString(text);
    } else if (!bytes.empty()) {
      value.SetAsBytes(BytesToString(bytes), bftBlob);
    }
    return value;
  }
  if (IsWideStringType(FBaseType)) {
    std::u16string text;
    for (int i = 0; i + 1 < FSize; i += 2) {
      char16_t c;
      std::memcpy(&c, data + i, 2);
      if (c == 0) break;
      text.push_back(c);
    }
    value.SetAsWideString(text);
  } else if (IsStringType(FBaseType)) {
    const auto* text = reinterpret_cast<const char*>(data);
    value.SetAsAnsiString(std::string_view(text, strnlen(text, static_cast<std::size_t>(FSize))));
  } else {
    value.SetData(data, FSize, true, FBaseType);
  }
  return value;
}

std::string TField::AsString() const { return AsVariant().GetAsString(); }

std::int32_t TField::AsInteger() const {
  const TABSVariant value = AsVariant();
  return value.GetIsNull() ? 0 : value.GetAsInteger();
}

std::int64_t TField::AsLargeInt() const {
  const TABSVariant value = AsVariant();
  return value.GetIsNull() ? 0 : value.GetAsInt64();
}

double TField::AsFloat() const {
  const TABSVariant value = AsVariant();
  return value.GetIsNull() ? 0 : value.GetAsDouble();
}

bool TField::AsBoolean() const {
  const TABSVariant value = AsVariant();
  return !value.GetIsNull() && value.GetAsBoolean();
}

std::string TField::AsBytes() const { return AsVariant().GetAsBytes(); }

void TField::Clear() {
  FDataSet.CheckEditing();
  if (IsBlob()) {
    FDataSet.Cursor().SetBlobValue(FFieldNo, {});
    return;
  }
  const std::span<std::uint8_t> buffer = FDataSet.RecordBuffer();
  std::memset(buffer.data() + FOffset, 0, static_cast<std::size_t>(FSize));
  TABSRecordFormat::SetNull(buffer, FFieldNo, true);
}

void TField::SetAsVariant(const TABSVariant& value) {
  FDataSet.CheckEditing();
  if (value.GetIsNull()) {
    Clear();
    return;
  }
  if (IsBlob()) {
    std::string bytes;
    if (IsBlobType(value.DataType()) || value.DataType() == bftBytes ||
        value.DataType() == bftVarBytes) {
      bytes = value.GetAsBytes();
    } else if (FBaseType == bftClob) {
      bytes = value.GetAsAnsiString();
    } else if (FBaseType == bftWideClob) {
      const std::u16string text = value.GetAsWideString();
      bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    } else {
      bytes = value.GetAsBytes();
    }
    FDataSet.Cursor().SetBlobValue(FFieldNo, StringToBytes(bytes));
    return;
  }
  TABSVariant converted(value);
  converted.Cast(FBaseType);
  const std::span<std::uint8_t> buffer = FDataSet.RecordBuffer();
  std::uint8_t* data = buffer.data() + FOffset;
  std::memset(data, 0, static_cast<std::size_t>(FSize));
  if (IsWideStringType(FBaseType)) {
    const std::u16string text = converted.GetAsWideString();
    const std::size_t units = std::min(text.size(), static_cast<std::size_t>(FSize / 2 - 1));
    std::memcpy(data, text.data(), units * 2);
  } else if (IsStringType(FBaseType)) {
    const std::string text = converted.GetAsAnsiString();
    std::memcpy(data, text.data(), std::min(text.size(), static_cast<std::size_t>(FSize - 1)));
  } else {
    converted.CopyDataToAddress(data, FSize);
  }
  // A text whose first character is 0 is stored as NULL.
  TABSRecordFormat::SetNull(
      buffer, FFieldNo,
      IsStringType(FBaseType) && data[0] == 0 && (!IsWideStringType(FBaseType) || data[1] == 0));
}

void TField::SetAsString(std::string_view utf8) {
  TABSVariant value;
  value.SetAsString(utf8);
  SetAsVariant(value);
}

void TField::SetAsInteger(std::int32_t v) {
  TABSVariant value;
  value.SetAsInteger(v);
  SetAsVariant(value);
}

void TField::SetAsLargeInt(std::int64_t v) {
  TABSVariant value;
  value.SetAsInt64(v);
  SetAsVariant(value);
}

void TField::SetAsFloat(double v) {
  TABSVariant value;
  value.SetAsDouble(v);
  SetAsVariant(value);
}

void TField::SetAsBoolean(bool v) {
  TABSVariant value;
  value.SetAsBoolean(v);
  SetAsVariant(value);
}

void TField::SetAsBytes(std::string_view bytes) {
  TABSVariant value;
  value.SetAsBytes(bytes);
  SetAsVariant(value);
}

}  // namespace estampo
