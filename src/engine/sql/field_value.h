// Values of the non-blob fields of a memory record buffer as TABSVariant: reading gives a NULL of
// the field's base type for a null field; writing converts the value to that type (EConvertError
// when it cannot), cuts texts to the field and stores a text whose first character is 0 as NULL.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/sql/abs_variant.h"
#include "engine/storage/record/table_defs.h"

namespace estampo {

TABSVariant ReadFieldValue(std::span<const std::uint8_t> buffer, int fieldNo,
                           const TABSFieldDef& field);
void WriteFieldValue(std::span<std::uint8_t> buffer, int fieldNo, const TABSFieldDef& field,
                     const TABSVariant& value);

// Blob fields keep their value apart from the buffer: the value of stored blob bytes (texts for
// memo columns; an empty blob is NULL), and the bytes a value is stored as.
TABSVariant BlobFieldValue(const TABSFieldDef& field, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> BlobFieldBytes(const TABSFieldDef& field, const TABSVariant& value);

class TABSCursor;
// The value of visible column `fieldNo` of the cursor's current record, blob or not.
TABSVariant CursorFieldValue(TABSCursor& cursor, int fieldNo);

}  // namespace estampo
