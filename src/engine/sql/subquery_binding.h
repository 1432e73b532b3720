// How the expressions of a SELECT block reach what lies outside the block: the current rows of
// the queries that enclose it (a correlated subquery reads their columns) and the subqueries the
// expressions contain, which run through access objects of their own.
//
// A column is looked up in the block first; one the block lacks is bound to the nearest enclosing
// row that has it (TABSExprNodeField::BindOuter), and that row's subquery is then correlated. A
// subquery that reads no enclosing row runs once and keeps its result; a correlated one runs
// again, its tree built anew, each time its value is asked for, with the row its expression is
// bound to as the nearest enclosing row.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/sql/expr_node.h"

namespace estampo {

class TABSDatabase;
class TABSRecordLayout;
class TABSSQLUnion;

// The current row of an enclosing query; `Next` is the row of the query around that one.
struct TABSOuterScope {
  const TABSRecordLayout* Layout = nullptr;
  const unsigned char* Buffer = nullptr;
  // Set when a column of this row is read.
  bool* Correlated = nullptr;
  const TABSOuterScope* Next = nullptr;
};

// Binds `field` to the nearest enclosing row that has its column; false when none has.
bool BindOuterColumn(TABSExprNodeField& field, const TABSOuterScope* scope);

// Binds each column of the tree (not those inside its subqueries) that `isLocal` does not find
// to an enclosing row that has it; a column found nowhere is left for the block to report.
void BindOuterColumns(TABSExprNode* node, const TABSOuterScope* scope,
                      const std::function<bool(const TABSExprNodeField&)>& isLocal);

// Gives each subquery of the tree its runner (`scope`: the rows enclosing the block the tree
// belongs to) and points ROWNUM and LASTAUTOINC at the statement (`rowNumber` may be null).
void BindBlockExpression(TABSDatabase& database, TABSExprNode* node, const TABSOuterScope* scope,
                         const std::int64_t* rowNumber);

// Runs a query expression through its access objects and returns its rows (the visible columns);
// `scope` is the enclosing row (null for a statement of its own).
TABSExprNodeSubquery::TResult RunQueryRows(TABSDatabase& database, TABSSQLUnion& query,
                                           const TABSOuterScope* scope);

}  // namespace estampo
