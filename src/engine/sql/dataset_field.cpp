#include "engine/sql/dataset_field.h"

#include <algorithm>
#include <cstring>

#include "engine/sql/dataset.h"
#include "engine/sql/field_value.h"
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
    : FDataSet(dataSet), FFieldNo(fieldNo), FDef(def) {}

bool TField::IsBlob() const { return IsBlobBaseType(BaseType()); }

bool TField::IsNull() const { return AsVariant().GetIsNull(); }

TABSVariant TField::AsVariant() const {
  const std::span<std::uint8_t> buffer = FDataSet.RecordBuffer();
  TABSVariant value(BaseType());
  if (TABSRecordFormat::IsNull(buffer, FFieldNo)) return value;
  if (IsBlob()) {
    const std::vector<std::uint8_t> bytes = FDataSet.Cursor().GetBlobValue(FFieldNo);
    if (BaseType() == bftClob) {
      value.SetAsAnsiString(BytesToString(bytes));
    } else if (BaseType() == bftWideClob) {
      std::u16string text(bytes.size() / 2, u'\0');
      std::memcpy(text.data(), bytes.data(), text.size() * 2);
      value.SetAsWideString(text);
    } else if (!bytes.empty()) {
      value.SetAsBytes(BytesToString(bytes), bftBlob);
    }
    return value;
  }
  return ReadFieldValue(buffer, FFieldNo, FDef);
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
  WriteFieldValue(FDataSet.RecordBuffer(), FFieldNo, FDef, TABSVariant(BaseType()));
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
    } else if (BaseType() == bftClob) {
      bytes = value.GetAsAnsiString();
    } else if (BaseType() == bftWideClob) {
      const std::u16string text = value.GetAsWideString();
      bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    } else {
      bytes = value.GetAsBytes();
    }
    FDataSet.Cursor().SetBlobValue(FFieldNo, StringToBytes(bytes));
    return;
  }
  WriteFieldValue(FDataSet.RecordBuffer(), FFieldNo, FDef, value);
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
