// TABSFromClause: the access objects of one SELECT block's FROM clause and WHERE condition. A
// plain table (of the query's database, the "MEMORY" store or another database file) becomes a
// TABSAOTable, and so does a subquery, read from its materialized result under its alias; a
// joined item a TABSAOJoin of its two sides; items written
// with commas are joined from left to right. Its columns are the tables' columns in the order
// the tables are written.
//
// Join columns come from USING, NATURAL (each right column named like a left column, ignoring
// case) and the equalities of two columns, one of each side, among the conjuncts of ON; for
// comma-separated items, from such equalities of WHERE between the items joined so far and the
// next one, which make the join an inner join (without any it is a cross join). Conjuncts of ON
// naming one side only are pushed into that side where the join allows it (not into the side an
// outer join keeps); the rest of ON is the join condition.
//
// The WHERE conjuncts are then pushed down (ApplyFilterParts): each goes to the lowest node whose
// tables hold all its columns, never into the side of an outer join that gets NULL padding, so
// that a table's conjuncts become its cursor's filter and its index scans apply. A conjunct
// reading ROWNUM stays on the top node, where the rows are numbered.
//
// A column is found by name, ignoring case, optionally qualified by the table's alias or name; the
// first table that has it wins; a column of no table may be one of an enclosing query's row, a
// constant for the block. Errors: a USING column missing from a side "Invalid field for
// join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d" (10331); an ON
// column outside its join "ON condition for JOIN is not applicable" (20270); a WHERE column of no
// table "Search condition is not applicable" (30144); a table that cannot be opened (10303).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ao.h"

namespace estampo {

class TABSAOTable;
class TABSDatabase;
class TABSLocalCursor;
class TABSSQLSelect;
struct TABSOuterScope;
struct TABSTableReference;

class TABSFromClause {
 public:
  // `rowNumber` is what ROWNUM reads; `readOnly` opens the tables read-only; `outer` (may be
  // null) holds the rows of the queries enclosing the block, whose columns its conditions may
  // read (a correlated subquery).
  TABSFromClause(TABSDatabase& database, TABSSQLSelect& block, const std::int64_t* rowNumber,
                 bool readOnly, const TABSOuterScope* outer = nullptr);
  ~TABSFromClause();

  // The top node, handed over once.
  std::unique_ptr<TABSAO> TakeRoot() { return std::move(root_); }
  TABSAO& Root() { return *root_; }
  // The column of the clause named `name` (qualified by `qualifier` when not empty); -1 if none.
  int FindColumn(const std::string& qualifier, const std::string& name) const;
  // The columns of every table named `qualifier` (all tables when empty), in order.
  std::vector<int> ColumnsOf(const std::string& qualifier) const;

 private:
  struct TConjunct;

  std::unique_ptr<TABSAO> Build(TABSTableReference& ref, int& first, int& last);
  // Runs a FROM subquery; its materialized result's cursor.
  std::unique_ptr<TABSLocalCursor> RunSubquery(TABSTableReference& ref);
  void JoinOn(TABSTableReference& ref, TABSAO& join, int first, int middle, int last);
  // The table holding a column within tables [first, last); -1 if none.
  int TableOf(const std::string& qualifier, const std::string& name, int first, int last,
              int* field = nullptr) const;
  TConjunct Analyse(std::unique_ptr<TABSExprNode> node, int first, int last) const;
  // An equality of a column of [first, middle) and one of [middle, last): the pair, in the join's
  // numbering from `first`; false otherwise.
  bool JoinPair(const TConjunct& conjunct, int first, int middle, int last, int& left,
                int& right) const;
  // Puts the conjunct on the lowest node of `node` (tables [first, last)) that can take it.
  void ApplyFilterParts(TABSAO& node, int first, int last, TConjunct& conjunct);

  TABSDatabase& database_;
  const std::int64_t* row_number_;
  const TABSOuterScope* outer_;
  bool read_only_;
  std::vector<TABSAOTable*> tables_;
  std::vector<int> column_base_;  // per table: its first column
  std::unique_ptr<TABSAO> root_;
};

}  // namespace estampo
