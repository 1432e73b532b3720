// A record buffer with named columns for expression tests: a null bitmap followed by the
// column values at their offsets, as a cursor's record buffer is laid out.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/sql/abs_variant.h"
#include "engine/sql/record_binding.h"
#include "engine/sql/sql_params.h"

namespace estampo::test {

class TestRecord : public TABSRecordLayout {
 public:
  // Adds a column; text columns take `size` characters plus the terminator.
  void AddColumn(const std::string& name, TABSBaseFieldType type, int size = 0) {
    TABSBoundColumn c;
    c.FieldNo = static_cast<int>(columns_.size());
    c.Type = type;
    c.AdvancedType = AdvancedOfBase(type);
    c.Size = type == bftVarchar || type == bftChar ? size + 1
             : type == bftWideVarchar              ? (size + 1) * 2
                                                   : FixedSize(type);
    columns_.push_back(c);
    names_.push_back(name);
  }

  // Lays the buffer out once all columns are added; every column starts NULL.
  void Allocate() {
    std::size_t offset = (columns_.size() + 7) / 8;
    for (auto& c : columns_) {
      c.Offset = offset;
      offset += c.Size;
    }
    buffer_.assign(offset, 0);
    for (const auto& c : columns_) SetNull(c.FieldNo);
  }

  void SetNull(int fieldNo) {
    buffer_[fieldNo / 8] |= static_cast<unsigned char>(1u << (fieldNo % 8));
  }

  // Writes `value` into the column (converted to its type); NULL or empty text leaves it NULL.
  void Set(const std::string& name, const TABSVariant& value) {
    const TABSBoundColumn& c = columns_[Index(name)];
    std::memset(&buffer_[c.Offset], 0, c.Size);
    SetNull(c.FieldNo);
    TABSVariant converted(value);
    converted.Cast(c.Type);
    if (converted.CopyDataToAddress(&buffer_[c.Offset], c.Size))
      buffer_[c.FieldNo / 8] &= static_cast<unsigned char>(~(1u << (c.FieldNo % 8)));
  }

  void SetText(const std::string& name, const std::string& utf8) {
    TABSVariant v;
    v.SetAsString(utf8);
    Set(name, v);
  }

  const unsigned char* Buffer() const { return buffer_.data(); }

  bool FindColumn(const std::string&, const std::string& fieldName,
                  TABSBoundColumn& column) const override {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (SameTextIgnoringCase(names_[i], fieldName)) {
        column = columns_[i];
        return true;
      }
    return false;
  }

 private:
  std::size_t Index(const std::string& name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (SameTextIgnoringCase(names_[i], name)) return i;
    return names_.size();
  }

  static int FixedSize(TABSBaseFieldType t) {
    switch (t) {
      case bftSignedInt8:
      case bftUnsignedInt8:
        return 1;
      case bftSignedInt16:
      case bftUnsignedInt16:
      case bftLogical:
        return 2;
      case bftSignedInt64:
      case bftDouble:
      case bftCurrency:
      case bftDateTime:
        return 8;
      case bftExtended:
        return 10;
      default:
        return 4;
    }
  }

  static TABSAdvancedFieldType AdvancedOfBase(TABSBaseFieldType t) {
    switch (t) {
      case bftVarchar:
        return aftString;
      case bftWideVarchar:
        return aftWideString;
      case bftSignedInt32:
        return aftInteger;
      case bftSignedInt64:
        return aftLargeint;
      case bftDouble:
        return aftDouble;
      case bftDate:
        return aftDate;
      case bftLogical:
        return aftBoolean;
      default:
        return aftUnknown;
    }
  }

  std::vector<TABSBoundColumn> columns_;
  std::vector<std::string> names_;
  std::vector<unsigned char> buffer_;
};

}  // namespace estampo::test
