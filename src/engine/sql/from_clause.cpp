/*
 * Builds a tree of access objects from the FROM list and WHERE condition of one SELECT block. Each
 * table reference becomes a TABSAOTable, either over a stored table or over a subquery that has
 * been run, and joined references become TABSAOJoin nodes. Tables are numbered left to right in
 * tables_, and column_base_ gives each table's first column in the combined row. WHERE and ON
 * conditions are split at their top-level AND: an equality between columns on the two sides of a
 * join becomes a join key, and the other conjuncts are pushed as deep as outer-join rules allow.
 * FindColumn and ColumnsOf resolve names against the same numbering.
 */
#include "engine/sql/from_clause.h"

#include <algorithm>
#include <cassert>

#include "engine/base/abs_exception.h"
#include "engine/sql/ao_join.h"
#include "engine/sql/ao_table.h"
#include "engine/sql/build_ao_tree.h"
#include "engine/sql/local_cursor.h"
#include "engine/sql/select_runner.h"
#include "engine/sql/sql_params.h"
#include "engine/sql/sql_select.h"
#include "engine/sql/subquery_binding.h"
#include "engine/sql/table_reference.h"
#include "engine/storage/record/field_storage.h"

namespace estampo {

namespace {

// Walks the whole node tree looking for a ROWNUM system node.
bool ReadsRowNumber(const TABSExprNode* node) {
  if (const auto* system = dynamic_cast<const TABSExprNodeSystem*>(node);
      system && system->Operator == doROWNUM)
    return true;
  return std::any_of(node->Children.begin(), node->Children.end(),
                     [](const auto& child) { return ReadsRowNumber(child.get()); });
}

// Only the top AND is split: "a AND (b AND c)" gives two parts, a and "b AND c"; a missing
// condition or root gives no parts.
std::vector<std::unique_ptr<TABSExprNode>> Conjuncts(std::unique_ptr<TABSExpression> condition) {
  std::vector<std::unique_ptr<TABSExprNode>> parts;
  if (!condition || !condition->Root()) return parts;
  std::unique_ptr<TABSExprNode> root = condition->ReleaseRoot();
  if (root->Operator != doAND) {
    parts.push_back(std::move(root));
    return parts;
  }
  for (auto& child : root->Children) parts.push_back(std::move(child));
  return parts;
}

// Puts the parts back under one AND; no parts gives null so that no condition is set, and a single
// part is returned as it is.
std::unique_ptr<TABSExpression> AndOf(std::vector<std::unique_ptr<TABSExprNode>> parts) {
  if (parts.empty()) return nullptr;
  if (parts.size() == 1) return std::make_unique<TABSExpression>(std::move(parts.front()));
  auto both = std::make_unique<TABSExprNodeBoolean>(doAND);
  both->Children = std::move(parts);
  return std::make_unique<TABSExpression>(std::move(both));
}

template <typename Visit>
void ForEachColumn(TABSExprNode* node, const Visit& visit) {
  // Visits the field nodes depth-first through Children.
  if (auto* field = dynamic_cast<TABSExprNodeField*>(node)) visit(*field);
  for (const auto& child : node->Children) ForEachColumn(child.get(), visit);
}

bool NamesTable(const std::string& qualifier, const TABSAOTable& table) {
  // An empty qualifier matches every table; otherwise the alias or the table name has to match,
  // without regard to case.
  return qualifier.empty() || SameTextIgnoringCase(qualifier, table.FTableAlias()) ||
         SameTextIgnoringCase(qualifier, table.FTableName());
}

// Whether a condition on one side of a join may move into that side. Below a WHERE, the side an
// outer join pads with NULLs may not take it (its rows would come back padded instead of being
// dropped); below ON, the side an outer join keeps may not (its rows must stay, padded).
bool MayEnter(TABSJoinType type, bool left, bool fromOn) {
  // Inner and cross joins drop rows without a match either way, so either side may take the
  // condition; a full outer join pads both sides, so neither may.
  if (type == ajtCross || type == ajtInner) return true;
  if (type == ajtFullOuter) return false;
  // keptSide is the left side of a left outer join and otherwise the right side; a WHERE conjunct
  // on the left of a LEFT JOIN may enter, while the same conjunct from ON may not.
  const bool keptSide = left == (type == ajtLeftOuter);
  return fromOn ? !keptSide : keptSide;
}

}  // namespace

// A conjunct and the tables its columns belong to.
struct TABSFromClause::TConjunct {
  std::unique_ptr<TABSExprNode> node;
  std::vector<int> tables;  // sorted, unique
  // Set when the conjunct reads ROWNUM; such a conjunct is never pushed down to a side of a join.
  bool rowNumber = false;
  bool applicable = true;  // every column found
};

TABSFromClause::TABSFromClause(TABSDatabase& database, TABSSQLSelect& block,
                               const std::int64_t* rowNumber, bool readOnly,
                               const TABSOuterScope* outer)
    : database_(database), row_number_(rowNumber), outer_(outer), read_only_(readOnly) {
  // items holds one subtree per FROM entry, and itemFirst holds the number of that entry's first
  // table.
  std::vector<std::unique_ptr<TABSAO>> items;
  std::vector<int> itemFirst;
  for (auto& ref : block.FromTables) {
    int first = 0, last = 0;
    items.push_back(Build(*ref, first, last));
    itemFirst.push_back(first);
  }
  const int tableCount = static_cast<int>(tables_.size());
  std::vector<TConjunct> where;
  if (block.SearchCondition) {
    // The clone is bound and taken apart; block.SearchCondition itself is not changed here.
    std::unique_ptr<TABSExpression> condition = block.SearchCondition->Clone();
    BindBlockExpression(database_, condition->Root(), outer_, row_number_);
    for (auto& part : Conjuncts(std::move(condition))) {
      where.push_back(Analyse(std::move(part), 0, tableCount));
      // A column that is in no table of the block and does not bind to an outer scope makes the
      // whole statement fail.
      if (!where.back().applicable)
        throw EABSException(30144, "Search condition is not applicable");
    }
  }
  // The entries are joined left-deep as cross joins: for entries A, B and C the tree is ((A x B) x
  // C).
  root_ = std::move(items[0]);
  for (std::size_t i = 1; i < items.size(); ++i) {
    const int middle = itemFirst[i];
    // Tables [0, middle) are already in root_, and [middle, last) belong to the new entry: for
    // entries of 1, 2 and 1 tables, the last step has middle 3 and last 4.
    const int last = i + 1 < items.size() ? itemFirst[i + 1] : tableCount;
    auto join = std::make_unique<TABSAOJoin>(std::move(root_), std::move(items[i]), ajtCross);
    // Equalities between the items joined so far and the next one join them by key.
    for (auto it = where.begin(); it != where.end();) {
      int left = 0, right = 0;
      // With first 0, both key columns are numbered in the combined row counted from table 0.
      if (JoinPair(*it, 0, middle, last, left, right)) {
        join->AddJoinFields(left, right);
        // A conjunct that becomes a join key is removed so that it is not also applied as a
        // filter.
        it = where.erase(it);
      } else {
        ++it;
      }
    }
    root_ = std::move(join);
  }
  for (TConjunct& conjunct : where) {
    if (!conjunct.rowNumber) {
      // Other conjuncts go down to the deepest node that covers their tables and that the join
      // rules allow.
      ApplyFilterParts(*root_, 0, tableCount, conjunct);
      continue;
    }
    // ROWNUM counts the rows the top node gives.
    root_->SetFilter(std::make_unique<TABSExpression>(std::move(conjunct.node)));
  }
}

TABSFromClause::~TABSFromClause() = default;

// Reports the table range [first, last) of the reference in tables_; tables are numbered in the
// order they are built.
std::unique_ptr<TABSAO> TABSFromClause::Build(TABSTableReference& ref, int& first, int& last) {
  if (ref.TableType != attJoinedTable) {
    auto table = ref.TableType == attTable
                     ? std::make_unique<TABSAOTable>(database_, ref, read_only_)
                     : std::make_unique<TABSAOTable>(RunSubquery(ref), ref.Pseudonym);
    first = static_cast<int>(tables_.size());
    last = first + 1;
    // A table's columns start where the previous table's columns end: tables of 3 and 4 columns
    // give bases 0 and 3, and a third table starts at 7.
    column_base_.push_back(tables_.empty()
                               ? 0
                               : column_base_.back() +
                                     static_cast<int>(tables_.back()->FieldLinks().size()));
    // tables_ keeps plain pointers, while the returned unique_ptr owns the table, which the
    // constructor moves into root_.
    tables_.push_back(table.get());
    return table;
  }
  int middle = 0, unused = 0;
  // The left subtree is built first so that its tables get the lower numbers; middle marks where
  // the right side's tables begin.
  std::unique_ptr<TABSAO> left = Build(*ref.LeftTable, first, unused);
  std::unique_ptr<TABSAO> right = Build(*ref.RightTable, middle, last);
  auto join = std::make_unique<TABSAOJoin>(std::move(left), std::move(right), ref.JoinType);
  JoinOn(ref, *join, first, middle, last);
  return join;
}

std::unique_ptr<TABSLocalCursor> TABSFromClause::RunSubquery(TABSTableReference& ref) {
  // A derived table is run to completion here, before the outer tree exists, and its result cursor
  // supplies the rows of the table node.
  TABSAOTree tree = BuildAOTree(database_, *ref.SubQuery, false, outer_);
  tree.Root->Execute(true);
  std::unique_ptr<TABSCursor> result = tree.Root->GetResultCursor();
  assert(dynamic_cast<TABSLocalCursor*>(result.get()));
  // Ownership passes from the result pointer to a local-cursor pointer, and the assert states the
  // cursor's type.
  return std::unique_ptr<TABSLocalCursor>(static_cast<TABSLocalCursor*>(result.release()));
}

void TABSFromClause::JoinOn(TABSTableReference& ref, TABSAO& node, int first, int middle,
                            int last) {
  auto& join = static_cast<TABSAOJoin&>(node);
  // USING and NATURAL name the join columns.
  std::vector<std::string> names = ref.UsingFields;
  if (ref.NaturalJoin)
    for (int t = middle; t < last; ++t)
      for (const TABSFieldLink& link : tables_[static_cast<std::size_t>(t)]->FieldLinks())
        names.push_back(link.FieldName);
  int pairs = 0;
  for (const std::string& name : names) {
    int leftField = 0, rightField = 0;
    const int leftTable = TableOf("", name, first, middle, &leftField);
    const int rightTable = TableOf("", name, middle, last, &rightField);
    if (leftTable >= 0 && rightTable >= 0) {
      // Join fields are numbered from the join's own first column: with the left side's base at 5,
      // column 2 of a right table whose base is 9 becomes 9 + 2 - 5 = 6.
      join.AddJoinFields(column_base_[static_cast<std::size_t>(leftTable)] + leftField -
                             column_base_[static_cast<std::size_t>(first)],
                         column_base_[static_cast<std::size_t>(rightTable)] + rightField -
                             column_base_[static_cast<std::size_t>(first)]);
      ++pairs;
    } else if (!ref.NaturalJoin) {
      throw EABSException(10331,
                          "Invalid field for join operation. Table name = '%s', FieldName = "
                          "'%s', i = %d, FieldExists = %d",
                          {"", name, pairs, 0});
    }
  }
  if (!ref.SearchCondition) return;
  // Each ON conjunct becomes a key pair, a filter on one side, or part of the remaining join
  // condition.
  std::unique_ptr<TABSExpression> on = ref.SearchCondition->Clone();
  BindBlockExpression(database_, on->Root(), outer_, row_number_);
  std::vector<std::unique_ptr<TABSExprNode>> rest;
  for (auto& part : Conjuncts(std::move(on))) {
    TConjunct conjunct = Analyse(std::move(part), first, last);
    // Columns are looked up only among this join's tables [first, last) and then in the outer
    // scope.
    if (!conjunct.applicable) throw EABSException(20270, "ON condition for JOIN is not applicable");
    int left = 0, right = 0;
    if (JoinPair(conjunct, first, middle, last, left, right)) {
      join.AddJoinFields(left, right);
      continue;
    }
    // within tests that all of the conjunct's tables lie in [from, to); a conjunct that reads no
    // table column is never pushed to a side and stays in the join condition.
    const auto within = [&](int from, int to) {
      return !conjunct.tables.empty() && conjunct.tables.front() >= from &&
             conjunct.tables.back() < to;
    };
    // ROWNUM conjuncts, conjuncts that read both sides, and those that MayEnter refuses stay in
    // the join condition; for a LEFT JOIN only the right side may take an ON conjunct.
    if (!conjunct.rowNumber && within(first, middle) && MayEnter(join.JoinType(), true, true)) {
      ApplyFilterParts(join.Left(), first, middle, conjunct);
    } else if (!conjunct.rowNumber && within(middle, last) &&
               MayEnter(join.JoinType(), false, true)) {
      ApplyFilterParts(join.Right(), middle, last, conjunct);
    } else {
      rest.push_back(std::move(conjunct.node));
    }
  }
  // Whatever could not be placed is joined again with AND; if nothing is left, the join gets a
  // null condition.
  join.SetJoinCondition(AndOf(std::move(rest)));
}

// Tables are searched in order, so an unqualified name shared by two tables resolves to the
// lower-numbered one; *field is written only on success, and the result is -1 when no table has
// the column.
int TABSFromClause::TableOf(const std::string& qualifier, const std::string& name, int first,
                            int last, int* field) const {
  for (int t = first; t < last; ++t) {
    const TABSAOTable& table = *tables_[static_cast<std::size_t>(t)];
    if (!NamesTable(qualifier, table)) continue;
    const std::vector<TABSFieldLink>& links = table.FieldLinks();
    for (std::size_t i = 0; i < links.size(); ++i) {
      if (!SameTextIgnoringCase(links[i].FieldName, name)) continue;
      if (field) *field = static_cast<int>(i);
      return t;
    }
  }
  return -1;
}

TABSFromClause::TConjunct TABSFromClause::Analyse(std::unique_ptr<TABSExprNode> node, int first,
                                                  int last) const {
  TConjunct conjunct;
  // Columns marked outer are left alone; a column found in no table of the range is tried against
  // the outer scope before the conjunct is marked not applicable.
  ForEachColumn(node.get(), [&](TABSExprNodeField& field) {
    if (field.IsOuter()) return;
    const int table = TableOf(field.TableName, field.FieldName, first, last);
    if (table >= 0)
      conjunct.tables.push_back(table);
    else if (!BindOuterColumn(field, outer_))
      conjunct.applicable = false;
  });
  // A subquery may read any column of the block (its own columns are not walked here), so the
  // conjunct stays where every table is seen.
  if (HasSubquery(node.get()))
    for (int t = first; t < last; ++t) conjunct.tables.push_back(t);
  // Once sorted and unique, tables.front() and back() give the lowest and highest table read,
  // which is what the range tests rely on.
  std::sort(conjunct.tables.begin(), conjunct.tables.end());
  conjunct.tables.erase(std::unique(conjunct.tables.begin(), conjunct.tables.end()),
                        conjunct.tables.end());
  conjunct.rowNumber = ReadsRowNumber(node.get());
  conjunct.node = std::move(node);
  return conjunct;
}

bool TABSFromClause::JoinPair(const TConjunct& conjunct, int first, int middle, int last, int& left,
                              int& right) const {
  const auto* comparison = dynamic_cast<const TABSExprNodeComparison*>(conjunct.node.get());
  // Only a plain "a = b" between two columns, with no quantifier, can become a join key.
  if (!comparison || comparison->Operator != doEQ || comparison->Quantifier != qUNDEFINED ||
      comparison->Children.size() != 2)
    return false;
  int columns[2];
  int tables[2];
  for (int side = 0; side < 2; ++side) {
    const auto* field = dynamic_cast<const TABSExprNodeField*>(comparison->Children[side].get());
    if (!field) return false;
    int no = 0;
    tables[side] = TableOf(field->TableName, field->FieldName, first, last, &no);
    if (tables[side] < 0) return false;
    const TABSAOTable& table = *tables_[static_cast<std::size_t>(tables[side])];
    // Blob columns are never used as join keys, so such an equality stays a filter.
    if (IsBlobType(table.FieldLinks()[static_cast<std::size_t>(no)].FieldType.FBaseFieldType))
      return false;
    columns[side] = column_base_[static_cast<std::size_t>(tables[side])] + no -
                    column_base_[static_cast<std::size_t>(first)];
  }
  // A pair written right side first is turned round.
  if (tables[0] >= middle && tables[1] < middle) {
    std::swap(columns[0], columns[1]);
    std::swap(tables[0], tables[1]);
  }
  // Two columns on the same side, or a right column outside this join, leave the equality as a
  // filter.
  if (tables[0] >= middle || tables[1] < middle || tables[1] >= last) return false;
  left = columns[0];
  right = columns[1];
  return true;
}

// Goes down through joins toward the side that holds all of the conjunct's tables, as far as
// MayEnter allows; a node that cannot pass the conjunct further keeps it as its filter.
void TABSFromClause::ApplyFilterParts(TABSAO& node, int first, int last, TConjunct& conjunct) {
  if (auto* join = dynamic_cast<TABSAOJoin*>(&node)) {
    std::vector<TABSAOTable*> leftTables;
    join->Left().AppendTables(leftTables);
    // Build numbered the left tables first, so the left subtree's table count marks where the
    // right side's tables start.
    const int middle = first + static_cast<int>(leftTables.size());
    // A conjunct that reads no table counts as left, so a constant condition sinks toward the
    // leftmost table it may reach.
    const bool inLeft = conjunct.tables.empty() || conjunct.tables.back() < middle;
    const bool inRight = !conjunct.tables.empty() && conjunct.tables.front() >= middle;
    if (inLeft && MayEnter(join->JoinType(), true, false))
      return ApplyFilterParts(join->Left(), first, middle, conjunct);
    if (inRight && MayEnter(join->JoinType(), false, false))
      return ApplyFilterParts(join->Right(), middle, last, conjunct);
    join->SetFilter(std::make_unique<TABSExpression>(std::move(conjunct.node)));
    return;
  }
  node.SetFilter(std::make_unique<TABSExpression>(std::move(conjunct.node)));
}

int TABSFromClause::FindColumn(const std::string& qualifier, const std::string& name) const {
  int field = 0;
  const int table = TableOf(qualifier, name, 0, static_cast<int>(tables_.size()), &field);
  // The result is the column's index in the combined row of all the block's tables.
  return table < 0 ? -1 : column_base_[static_cast<std::size_t>(table)] + field;
}

// An empty qualifier lists every column of every table, in table order.
std::vector<int> TABSFromClause::ColumnsOf(const std::string& qualifier) const {
  std::vector<int> columns;
  for (std::size_t t = 0; t < tables_.size(); ++t) {
    if (!NamesTable(qualifier, *tables_[t])) continue;
    for (std::size_t i = 0; i < tables_[t]->FieldLinks().size(); ++i)
      columns.push_back(column_base_[t] + static_cast<int>(i));
  }
  return columns;
}

}  // namespace estampo
