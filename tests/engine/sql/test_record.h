// A record buffer with named columns for expression tests: a null bitmap followed by the
// column values at their offsets, as a cursor's record buffer is laid out.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/sql/abs_variant.h"
#include "engine/sql/record_binding.h"
#include "engine/sql/sql_params.h"
#include "engine/storage/record/field_storage.h"

namespace estampo::test {

class TestRecord : public TABSRecordLayout {
 public:
  // Adds a column laid out as a cursor lays it out; text columns take `size` characters.
  void AddColumn(const std::string& name, TABSBaseFieldType type, int size = 0) {
    TABSBoundColumn c;
    c.FieldNo = static_cast<int>(columns_.size());
    c.Type = type;
    c.AdvancedType = AdvancedTypeOfBase(type);
    c.Size = FieldMemorySize(type, size);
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

  std::vector<TABSBoundColumn> columns_;
  std::vector<std::string> names_;
  std::vector<unsigned char> buffer_;
};

}  // namespace estampo::test
