// The column and index definitions written in CREATE TABLE and ALTER TABLE. Every attribute but
// the name has a "new" flag telling whether the statement gave it, so that an ALTER ... MODIFY
// changes exactly what it names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/sql/abs_variant.h"

namespace estampo {

enum TCompressionAlgorithm : std::uint8_t { caNone, caZLIB, caBZIP, caPPM };

struct TSQLFieldDef {
  std::string FieldName;
  bool CreateIfNotExists = false;
  bool newFieldType = false;
  TABSAdvancedFieldType FieldType = aftUnknown;
  bool newLength = false;
  std::int32_t Length = 0;
  bool newRequired = false;
  bool Required = false;
  bool newAutoincIncrement = false;
  std::int64_t AutoincIncrement = 1;
  bool newAutoincLastValue = false;
  std::int64_t AutoincLastValue = 0;
  bool newAutoincMinValue = false;
  std::int64_t AutoincMinValue = 0;
  bool newAutoincMaxValue = false;
  std::int64_t AutoincMaxValue = INT64_MAX;
  bool newAutoincCycled = false;
  bool AutoincCycled = false;
  bool newBlobBlockSize = false;
  std::int32_t BlobBlockSize = 0;
  bool newBlobCompressionAlgorithm = false;
  TCompressionAlgorithm BlobCompressionAlgorithm = caNone;
  bool newBlobCompressionMode = false;
  std::uint8_t BlobCompressionMode = 0;
  bool newDefaultValue = false;
  TABSVariant DefaultValue;
  bool newMinValue = false;
  TABSVariant MinValue;
  bool newMaxValue = false;
  TABSVariant MaxValue;
  // The default was an expression (not a date keyword or a quoted text).
  bool DefaultIsExpression = false;
};

class TSQLFieldDefs {
 public:
  TSQLFieldDef* AddCreated() {
    List.push_back(std::make_unique<TSQLFieldDef>());
    return List.back().get();
  }
  int GetCount() const { return static_cast<int>(List.size()); }
  TSQLFieldDef* GetDef(int index) const { return List.at(index).get(); }

  std::vector<std::unique_ptr<TSQLFieldDef>> List;
};

struct TABSIndexField {
  std::string FieldName;
  bool desc = false;
  bool nocase = false;
};

struct TSQLIndexDef {
  std::string IndexName;
  bool Unique = false;
  bool Primary = false;
  std::vector<TABSIndexField> IndexFields;
};

}  // namespace estampo
