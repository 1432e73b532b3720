#include "engine/sql/build_ao_tree.h"

#include <algorithm>

#include "engine/base/abs_exception.h"
#include "engine/sql/ao_table_expr.h"
#include "engine/sql/ao_top_row_count.h"
#include "engine/sql/database_component.h"
#include "engine/sql/from_clause.h"
#include "engine/sql/query_rows.h"
#include "engine/sql/select_runner.h"
#include "engine/sql/sql_params.h"
#include "engine/sql/sql_union.h"
#include "engine/storage/record/field_storage.h"

namespace estampo {

namespace {

bool HasSubquery(const TABSExprNode* node) {
  if (node == nullptr) return false;
  if (dynamic_cast<const TABSExprNodeSubquery*>(node)) return true;
  return std::any_of(node->Children.begin(), node->Children.end(),
                     [](const auto& child) { return HasSubquery(child.get()); });
}

// Plain tables and joins of them, no grouping, no subquery: what the access objects run so far.
bool Supported(const TABSSQLUnion& query) {
  if (query.Root->NodeType != qetSelect || query.HasInto || !query.OrderBySpecs.empty())
    return false;
  const TABSSQLSelect& block = *query.Root->SelectCommand;
  if (!TABSFromClause::Supported(block) || !block.GroupByFields.empty() || block.HavingCondition)
    return false;
  if (block.SearchCondition && HasSubquery(block.SearchCondition->Root())) return false;
  return std::none_of(
      block.SelectList.begin(), block.SelectList.end(), [&](const TABSSelectListItem& item) {
        return item.ValueExpr &&
               (HasSubquery(item.ValueExpr->Root()) ||
                (!block.AllFields && item.IsExpression && item.ValueExpr->IsAggregated()));
      });
}

// Every column of one table, nothing computed, grouped, made distinct or cut: the table itself
// can be the result.
bool CanBeLive(const TABSSQLSelect& block) {
  return block.AllFields && block.FromTables.size() == 1 &&
         block.FromTables[0]->TableType == attTable && block.FromTables[0]->Pseudonym.empty() &&
         !block.Distinct && block.TopRowCount < 0 && block.FirstRowNo < 0 &&
         block.OrderBySpecs.empty();
}

// The select list as columns of the projection; `names` gets their unique names.
void SetResultFields(TABSSQLSelect& block, const TABSFromClause& from, TABSAOTableExpr& projection,
                     TABSQueryRows& names) {
  const std::vector<TABSFieldLink>& links = projection.Input().FieldLinks();
  auto add = [&](const std::vector<int>& columns) {
    for (int no : columns) {
      names.AddColumn(links[static_cast<std::size_t>(no)].FieldName);
      projection.AddColumn(no, names.Names.back());
    }
  };
  if (block.AllFields) return add(from.ColumnsOf(""));
  for (TABSSelectListItem& item : block.SelectList) {
    if (item.AllFields) {
      const std::vector<int> columns = from.ColumnsOf(item.TableName);
      if (columns.empty())
        throw EABSException(10323, "Cannot find field %s", {item.TableName + ".*"});
      add(columns);
    } else if (!item.IsExpression) {
      const int no = from.FindColumn(item.TableName, item.FieldName);
      if (no < 0) throw EABSException(10323, "Cannot find field %s", {item.FieldName});
      names.AddColumn(item.Pseudonym.empty() ? item.FieldName : item.Pseudonym);
      projection.AddColumn(no, names.Names.back());
    } else {
      names.AddColumn(item.Pseudonym.empty() ? "EXPR_" + std::to_string(names.ColumnCount() + 1)
                                             : item.Pseudonym);
      projection.AddExpression(*item.ValueExpr, names.Names.back());
    }
  }
}

}  // namespace

TABSAOTree BuildAOTree(TABSDatabase& database, TABSSQLUnion& query, bool requestLive) {
  if (!Supported(query)) return {};
  TABSSQLSelect& block = *query.Root->SelectCommand;
  if (requestLive && CanBeLive(block)) {
    TABSFromClause from(database, block, nullptr, false);
    return {from.TakeRoot(), true};
  }
  auto projection = std::make_unique<TABSAOTableExpr>();
  projection->SetDisableTempFiles(database.DisableTempFiles);
  TABSFromClause from(database, block, projection->RowNumber(), true);
  projection->SetInput(from.TakeRoot());
  TABSQueryRows names;
  SetResultFields(block, from, *projection, names);
  for (const TABSFieldLink& link : projection->FieldLinks()) {
    if (link.Expr) BindSystemNodes(database, link.Expr->Root(), projection->RowNumber());
    // Temporary indexes do not take blob columns.
    if (block.Distinct && IsBlobType(link.FieldType.FBaseFieldType)) return {};
  }
  if (block.Distinct) projection->ApplyDistinct();
  if (!block.OrderBySpecs.empty()) {
    std::vector<TABSAO::TSortColumn> sort;
    for (const TABSSortKey& key : ResolveSortKeys(names, block.OrderBySpecs)) {
      const TABSFieldLink& link = projection->FieldLinks()[static_cast<std::size_t>(key.Column)];
      if (IsBlobType(link.FieldType.FBaseFieldType)) return {};
      sort.push_back({key.Column, key.Descending});
    }
    projection->SetIndex(std::move(sort));
  }
  if (block.TopRowCount < 0 && block.FirstRowNo <= 1) return {std::move(projection), false};
  auto top = std::make_unique<TABSAOSQLTopRowCount>(std::move(projection), block.FirstRowNo,
                                                    block.TopRowCount);
  top->SetDisableTempFiles(database.DisableTempFiles);
  return {std::move(top), false};
}

}  // namespace estampo
