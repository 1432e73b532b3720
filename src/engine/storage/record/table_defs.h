// The definitions that make up a table: fields, indexes and constraints, as they are kept in
// memory and written to the table's metadata stream. Names are UTF-8 here and 8-bit
// (Windows-1252) in the stream.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/field_type_enums.h"
#include "engine/storage/codec/compressed_blob_stream.h"
#include "engine/storage/codec/compression.h"
#include "engine/storage/record/field_storage.h"

namespace estampo {

// A typed, nullable value as stored in definitions (defaults, check limits): its base type, the
// null flag and, when not null, its bytes in the record layout of that type.
struct TABSValueRecord {
  TABSBaseFieldType FDataType = bftUnknown;
  bool FIsNull = true;
  std::vector<std::uint8_t> FData;

  bool operator==(const TABSValueRecord&) const = default;
};

// Common head of every definition.
struct TABSMetaObjectDef {
  std::string FName;
  std::int32_t FObjectID = -1;

  bool operator==(const TABSMetaObjectDef&) const = default;
};

struct TABSFieldDef : TABSMetaObjectDef {
  TABSBaseFieldType FBaseFieldType = bftUnknown;
  TABSAdvancedFieldType FAdvancedFieldType = aftUnknown;
  std::int32_t FFieldSize = 0;
  // Blob fields only.
  TABSCompressionAlgorithm FBLOBCompressionAlgorithm = acaNone;
  std::uint8_t FBLOBCompressionMode = 0;
  std::int32_t FBLOBBlockSize = kDefaultBLOBBlockSize;
  std::int64_t FAutoincIncrement = 1;
  std::int64_t FAutoincInitialValue = 0;
  std::int64_t FAutoincMinValue = 0;
  std::int64_t FAutoincMaxValue = std::numeric_limits<std::int64_t>::max();
  bool FAutoincCycled = false;
  TABSValueRecord FDefaultValue;
  // Positions in the two record layouts, computed from the field list (not stored).
  int FMemoryOffset = 0;
  int FDiskOffset = 0;

  bool operator==(const TABSFieldDef&) const = default;
};

// A field definition of declared type `type` and size; the base type follows from the type.
TABSFieldDef MakeFieldDef(std::string name, TABSAdvancedFieldType type, std::int32_t size = 0);

enum TABSIndexType : std::uint8_t { itBTree = 0 };

struct TABSIndexColumn {
  std::string FFieldName;
  bool FDescending = false;
  bool FCaseInsensitive = false;
  std::int32_t FMaxIndexedSize = 0;

  bool operator==(const TABSIndexColumn&) const = default;
};

struct TABSIndexDef : TABSMetaObjectDef {
  TABSIndexType FIndexType = itBTree;
  bool FUnique = false;
  bool FPrimary = false;
  std::int32_t FRootPageNo = -1;
  std::vector<TABSIndexColumn> FColumns;

  bool operator==(const TABSIndexDef&) const = default;
};

enum TABSConstraintType : std::uint8_t {
  ctPK = 0,
  ctFK = 1,
  ctUnique = 2,
  ctNotNull = 3,
  ctCheck = 4,
};

struct TABSConstraintColumn {
  std::int32_t FObjectID = -1;
  std::string FName;

  bool operator==(const TABSConstraintColumn&) const = default;
};

// One constraint. Not-null and check constraints name a column (FColumnObjectID, FColumnName);
// check constraints add their limits; unique and primary-key constraints name their index
// (FIndexObjectID, FIndexName) and its columns.
struct TABSConstraintDef : TABSMetaObjectDef {
  TABSConstraintType FConstraintType = ctNotNull;
  std::int32_t FTableSchemaObjectID = -1;
  std::int32_t FTableObjectID = -1;
  std::string FSchemaName;
  std::string FTableName;
  std::int32_t FColumnObjectID = -1;
  std::string FColumnName;
  TABSValueRecord FMinValue;
  TABSValueRecord FMaxValue;
  std::int32_t FIndexObjectID = -1;
  std::string FIndexName;
  std::vector<TABSConstraintColumn> FColumns;

  bool operator==(const TABSConstraintDef&) const = default;
};

using TABSFieldDefs = std::vector<TABSFieldDef>;
using TABSIndexDefs = std::vector<TABSIndexDef>;
using TABSConstraintDefs = std::vector<TABSConstraintDef>;

std::string AutoConstraintBaseName(TABSConstraintType type, const std::string& tableName,
                                   const std::string& columnName);
unsigned RandomConstraintSuffix();

// "$C_NotNull$<table>$<column>" or "$C_Check$<table>$<column>"; while `isTaken` says the name is
// in use, a random decimal number below 65535 is appended to it.
template <class IsTaken>
std::string AutoConstraintName(TABSConstraintType type, const std::string& tableName,
                               const std::string& columnName, IsTaken isTaken) {
  const std::string base = AutoConstraintBaseName(type, tableName, columnName);
  std::string name = base;
  while (isTaken(name)) name = base + std::to_string(RandomConstraintSuffix());
  return name;
}

}  // namespace estampo
