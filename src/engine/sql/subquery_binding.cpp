/*
 * Binds expression columns to the rows of enclosing queries and gives each subquery node a runner
 * that builds and executes its own access-object tree. BindOuterColumn walks the scope chain from
 * the nearest row outward and binds a field to the first row whose layout has its column.
 * TSubqueryRun keeps a subquery's rows and puts the node's row at the front of the chain with a
 * flag. The flag is set when any column is bound to that row while the tree is built. A run that
 * set it reruns on every later call; one that did not keeps its first result.
 */
#include "engine/sql/subquery_binding.h"

#include <memory>

#include "engine/sql/build_ao_tree.h"
#include "engine/sql/record_binding.h"
#include "engine/sql/select_runner.h"

namespace estampo {

namespace {

// One subquery node's runs; shared by its runner, so that it lives as long as the node.
struct TSubqueryRun {
  TSubqueryRun(TABSDatabase& db, std::shared_ptr<TABSSQLUnion> q, TABSExprNodeSubquery* n,
               const TABSOuterScope* s)
      : database(db), query(std::move(q)), node(n), scope(s) {}

  TABSDatabase& database;
  std::shared_ptr<TABSSQLUnion> query;
  TABSExprNodeSubquery* node;
  const TABSOuterScope* scope;
  bool done = false;
  bool correlated = false;
  TABSExprNodeSubquery::TResult result;

  const TABSExprNodeSubquery::TResult& Run() {
    if (done && !correlated) return result;
    bool used = false;
    // The node's own row goes in front of the enclosing chain, so its columns are found before
    // those of farther rows; `used` starts false on each run.
    const TABSOuterScope row{node->OuterLayout(), node->OuterBuffer(), &used, scope};
    result = RunQueryRows(database, *query, &row);
    correlated = used;
    done = true;
    return result;
  }
};

template <typename Visit>
void ForEachNode(TABSExprNode* node, const Visit& visit) {
  if (node == nullptr) return;
  visit(*node);
  for (auto& child : node->Children) ForEachNode(child.get(), visit);
}

}  // namespace

bool BindOuterColumn(TABSExprNodeField& field, const TABSOuterScope* scope) {
  for (; scope != nullptr; scope = scope->Next) {
    TABSBoundColumn column;
    if (scope->Layout == nullptr ||
        !scope->Layout->FindColumn(field.TableName, field.FieldName, column))
      continue;
    field.BindOuter(*scope->Layout, scope->Buffer);
    // Marks the subquery that owns this row as correlated, so its kept result is not reused.
    if (scope->Correlated) *scope->Correlated = true;
    return true;
  }
  return false;
}

void BindOuterColumns(TABSExprNode* node, const TABSOuterScope* scope,
                      const std::function<bool(const TABSExprNodeField&)>& isLocal) {
  if (scope == nullptr) return;
  ForEachNode(node, [&](TABSExprNode& each) {
    auto* field = dynamic_cast<TABSExprNodeField*>(&each);
    if (field && !isLocal(*field)) BindOuterColumn(*field, scope);
  });
}

void BindBlockExpression(TABSDatabase& database, TABSExprNode* node, const TABSOuterScope* scope,
                         const std::int64_t* rowNumber) {
  BindSystemNodes(database, node, rowNumber);
  ForEachNode(node, [&](TABSExprNode& each) {
    auto* subquery = dynamic_cast<TABSExprNodeSubquery*>(&each);
    if (subquery == nullptr) return;
    auto run = std::make_shared<TSubqueryRun>(database, subquery->SubQuery, subquery, scope);
    // The runner captures the shared_ptr, so the run state lives as long as the node keeps this
    // Runner.
    subquery->Runner = [run]() -> const TABSExprNodeSubquery::TResult& { return run->Run(); };
  });
}

TABSExprNodeSubquery::TResult RunQueryRows(TABSDatabase& database, TABSSQLUnion& query,
                                           const TABSOuterScope* scope) {
  TABSAOTree tree = BuildAOTree(database, query, false, scope);
  TABSExprNodeSubquery::TResult result;
  TABSAO& root = *tree.Root;
  root.Execute(true);
  std::vector<int> visible;
  // Hidden field links are left out: with links visible, hidden, visible, ColumnCount is 2 and
  // each row holds the values of links 0 and 2.
  for (std::size_t i = 0; i < root.FieldLinks().size(); ++i)
    if (!root.FieldLinks()[i].IsHidden) visible.push_back(static_cast<int>(i));
  result.ColumnCount = static_cast<int>(visible.size());
  for (root.First(); !root.GetEof(); root.Next()) {
    std::vector<TABSVariant> row;
    row.reserve(visible.size());
    for (int no : visible) row.push_back(root.GetFieldValue(no));
    result.Rows.push_back(std::move(row));
  }
  return result;
}

}  // namespace estampo
