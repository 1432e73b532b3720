/*
 * Builds and prints FROM-clause trees. MakeJoin grows a tree in place by pushing the current node
 * down as the left child of a new join node. Describe renders a node and its children recursively
 * as compact text.
 */
#include "engine/sql/table_reference.h"

#include "engine/sql/sql_union.h"

namespace estampo {

TABSTableReference::TABSTableReference() = default;
TABSTableReference::~TABSTableReference() = default;
TABSTableReference::TABSTableReference(TABSTableReference&&) noexcept = default;
TABSTableReference& TABSTableReference::operator=(TABSTableReference&&) noexcept = default;

void TABSTableReference::MakeJoin(std::unique_ptr<TABSTableReference> rightNode,
                                  TABSJoinType joinType, bool isNatural,
                                  std::vector<std::string> fields,
                                  std::unique_ptr<TABSExpression> onCondition) {
  // The current contents move into a fresh heap node, and this object is reset to a default node,
  // so no table name, alias, password or subquery of the former self lingers in the join node.
  // Joining t1 with t2 and then with t3 gives JOIN(JOIN(t1,t2),t3).
  auto formerSelf = std::make_unique<TABSTableReference>(std::move(*this));
  *this = TABSTableReference();
  TableType = attJoinedTable;
  LeftTable = std::move(formerSelf);
  RightTable = std::move(rightNode);
  JoinType = joinType;
  NaturalJoin = isNatural;
  UsingFields = std::move(fields);
  SearchCondition = std::move(onCondition);
}

std::string TABSTableReference::Describe() const {
  auto withAlias = [this](std::string text) {
    return Pseudonym.empty() ? text : text + " " + Pseudonym;
  };
  switch (TableType) {
    case attTable: {
      // A table prints as [MEMORY ][database.]name[ alias][ PASSWORD p].
      std::string name = InMemory ? "MEMORY " : "";
      if (!DatabaseName.empty()) name.append(DatabaseName).append(".");
      name += TableName;
      std::string out = withAlias(name);
      if (!Password.empty()) out.append(" PASSWORD ").append(Password);
      return out;
    }
    case attSubQuery: {
      std::string inner = "(";
      if (SubQuery) inner += SubQuery->Root->Describe();
      inner += ')';
      return withAlias(inner);
    }
    case attJoinedTable: {
      // Indexed by TABSJoinType, whose values run in this same order from ajtCross to
      // ajtFullOuter.
      static const char* const kTypes[] = {"cross", "inner", "left", "right", "full"};
      std::string out = std::string("JOIN[") + (NaturalJoin ? "natural " : "") + kTypes[JoinType] +
                        "](" + LeftTable->Describe() + "," + RightTable->Describe();
      if (SearchCondition) out += ",ON " + SearchCondition->Describe();
      if (!UsingFields.empty()) {
        out += ",USING";
        for (const auto& f : UsingFields) out += " " + f;
      }
      return out + ")";
    }
  }
  return {};
}

}  // namespace estampo
