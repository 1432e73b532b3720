// TABSFieldLink: one output column of an access object: its name and caption, its definition
// (type and size; bftUnknown for a computed column until its values are seen), and where its
// value comes from: column FieldNo of the node's input, or the expression Expr evaluated on the
// input row. A hidden column is kept for the node's own work and is not part of the result.
#pragma once

#include <string>

#include "engine/sql/expression.h"
#include "engine/storage/record/table_defs.h"

namespace estampo {

struct TABSFieldLink {
  std::string FieldName;
  std::string DisplayName;
  TABSFieldDef FieldType;
  bool IsHidden = false;
  int FieldNo = -1;
  bool IsExpression = false;
  bool IsAggregate = false;
  TABSExpression* Expr = nullptr;
};

}  // namespace estampo
