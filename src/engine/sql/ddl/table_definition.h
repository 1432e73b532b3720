// The stored definition of a table made from the definition lists (what creating a table checks
// and normalises), and the definition lists loaded back from a stored definition (what a
// restructure edits).
//
// Building: an empty-text default, minimum or maximum becomes NULL; a default that is not an
// expression text (default_value_expression.h) and every minimum and maximum are converted to the
// column's base type (EConvertError when they cannot be); sizes are kept for text and byte
// columns only, GUID columns get 38. Raises "Missing field name. FieldNo=%d, table '%s'" (30499),
// "Cannot create table '%s' with field: %s %s(%d)" (30453) for a text, byte or GUID column of size
// 0 or less, "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. Cannot
// create table '%s'" (20257), and the index errors of BuildIndexDef. Required columns get a
// not-null constraint, columns with a minimum or maximum a check constraint, primary and unique
// indexes a primary-key or unique constraint named "C_PK" or "C_Unique", "$" and each column.
#pragma once

#include <string>

#include "engine/sql/ddl/adv_defs.h"
#include "engine/storage/record/table_defs.h"
#include "engine/storage/table/table_metadata.h"

namespace estampo {

inline constexpr std::int32_t kDefaultMaxIndexedSize = 20;

struct TABSTableDefinition {
  TABSFieldDefs Fields;
  TABSIndexDefs Indexes;
  TABSConstraintDefs Constraints;
};

// The error codes of an index definition's checks: table creation uses 20048/20049,
// TABSTable::AddIndex 20046/20047; both use 20050 for a column the table lacks.
struct TIndexDefCodes {
  int InvalidName;
  int NoFields;
};
inline constexpr TIndexDefCodes kCreateTableIndexCodes{20048, 20049};
inline constexpr TIndexDefCodes kAddIndexCodes{20046, 20047};

// An index definition over `fields`: "Invalid index name '%s'" for an empty name, "Cannot find
// index field '%s'" for an empty column list or a column `fields` lacks (20050). Columns are
// descending when listed among the descending fields (with the descending option and no such
// list: all), case-insensitive likewise; their maximum indexed size is FMaxIndexedSizes by
// position, else 20.
TABSIndexDef BuildIndexDef(const TABSAdvIndexDef& index, const TABSFieldDefs& fields,
                           TIndexDefCodes codes);

TABSTableDefinition BuildTableDefinition(const std::string& tableName,
                                         const TABSAdvFieldDefs& fields,
                                         const TABSAdvIndexDefs& indexes);

// Fills the lists from a stored definition: every column with its object ID, required from its
// not-null constraint, minimum and maximum from its check constraint (GUID sizes as 0); every
// index with its columns, options and sizes.
void LoadTableDefinition(const TABSTableMetadata& metadata, TABSAdvFieldDefs& fields,
                         TABSAdvIndexDefs& indexes);

}  // namespace estampo
