#include "engine/sql/build_ao_tree.h"

#include <algorithm>
#include <functional>

#include "engine/base/abs_exception.h"
#include "engine/sql/ao_group_by.h"
#include "engine/sql/ao_table.h"
#include "engine/sql/ao_table_expr.h"
#include "engine/sql/ao_top_row_count.h"
#include "engine/sql/ao_union.h"
#include "engine/sql/database_component.h"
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

void ForEachColumn(const TABSExprNode* node,
                   const std::function<void(const TABSExprNodeField&)>& visit) {
  if (node == nullptr) return;
  if (const auto* field = dynamic_cast<const TABSExprNodeField*>(node)) visit(*field);
  for (const auto& child : node->Children) ForEachColumn(child.get(), visit);
}

// GROUP BY, or aggregates in a list other than an asterisk.
bool Aggregated(const TABSSQLSelect& block) {
  if (!block.GroupByFields.empty()) return true;
  if (block.AllFields) return false;
  return std::any_of(block.SelectList.begin(), block.SelectList.end(),
                     [](const TABSSelectListItem& item) {
                       return item.ValueExpr && item.ValueExpr->IsAggregated();
                     });
}

// One table, no subquery: what the access objects run so far.
bool Supported(const TABSSQLSelect& block) {
  if (block.FromTables.size() != 1 || block.FromTables[0]->TableType != attTable ||
      !block.FromTables[0]->DatabaseName.empty())
    return false;
  if (block.SearchCondition && HasSubquery(block.SearchCondition->Root())) return false;
  if (block.HavingCondition && HasSubquery(block.HavingCondition->Root())) return false;
  return std::none_of(block.SelectList.begin(), block.SelectList.end(),
                      [&](const TABSSelectListItem& item) {
                        return item.ValueExpr && HasSubquery(item.ValueExpr->Root());
                      });
}

// Every column of one table, nothing computed, grouped, made distinct or cut: the table itself
// can be the result.
bool CanBeLive(const TABSSQLSelect& block) {
  return block.AllFields && block.FromTables[0]->Pseudonym.empty() && !block.Distinct &&
         block.TopRowCount < 0 && block.FirstRowNo < 0 && block.OrderBySpecs.empty() &&
         block.GroupByFields.empty() && !block.HavingCondition;
}

bool NamesTable(const std::string& qualifier, const TABSAOTable& table) {
  return qualifier.empty() || SameTextIgnoringCase(qualifier, table.FTableAlias()) ||
         SameTextIgnoringCase(qualifier, table.FTableName());
}

int FindColumn(const TABSAOTable& table, const std::string& qualifier, const std::string& name) {
  if (!NamesTable(qualifier, table)) return -1;
  const std::vector<TABSFieldLink>& links = table.FieldLinks();
  for (std::size_t i = 0; i < links.size(); ++i)
    if (SameTextIgnoringCase(links[i].FieldName, name)) return static_cast<int>(i);
  return -1;
}

