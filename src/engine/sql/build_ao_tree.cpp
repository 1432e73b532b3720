/*
 * Builds each SELECT block as a FROM-clause tree. A projection or group node goes on top, or
 * nothing when the block can be live. The blocks of a query expression are joined recursively into
 * TABSAOUnion nodes. A block's column names are collected while its select list is added to the
 * node, and ORDER BY is resolved against them; the ORDER BY of the whole query is resolved against
 * the top node's field links. Binding of outer columns, subqueries and ROWNUM runs after the node
 * exists, since ROWNUM points into it, and before the HAVING check, which accepts columns already
 * bound as outer.
 */
#include "engine/sql/build_ao_tree.h"

#include <algorithm>

#include "engine/base/abs_exception.h"
#include "engine/sql/ao_group_by.h"
#include "engine/sql/ao_table_expr.h"
#include "engine/sql/ao_top_row_count.h"
#include "engine/sql/ao_union.h"
#include "engine/sql/database_component.h"
#include "engine/sql/from_clause.h"
#include "engine/sql/query_rows.h"
#include "engine/sql/select_runner.h"
#include "engine/sql/sql_params.h"
#include "engine/sql/sql_union.h"
#include "engine/sql/subquery_binding.h"

namespace estampo {

namespace {

template <typename Visit>
void ForEachColumn(const TABSExprNode* node, const Visit& visit) {
  // Visits the node before its children, depth first; a null tree visits nothing.
  if (node == nullptr) return;
  if (const auto* field = dynamic_cast<const TABSExprNodeField*>(node)) visit(*field);
  for (const auto& child : node->Children) ForEachColumn(child.get(), visit);
}

// GROUP BY, or aggregates in a list other than an asterisk.
bool Aggregated(const TABSSQLSelect& block) {
  if (!block.GroupByFields.empty()) return true;
  // A SELECT * without GROUP BY is never treated as aggregated, whatever its list holds.
  if (block.AllFields) return false;
  return std::any_of(block.SelectList.begin(), block.SelectList.end(),
                     [](const TABSSelectListItem& item) {
                       return item.ValueExpr && item.ValueExpr->IsAggregated();
                     });
}

// Binds the select list and HAVING of a block: columns the FROM clause lacks to the enclosing
// rows, subqueries to their runners, ROWNUM to `rowNumber`.
void BindBlock(TABSDatabase& database, TABSSQLSelect& block, const TABSFromClause& from,
               const TABSOuterScope* outer, const std::int64_t* rowNumber) {
  const auto isLocal = [&](const TABSExprNodeField& field) {
    return from.FindColumn(field.TableName, field.FieldName) >= 0;
  };
  // Outer columns are bound first, then subqueries and ROWNUM; a column that isLocal finds stays
  // the block's own.
  auto bind = [&](TABSExpression* expr) {
    if (expr == nullptr) return;
    BindOuterColumns(expr->Root(), outer, isLocal);
    BindBlockExpression(database, expr->Root(), outer, rowNumber);
  };
  for (TABSSelectListItem& item : block.SelectList) bind(item.ValueExpr.get());
  bind(block.HavingCondition.get());
}

// Every column of one table, nothing computed, grouped, made distinct or cut: the table itself
// can be the result.
bool CanBeLive(const TABSSQLSelect& block) {
  return block.AllFields && block.FromTables.size() == 1 &&
         block.FromTables[0]->TableType == attTable && block.FromTables[0]->Pseudonym.empty() &&
         block.FromTables[0]->DatabaseName.empty() && !block.Distinct && block.TopRowCount < 0 &&
         block.FirstRowNo < 0 && block.OrderBySpecs.empty() && block.GroupByFields.empty() &&
         !block.HavingCondition;
}

// The select list as columns of the projection or group node; `names` gets their unique names.
template <typename Node>
void SetResultFields(TABSSQLSelect& block, const TABSFromClause& from, Node& node,
                     TABSColumnNames& names) {
  const std::vector<TABSFieldLink>& links = node.Input().FieldLinks();
  auto add = [&](const std::vector<int>& columns) {
    for (int no : columns) {
      // AddColumn may change a name to keep it unique, so the node takes the stored one,
      // Names.back().
      names.AddColumn(links[static_cast<std::size_t>(no)].FieldName);
      node.AddColumn(no, names.Names.back());
    }
  };
  // An asterisk list takes every column of the FROM clause and ignores the rest of the list.
  if (block.AllFields) return add(from.ColumnsOf(""));
  for (TABSSelectListItem& item : block.SelectList) {
    if (item.AllFields) {
      const std::vector<int> columns = from.ColumnsOf(item.TableName);
      // A T.* whose table has no columns is reported under the name "T.*".
      if (columns.empty())
        throw EABSException(10323, "Cannot find field %s", {item.TableName + ".*"});
      add(columns);
    } else if (!item.IsExpression) {
      const int no = from.FindColumn(item.TableName, item.FieldName);
      if (no < 0) throw EABSException(10323, "Cannot find field %s", {item.FieldName});
      names.AddColumn(item.Pseudonym.empty() ? item.FieldName : item.Pseudonym);
      node.AddColumn(no, names.Names.back());
    } else {
      // Unnamed expressions count every column before them: after a two-column T.*, the first
      // unnamed expression is EXPR_3.
      names.AddColumn(item.Pseudonym.empty() ? "EXPR_" + std::to_string(names.ColumnCount() + 1)
                                             : item.Pseudonym);
      node.AddExpression(*item.ValueExpr, names.Names.back());
    }
  }
}

// DISTINCT, ORDER BY and TOP over a node that is materialized.
TABSAOTree FinishBlock(TABSDatabase& database, const TABSSQLSelect& block,
                       std::unique_ptr<TABSAO> node, const TABSColumnNames& names) {
  node->SetDisableTempFiles(database.DisableTempFiles);
  if (block.Distinct) node->ApplyDistinct();
  // The ORDER BY is resolved against the block's result names, so it may name a select-list alias.
  if (!block.OrderBySpecs.empty()) {
    std::vector<TABSAO::TSortColumn> sort;
    for (const TABSSortKey& key : ResolveSortKeys(names, block.OrderBySpecs))
      sort.push_back({key.Column, key.Descending});
    node->SetIndex(std::move(sort));
  }
  // No TOP node is added when there is no count and the first row is 1 or unset; FirstRowNo 3
  // alone still adds one.
  if (block.TopRowCount < 0 && block.FirstRowNo <= 1) return {std::move(node), false};
  auto top =
      std::make_unique<TABSAOSQLTopRowCount>(std::move(node), block.FirstRowNo, block.TopRowCount);
  top->SetDisableTempFiles(database.DisableTempFiles);
  return {std::move(top), false};
}

TABSAOTree BuildGroupBy(TABSDatabase& database, TABSSQLSelect& block, TABSFromClause& from,
                        const TABSOuterScope* outer) {
  std::vector<int> groupFields;
  for (const TABSGroupByField& field : block.GroupByFields) {
    // Each group column becomes its position among the FROM clause's columns, the index the group
    // node works on.
    const int no = from.FindColumn(field.TableName, field.FieldName);
    if (no < 0)
      throw EABSException(10341, "Cannot find field %s in table %s",
                          {field.FieldName, field.TableName});
    groupFields.push_back(no);
  }
  auto group = std::make_unique<TABSAOGroupBy>(from.TakeRoot(), std::move(groupFields));
  // Binding needs the group node, whose RowNumber ROWNUM reads, and comes before the HAVING check,
  // which accepts columns bound to enclosing rows.
  BindBlock(database, block, from, outer, group->RowNumber());
  if (block.HavingCondition) {
    // Outside aggregates HAVING may read only group columns (and an enclosing query's row).
    bool applicable = block.HavingCondition->CanBeUsedInGroupBy(block.GroupByFields);
    ForEachColumn(block.HavingCondition->Root(), [&](const TABSExprNodeField& field) {
      applicable =
          applicable && (field.IsOuter() || from.FindColumn(field.TableName, field.FieldName) >= 0);
    });
    if (!applicable) throw EABSException(20244, "'Having' condition is not applicable");
  }
  TABSColumnNames names;
  SetResultFields(block, from, *group, names);
  for (const TABSFieldLink& link : group->FieldLinks()) {
    // Only computed columns (those with an Expr) are checked here against the group columns.
    if (link.Expr && !link.Expr->CanBeUsedInGroupBy(block.GroupByFields))
      throw EABSException(
          20269,
          "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly "
          "expression is not aggregate, but it uses fields not included into group fields",
          {link.FieldName, link.DisplayName});
  }
  if (block.HavingCondition) group->SetHaving(block.HavingCondition.get());
  // The binder keeps a reference to the database and the enclosing scope pointer, so both must
  // outlive the group node.
  group->SetExpressionBinder(
      [&database, outer, rowNumber = group->RowNumber()](TABSExprNode* node) {
        BindBlockExpression(database, node, outer, rowNumber);
      });
  return FinishBlock(database, block, std::move(group), names);
}

TABSAOTree BuildBlock(TABSDatabase& database, TABSSQLSelect& block, bool requestLive,
                      const TABSOuterScope* outer) {
  if (requestLive && CanBeLive(block)) {
    // The live result is the FROM clause's own root, with no projection, binding or temporary
    // table.
    TABSFromClause from(database, block, nullptr, false, outer);
    return {from.TakeRoot(), true};
  }
  if (Aggregated(block)) {
    // ROWNUM in WHERE has no row to number below the groups.
    TABSFromClause from(database, block, nullptr, true, outer);
    return BuildGroupBy(database, block, from, outer);
  }
  // HAVING without grouping or aggregates is refused before any tree is built.
  if (block.HavingCondition) throw EABSException(20244, "'Having' condition is not applicable");
  // The projection exists before the FROM clause so that a WHERE using ROWNUM can point at its row
  // number.
  auto projection = std::make_unique<TABSAOTableExpr>();
  TABSFromClause from(database, block, projection->RowNumber(), true, outer);
  projection->SetInput(from.TakeRoot());
  BindBlock(database, block, from, outer, projection->RowNumber());
  TABSColumnNames names;
  SetResultFields(block, from, *projection, names);
  return FinishBlock(database, block, std::move(projection), names);
}

// The tree of a query expression: its blocks combined by TABSAOUnion nodes.
std::unique_ptr<TABSAO> BuildExpression(TABSDatabase& database, TABSQueryExprNode& node,
                                        const TABSOuterScope* outer) {
  if (node.NodeType == qetSelect)
    return BuildBlock(database, *node.SelectCommand, false, outer).Root;
  std::unique_ptr<TABSAO> left = BuildExpression(database, *node.Left, outer);
  std::unique_ptr<TABSAO> right = BuildExpression(database, *node.Right, outer);
  // Any node type other than union or intersect is taken as EXCEPT.
  const TABSUnionType type = node.NodeType == qetUnion       ? autUnion
                             : node.NodeType == qetIntersect ? autIntersect
                                                             : autExcept;
  auto combined = std::make_unique<TABSAOUnion>(std::move(left), std::move(right), type, node.All,
                                                node.Corresponding, node.CorrespondingFields);
  combined->SetDisableTempFiles(database.DisableTempFiles);
  return combined;
}

}  // namespace

TABSAOTree BuildAOTree(TABSDatabase& database, TABSSQLUnion& query, bool requestLive,
                       const TABSOuterScope* outer) {
  TABSAOTree tree;
  if (query.Root->NodeType == qetSelect) {
    // A single block can be live only when the whole query has no ORDER BY of its own.
    tree = BuildBlock(database, *query.Root->SelectCommand,
                      requestLive && query.OrderBySpecs.empty(), outer);
    // Without an outer ORDER BY the block's tree is the result, its Live flag included.
    if (query.OrderBySpecs.empty()) return tree;
  } else {
    // An expression tree is never live.
    tree.Root = BuildExpression(database, *query.Root, outer);
  }
  // The ORDER BY of the whole orders the top node's columns.
  TABSColumnNames names;
  // Sort keys resolve against the top node's own field names, so for an expression they are the
  // left block's names.
  for (const TABSFieldLink& link : tree.Root->FieldLinks()) names.AddColumn(link.FieldName);
  std::vector<TABSAO::TSortColumn> sort;
  for (const TABSSortKey& key : ResolveSortKeys(names, query.OrderBySpecs))
    sort.push_back({key.Column, key.Descending});
  // The index goes on the top node: the union node, or the single block's projection, group or TOP
  // node.
  tree.Root->SetIndex(std::move(sort));
  return tree;
}

}  // namespace estampo
