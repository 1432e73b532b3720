// TABSSQLSelect: one SELECT block — DISTINCT, TOP, the select list, INTO, FROM with joins and
// subqueries, WHERE, GROUP BY, HAVING and ORDER BY, parsed in that fixed order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_command.h"
#include "engine/sql/table_reference.h"

namespace estampo {

class TABSSQLSelect : public TABSSQLCursorCommand {
 public:
  bool Distinct = false;
  int TopRowCount = -1;
  int FirstRowNo = -1;
  bool AllFields = false;
  std::vector<TABSSelectListItem> SelectList;
  bool HasInto = false;
  std::vector<std::unique_ptr<TABSTableReference>> FromTables;
  std::unique_ptr<TABSExpression> SearchCondition;
  std::vector<TABSGroupByField> GroupByFields;
  std::unique_ptr<TABSExpression> HavingCondition;

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCursorCommand::TABSSQLCursorCommand;
  void Parse() override;

 private:
  void ParseTop();
  void ParseSelectList();
  void ParseSelectItem(int errorCode);
  void ParseInto();
  void ParseFrom();
  std::unique_ptr<TABSTableReference> ParseFromItem(int errorCode);
  std::unique_ptr<TABSTableReference> ParseJoins(std::unique_ptr<TABSTableReference> left);
  void ParseGroupBy();
  std::unique_ptr<TABSExpression> ParseCondition();
};

// The alias "%s_%d" for a repeated column: the smallest n from 1 that clashes with no column
// name or alias of the same table in the list.
std::string UniqueColumnAlias(const std::vector<TABSSelectListItem>& list,
                              const std::string& tableName, const std::string& fieldName);

}  // namespace estampo
