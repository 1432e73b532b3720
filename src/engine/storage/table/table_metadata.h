// The table definition stream, kept in the table's metadata file (compressed there with zlib at
// level 1): the field definitions, the index definitions, the constraint definitions, then the
// root page of the record page index and the root page of the blob page index. All integers are
// little-endian; names are 8-bit. Reading checks every length against the bytes left, so a short
// or damaged stream raises "Table file decompression error. Possible table corruption (%s)"
// (20189) instead of reading past its end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/codec/compression.h"
#include "engine/storage/record/table_defs.h"

namespace estampo {

// How the metadata file stores the stream.
inline constexpr TABSCompressionAlgorithm kMetadataCompressionAlgorithm = acaZLIB;
inline constexpr int kMetadataCompressionMode = 1;

struct TABSTableMetadata {
  TABSFieldDefs FFieldDefs;
  TABSIndexDefs FIndexDefs;
  TABSConstraintDefs FConstraintDefs;
  std::int32_t FRecordPageIndexRoot = -1;
  // -1 for a table without blob fields.
  std::int32_t FBlobPageIndexRoot = -1;

  bool operator==(const TABSTableMetadata&) const = default;
};

// Raises "Not implemented yet" for a foreign-key constraint and "Name '%s' is too long" when a
// name does not fit its length field.
std::vector<std::uint8_t> WriteTableMetadata(const TABSTableMetadata& metadata);

// Raises 20189 (see above) for a malformed stream, "Unknown Constraint Type: '%d'" and "Not
// implemented yet" for constraint kinds that cannot be read. Offsets are left at 0.
TABSTableMetadata ReadTableMetadata(std::span<const std::uint8_t> stream);

// Renames a field in the definitions, with the index columns and constraints that name it
// (names compared ignoring case). Raises "Field '%s' not found" (30402) and "Cannot rename field
// '%s'. Field '%s' already exists" (30403), changing nothing then.
void RenameFieldInMetadata(TABSTableMetadata& metadata, const std::string& fieldName,
                           const std::string& newFieldName);

}  // namespace estampo