// The select list as columns of the projection or group node; `names` gets their unique names.
template <typename Node>
void SetResultFields(TABSSQLSelect& block, Node& projection, TABSQueryRows& names) {
  TABSAOTable& table = projection.Input();
  auto addAll = [&] {
    for (std::size_t i = 0; i < table.FieldLinks().size(); ++i) {
      names.AddColumn(table.FieldLinks()[i].FieldName);
      projection.AddColumn(static_cast<int>(i), names.Names.back());
    }
  };
  if (block.AllFields) return addAll();
  for (TABSSelectListItem& item : block.SelectList) {
    if (item.AllFields) {
      if (!NamesTable(item.TableName, table))
        throw EABSException(10323, "Cannot find field %s", {item.TableName + ".*"});
      addAll();
    } else if (!item.IsExpression) {
      const int no = FindColumn(table, item.TableName, item.FieldName);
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

void CheckWhereApplicable(const TABSExpression& where, const TABSAOTable& table) {
  ForEachColumn(where.Root(), [&](const TABSExprNodeField& field) {
    if (FindColumn(table, field.TableName, field.FieldName) < 0)
      throw EABSException(30144, "Search condition is not applicable");
  });
}

// DISTINCT, ORDER BY and TOP over a node that is materialized; an empty tree when a blob
// column stands in the way of the temporary indexes they need.
TABSAOTree FinishBlock(TABSDatabase& database, const TABSSQLSelect& block,
                       std::unique_ptr<TABSAO> node, const TABSQueryRows& names) {
  node->SetDisableTempFiles(database.DisableTempFiles);
  for (const TABSFieldLink& link : node->FieldLinks())
    if (block.Distinct && IsBlobType(link.FieldType.FBaseFieldType)) return {};
  if (block.Distinct) node->ApplyDistinct();
  if (!block.OrderBySpecs.empty()) {
    std::vector<TABSAO::TSortColumn> sort;
    for (const TABSSortKey& key : ResolveSortKeys(names, block.OrderBySpecs)) {
      const TABSFieldLink& link = node->FieldLinks()[static_cast<std::size_t>(key.Column)];
      if (IsBlobType(link.FieldType.FBaseFieldType)) return {};
      sort.push_back({key.Column, key.Descending});
    }
    node->SetIndex(std::move(sort));
  }
  if (block.TopRowCount < 0 && block.FirstRowNo <= 1) return {std::move(node), false};
  auto top =
      std::make_unique<TABSAOSQLTopRowCount>(std::move(node), block.FirstRowNo, block.TopRowCount);
  top->SetDisableTempFiles(database.DisableTempFiles);
  return {std::move(top), false};
}

TABSAOTree BuildGroupBy(TABSDatabase& database, TABSSQLSelect& block,
                        std::unique_ptr<TABSAOTable> table, std::unique_ptr<TABSExpression> where) {
  std::vector<int> groupFields;
  for (const TABSGroupByField& field : block.GroupByFields) {
    const int no = FindColumn(*table, field.TableName, field.FieldName);
    if (no < 0)
      throw EABSException(10341, "Cannot find field %s in table %s",
                          {field.FieldName, field.TableName});
    groupFields.push_back(no);
  }
  if (block.HavingCondition) {
    // Outside aggregates HAVING may read only group columns.
    bool applicable = block.HavingCondition->CanBeUsedInGroupBy(block.GroupByFields);
    ForEachColumn(block.HavingCondition->Root(), [&](const TABSExprNodeField& field) {
      applicable = applicable && FindColumn(*table, field.TableName, field.FieldName) >= 0;
    });
    if (!applicable) throw EABSException(20244, "'Having' condition is not applicable");
  }
  if (where) {
    BindSystemNodes(database, where->Root(), nullptr);
    table->SetFilter(std::move(where));
  }
  auto group = std::make_unique<TABSAOGroupBy>(std::move(table), std::move(groupFields));
  TABSQueryRows names;
  SetResultFields(block, *group, names);
  for (const TABSFieldLink& link : group->FieldLinks()) {
    if (!link.Expr) continue;
    if (!link.Expr->CanBeUsedInGroupBy(block.GroupByFields))
      throw EABSException(
          20269,
          "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly "
          "expression is not aggregate, but it uses fields not included into group fields",
          {link.FieldName, link.DisplayName});
    BindSystemNodes(database, link.Expr->Root(), group->RowNumber());
  }
  if (block.HavingCondition) {
    BindSystemNodes(database, block.HavingCondition->Root(), group->RowNumber());
    group->SetHaving(block.HavingCondition.get());
  }
  group->SetSystemNodeBinder([&database, rowNumber = group->RowNumber()](TABSExprNode* node) {
    BindSystemNodes(database, node, rowNumber);
  });
  return FinishBlock(database, block, std::move(group), names);
}

TABSAOTree BuildBlock(TABSDatabase& database, TABSSQLSelect& block, bool requestLive) {
  const bool live = requestLive && CanBeLive(block);
  auto table = std::make_unique<TABSAOTable>(database, *block.FromTables[0], !live);
  std::unique_ptr<TABSExpression> where;
  if (block.SearchCondition) {
    CheckWhereApplicable(*block.SearchCondition, *table);
    where = block.SearchCondition->Clone();
  }
  if (live) {
    BindSystemNodes(database, where ? where->Root() : nullptr, nullptr);
    table->SetFilter(std::move(where));
    return {std::move(table), true};
  }
  if (Aggregated(block)) return BuildGroupBy(database, block, std::move(table), std::move(where));
  if (block.HavingCondition) throw EABSException(20244, "'Having' condition is not applicable");
  auto projection = std::make_unique<TABSAOTableExpr>(std::move(table));
  TABSQueryRows names;
  SetResultFields(block, *projection, names);
  for (const TABSFieldLink& link : projection->FieldLinks())
    if (link.Expr) BindSystemNodes(database, link.Expr->Root(), projection->RowNumber());
  if (where) {
    BindSystemNodes(database, where->Root(), projection->RowNumber());
    projection->Input().SetFilter(std::move(where));
  }
  return FinishBlock(database, block, std::move(projection), names);
}

// The tree of a query expression: its blocks combined by TABSAOUnion nodes; a null node when a
// block is not one the access objects run.
std::unique_ptr<TABSAO> BuildExpression(TABSDatabase& database, TABSQueryExprNode& node) {
  if (node.NodeType == qetSelect)
    return Supported(*node.SelectCommand) ? BuildBlock(database, *node.SelectCommand, false).Root
                                          : nullptr;
  std::unique_ptr<TABSAO> left = BuildExpression(database, *node.Left);
  std::unique_ptr<TABSAO> right = left ? BuildExpression(database, *node.Right) : nullptr;
  if (!right) return nullptr;
  const TABSUnionType type = node.NodeType == qetUnion       ? autUnion
                             : node.NodeType == qetIntersect ? autIntersect
                                                             : autExcept;
  auto combined = std::make_unique<TABSAOUnion>(std::move(left), std::move(right), type, node.All,
                                                node.Corresponding, node.CorrespondingFields);
  combined->SetDisableTempFiles(database.DisableTempFiles);
  return combined;
}

}  // namespace

TABSAOTree BuildAOTree(TABSDatabase& database, TABSSQLUnion& query, bool requestLive) {
  if (query.Root->NodeType == qetSelect) {
    TABSSQLSelect& block = *query.Root->SelectCommand;
    if (!query.OrderBySpecs.empty() || !Supported(block)) return {};
    return BuildBlock(database, block, requestLive);
  }
  std::unique_ptr<TABSAO> root = BuildExpression(database, *query.Root);
  if (!root) return {};
  // The ORDER BY of the whole orders the top node's columns.
  TABSQueryRows names;
  for (const TABSFieldLink& link : root->FieldLinks()) names.AddColumn(link.FieldName);
  std::vector<TABSAO::TSortColumn> sort;
  for (const TABSSortKey& key : ResolveSortKeys(names, query.OrderBySpecs)) {
    const TABSFieldLink& link = root->FieldLinks()[static_cast<std::size_t>(key.Column)];
    if (IsBlobType(link.FieldType.FBaseFieldType)) return {};
    sort.push_back({key.Column, key.Descending});
  }
  root->SetIndex(std::move(sort));
  return {std::move(root), false};
}

}  // namespace estampo
