// TABSTableReference: one node of a FROM clause — a table, a subquery, or a join of two nodes
// (joins written in sequence make a left-deep tree). A node owns its children, its ON
// condition and its subquery.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expression.h"

namespace estampo {

class TABSSQLUnion;

enum TABSTableType : std::uint8_t { attTable, attJoinedTable, attSubQuery };
enum TABSJoinType : std::uint8_t { ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter };

struct TABSTableReference {
  TABSTableReference();
  ~TABSTableReference();
  TABSTableReference(TABSTableReference&&) noexcept;
  TABSTableReference& operator=(TABSTableReference&&) noexcept;

  // Turns this node into a join whose left side is its former self.
  void MakeJoin(std::unique_ptr<TABSTableReference> rightNode, TABSJoinType joinType,
                bool isNatural, std::vector<std::string> fields,
                std::unique_ptr<TABSExpression> onCondition);
  // A compact text of the tree, e.g. "JOIN[inner](t1 a,t2,ON ...)".
  std::string Describe() const;

  TABSTableType TableType = attTable;
  std::string DatabaseName;
  std::string TableName;
  std::string Pseudonym;
  std::string Password;
  bool InMemory = false;
  bool NaturalJoin = false;
  TABSJoinType JoinType = ajtCross;
  std::unique_ptr<TABSTableReference> LeftTable;
  std::unique_ptr<TABSTableReference> RightTable;
  std::vector<std::string> UsingFields;
  std::unique_ptr<TABSExpression> SearchCondition;
  std::unique_ptr<TABSSQLUnion> SubQuery;
};

}  // namespace estampo
