// TABSAOGroupBy: grouping with aggregates over a node whose rows are records of base tables (a
// table, a join). Each result column is a group column of the input or an expression made of
// aggregates and group columns; HAVING is the node's filter on each group's row. It is always
// materialized.
//
// With group columns, rows whose group columns are equal (NULL equal to NULL, case-sensitive)
// form a group, and each group gives one row unless HAVING rejects it, in ascending order of the
// group columns (NULL first). The input is read once: each group keeps its own copy of the
// expressions, which accumulate the group's rows as they come, and the first row of the group,
// on which its group columns are read. Without group columns the whole input is one group, which
// gives exactly one row, also when the input is empty; when every column is COUNT(*) (and there
// is no HAVING) over a table, the count is the table's row count, taken without reading the rows
// (a join knows its count only by reading it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/sql/ao.h"

namespace estampo {

class TABSAOGroupBy : public TABSAO {
 public:
  // `groupFields`: the input's column numbers of the GROUP BY list, in order. The input has a
  // record image (asserted).
  TABSAOGroupBy(std::unique_ptr<TABSAO> input, std::vector<int> groupFields);
  ~TABSAOGroupBy() override;

  TABSAO& Input() { return *FLeftAO; }
  // Adds group column `inputFieldNo` of the input under `name`; a column that is not grouped
  // raises "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s',
  // FieldNo = %d, Found field name = '%s'" (20268).
  void AddColumn(int inputFieldNo, const std::string& name);
  // Adds a computed column (the expression stays the caller's).
  void AddExpression(TABSExpression& expr, const std::string& name);
  // The HAVING condition (stays the caller's).
  void SetHaving(TABSExpression* having) { having_ = having; }
  // What ROWNUM reads while the node runs: the number of the group row being produced.
  const std::int64_t* RowNumber() const { return &row_number_; }
  // Binds the system functions (ROWNUM, LASTAUTOINC) and subqueries of the copies of the
  // expressions made for each group, as the builder bound those it gave.
  void SetExpressionBinder(std::function<void(TABSExprNode*)> binder) {
    bind_expression_ = std::move(binder);
  }

 protected:
  void InternalFirst() override { current_ = 0; }
  void InternalNext() override { ++current_; }
  bool InternalGetEof() override { return current_ >= rows_.size(); }
  std::int64_t InternalGetRecordCount() override { return static_cast<std::int64_t>(rows_.size()); }
  TABSVariant InternalGetFieldValue(int fieldNo) override;
  bool ExecuteInputs() override;

 private:
  // Every expression of the node: the computed columns and HAVING.
  std::vector<TABSExpression*> Expressions() const;
  void GroupWhole();
  void GroupByKeys();
  // Adds a group's row unless HAVING rejects it: `expressions` are the group's, in the order of
  // Expressions(); `key` holds the values of its group columns (empty without group columns).
  void EmitGroup(const std::vector<TABSExpression*>& expressions,
                 const std::vector<TABSVariant>& key);
  bool CountAllOnly() const;

  std::unique_ptr<TABSAO> FLeftAO;
  std::vector<int> FFields;
  TABSExpression* having_ = nullptr;
  std::vector<std::vector<TABSVariant>> rows_;
  std::size_t current_ = 0;
  std::int64_t row_number_ = 1;
  std::function<void(TABSExprNode*)> bind_expression_;
};

}  // namespace estampo
