// One item of a SELECT list: a plain column (table and column name, no expression), an
// expression with its value tree, or "table.*". Pseudonym is the alias, written or generated.
#pragma once

#include <memory>
#include <string>

#include "engine/sql/expression.h"

namespace estampo {

struct TABSSelectListItem {
  std::string TableName;
  bool AllFields = false;
  std::string FieldName;
  bool IsExpression = false;
  bool IsDuplicatedField = false;
  std::unique_ptr<TABSExpression> ValueExpr;
  std::string Pseudonym;
};

// A column of ORDER BY: [table .] column (or a 1-based column number written as text).
struct TABSSortSpecification {
  std::string TableName;
  std::string ColumnName;
  bool Descending = false;
};

// A column of GROUP BY.
struct TABSGroupByField {
  std::string TableName;
  std::string FieldName;
};

}  // namespace estampo
