/*
 * Resolves a column reference against one stored table's field list. It answers the column's
 * position, base and advanced types, byte offset and size in the record buffer, or false when the
 * name does not resolve.
 */
#include "engine/sql/table_record_layout.h"

#include "engine/sql/sql_params.h"
#include "engine/storage/record/field_storage.h"

namespace estampo {

bool TABSTableRecordLayout::FindColumn(const std::string& tableName, const std::string& fieldName,
                                       TABSBoundColumn& column) const {
  // An unqualified reference (empty tableName) matches any table. A qualified one must equal the
  // table name or the non-empty alias, ignoring case.
  if (!tableName.empty() && !SameTextIgnoringCase(tableName, table_name_) &&
      (alias_.empty() || !SameTextIgnoringCase(tableName, alias_)))
    return false;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const TABSFieldDef& field = fields_[i];
    if (!SameTextIgnoringCase(field.FName, fieldName)) continue;
    if (IsBlobType(field.FBaseFieldType)) return false;
    column.FieldNo = static_cast<int>(i);
    column.Type = field.FBaseFieldType;
    column.AdvancedType = field.FAdvancedFieldType;
    column.Offset = static_cast<std::size_t>(field.FMemoryOffset);
    column.Size = FieldMemorySize(field.FBaseFieldType, field.FFieldSize);
    return true;
  }
  return false;
}

}  // namespace estampo
