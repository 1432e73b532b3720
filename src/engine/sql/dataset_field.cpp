/*
 * Reads and writes one column of the dataset's current record, through the dataset's record buffer
 * or, for blob columns, through its cursor. AsVariant is the one read path: IsNull and every typed
 * getter go through it, and the getters turn a NULL into 0 or false. SetAsVariant is the one write
 * path: every typed setter wraps its argument in a variant and passes it on, and a NULL is
 * redirected to Clear.
 */
#include "engine/sql/dataset_field.h"

#include <algorithm>
#include <cstring>

#include "engine/sql/dataset.h"
#include "engine/sql/field_value.h"
#include "engine/storage/record/field_storage.h"
#include "engine/storage/record/record_format.h"

namespace estampo {
inline namespace sql {

TField::TField(TABSDataSet& dataSet, int fieldNo, const TABSFieldDef& def)
    : data_set_(dataSet), field_no_(fieldNo), def_(def) {}

bool TField::IsBlob() const { return IsBlobType(BaseType()); }

bool TField::IsNull() const { return AsVariant().GetIsNull(); }

TABSVariant TField::AsVariant() const {
  const std::span<std::uint8_t> buffer = data_set_.RecordBuffer();
  TABSVariant value(BaseType());
  // The record's NULL flag is tested first, so a NULL column, blob or not, comes back as an empty
  // variant of the column's base type without the cursor being asked.
  if (TABSRecordFormat::IsNull(buffer, field_no_)) return value;
  // Blob contents live outside the record buffer; the cursor supplies them, and BlobFieldValue
  // builds the variant from them and the field definition.
  if (IsBlob()) return BlobFieldValue(def_, data_set_.Cursor().GetBlobValue(field_no_));
  return ReadFieldValue(buffer, field_no_, def_);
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
  data_set_.CheckEditing();
  if (IsBlob()) {
    data_set_.Cursor().SetBlobValue(field_no_, {});
    return;
  }
  // A non-blob column is cleared by writing a NULL variant of its own base type into the buffer.
  WriteFieldValue(data_set_.RecordBuffer(), field_no_, def_, TABSVariant(BaseType()));
}

void TField::SetAsVariant(const TABSVariant& value) {
  data_set_.CheckEditing();
  if (value.GetIsNull()) {
    Clear();
    return;
  }
  if (IsBlob()) {
    data_set_.Cursor().SetBlobValue(field_no_, BlobFieldBytes(def_, value));
    return;
  }
  WriteFieldValue(data_set_.RecordBuffer(), field_no_, def_, value);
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

}  // namespace sql
}  // namespace estampo
