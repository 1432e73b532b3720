/*
 * Moves single field values between TABSVariant and a record buffer laid out by TABSRecordFormat.
 * A non-blob value sits inside the buffer at the field's memory offset, and the record format
 * keeps its null flag. A blob value arrives as a separate byte span and is turned into text or
 * bytes here, or back. CursorFieldValue chooses one of these two paths for the cursor's current
 * record.
 */
#include "engine/sql/field_value.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/sql/cursor.h"
#include "engine/storage/record/field_storage.h"
#include "engine/storage/record/record_format.h"

namespace estampo {

TABSVariant ReadFieldValue(std::span<const std::uint8_t> buffer, int fieldNo,
                           const TABSFieldDef& field) {
  assert(!IsBlobType(field.FBaseFieldType));
  const TABSBaseFieldType type = field.FBaseFieldType;
  TABSVariant value(type);
  // A null field returns a variant typed as the field but holding NULL, and its data bytes are not
  // read.
  if (TABSRecordFormat::IsNull(buffer, fieldNo)) return value;
  const int size = FieldMemorySize(type, field.FFieldSize);
  const std::uint8_t* data = buffer.data() + field.FMemoryOffset;
  if (IsWideStringType(type)) {
    std::u16string text;
    // Wide text is read two bytes at a time until the first zero unit or the end of the field's
    // memory; an odd last byte is never read.
    for (int i = 0; i + 1 < size; i += 2) {
      char16_t c;
      std::memcpy(&c, data + i, 2);
      if (c == 0) break;
      text.push_back(c);
    }
    value.SetAsWideString(text);
  } else if (IsStringType(type)) {
    const auto* text = reinterpret_cast<const char*>(data);
    // strnlen stops at the first zero byte or at the field's size, so a text that fills the whole
    // field without a terminator still reads in full.
    value.SetAsAnsiString(std::string_view(text, strnlen(text, static_cast<std::size_t>(size))));
  } else {
    value.SetData(data, size, true, type);
  }
  return value;
}

void WriteFieldValue(std::span<std::uint8_t> buffer, int fieldNo, const TABSFieldDef& field,
                     const TABSVariant& value) {
  assert(!IsBlobType(field.FBaseFieldType));
  const TABSBaseFieldType type = field.FBaseFieldType;
  const int size = FieldMemorySize(type, field.FFieldSize);
  std::uint8_t* data = buffer.data() + field.FMemoryOffset;
  // Zeroing the field first gives a shorter text its terminator and means a NULL leaves no old
  // bytes behind.
  std::memset(data, 0, static_cast<std::size_t>(size));
  if (value.GetIsNull()) {
    TABSRecordFormat::SetNull(buffer, fieldNo, true);
    return;
  }
  TABSVariant converted(value);
  converted.Cast(type);
  if (IsWideStringType(type)) {
    const std::u16string text = converted.GetAsWideString();
    // One unit is held back for the terminator: a field of 22 bytes gives 22 / 2 - 1 = 10
    // characters at most.
    const std::size_t units = std::min(text.size(), static_cast<std::size_t>(size / 2 - 1));
    std::memcpy(data, text.data(), units * 2);
  } else if (IsStringType(type)) {
    const std::string text = converted.GetAsAnsiString();
    std::memcpy(data, text.data(), std::min(text.size(), static_cast<std::size_t>(size - 1)));
  } else {
    converted.CopyDataToAddress(data, size);
  }
  // Only the first character is tested, so an empty converted text is flagged NULL; a non-text
  // value always clears the flag.
  const bool emptyText =
      IsStringType(type) && data[0] == 0 && (!IsWideStringType(type) || data[1] == 0);
  TABSRecordFormat::SetNull(buffer, fieldNo, emptyText);
}

TABSVariant BlobFieldValue(const TABSFieldDef& field, std::span<const std::uint8_t> bytes) {
  TABSVariant value(field.FBaseFieldType);
  const std::string text(bytes.begin(), bytes.end());
  // Clob bytes become narrow text as they are; wide clob bytes are read in pairs, so an odd last
  // byte is dropped; an empty span leaves other blob types NULL.
  if (field.FBaseFieldType == bftClob) {
    value.SetAsAnsiString(text);
  } else if (field.FBaseFieldType == bftWideClob) {
    std::u16string wide(bytes.size() / 2, u'\0');
    std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
    value.SetAsWideString(wide);
  } else if (!bytes.empty()) {
    value.SetAsBytes(text, bftBlob);
  }
  return value;
}

std::vector<std::uint8_t> BlobFieldBytes(const TABSFieldDef& field, const TABSVariant& value) {
  std::string bytes;
  if (value.GetIsNull()) return {};
  // A value that already holds bytes keeps them whatever the field's type; otherwise the field's
  // type decides how a text is laid out.
  if (IsBlobType(value.DataType()) || value.DataType() == bftBytes ||
      value.DataType() == bftVarBytes) {
    bytes = value.GetAsBytes();
  } else if (field.FBaseFieldType == bftClob) {
    bytes = value.GetAsAnsiString();
  } else if (field.FBaseFieldType == bftWideClob) {
    const std::u16string text = value.GetAsWideString();
    bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  } else {
    bytes = value.GetAsBytes();
  }
  return {bytes.begin(), bytes.end()};
}

TABSVariant CursorFieldValue(TABSCursor& cursor, int fieldNo) {
  const TABSFieldDef& field = cursor.VisibleFieldDefs()[static_cast<std::size_t>(fieldNo)];
  if (!IsBlobType(field.FBaseFieldType))
    return ReadFieldValue(cursor.RecordBuffer(), fieldNo, field);
  // A null blob is answered from the null flag, without asking the cursor for its blob bytes.
  if (TABSRecordFormat::IsNull(cursor.RecordBuffer(), fieldNo))
    return TABSVariant(field.FBaseFieldType);
  return BlobFieldValue(field, cursor.GetBlobValue(fieldNo));
}

}  // namespace estampo
