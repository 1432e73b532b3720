// TField: one column of an open dataset, reading and writing the dataset's record buffer in
// place. Text, number and date fields convert through TABSVariant; memo and blob fields go through
// the cursor's blob values. Reading a NULL gives the empty text, 0 or false; writing needs the
// dataset in insert or edit mode ("Dataset not in edit or insert mode"). Memo values are 8-bit
// (Windows-1252) text, wide memos UTF-16, both handed over as UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/sql/abs_variant.h"
#include "engine/storage/record/table_defs.h"

namespace estampo {

class TABSDataSet;

// The document tables have a TField of their own; this inline namespace keeps the two classes
// apart in a program that links both, while engine code still names this one estampo::TField.
inline namespace sql {

class TField {
 public:
  TField(TABSDataSet& dataSet, int fieldNo, const TABSFieldDef& def);

  const std::string& FieldName() const { return def_.FName; }
  int FieldNo() const { return field_no_; }
  TABSAdvancedFieldType DataType() const { return def_.FAdvancedFieldType; }
  TABSBaseFieldType BaseType() const { return def_.FBaseFieldType; }
  // The declared size (texts: characters).
  int Size() const { return def_.FFieldSize; }
  bool IsBlob() const;

  bool IsNull() const;
  TABSVariant AsVariant() const;
  std::string AsString() const;
  std::int32_t AsInteger() const;
  std::int64_t AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  // The raw bytes of a blob (or of any field's value).
  std::string AsBytes() const;

  void SetAsVariant(const TABSVariant& value);
  void SetAsString(std::string_view utf8);
  void SetAsInteger(std::int32_t value);
  void SetAsLargeInt(std::int64_t value);
  void SetAsFloat(double value);
  void SetAsBoolean(bool value);
  void SetAsBytes(std::string_view bytes);
  void Clear();

 private:
  TABSDataSet& data_set_;
  int field_no_;
  TABSFieldDef def_;
};

}  // namespace sql
}  // namespace estampo
