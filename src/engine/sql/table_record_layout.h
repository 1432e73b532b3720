// TABSTableRecordLayout: where the columns of a stored table lie in a cursor's record buffer (the
// memory layout), for expressions bound to that cursor. Columns are found by name ignoring case;
// a qualified reference must name the table or, when one is given, its alias. Blob columns hold a
// reference rather than their value in the buffer, so expressions do not find them.
#pragma once

#include <string>

#include "engine/sql/record_binding.h"
#include "engine/storage/record/table_defs.h"

namespace estampo {

class TABSTableRecordLayout : public TABSRecordLayout {
 public:
  TABSTableRecordLayout(std::string tableName, const TABSFieldDefs& fields, std::string alias = {})
      : table_name_(std::move(tableName)), alias_(std::move(alias)), fields_(fields) {}

  bool FindColumn(const std::string& tableName, const std::string& fieldName,
                  TABSBoundColumn& column) const override;

 private:
  std::string table_name_;
  std::string alias_;
  const TABSFieldDefs& fields_;
};

}  // namespace estampo
