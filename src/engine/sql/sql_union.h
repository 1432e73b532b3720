// TABSSQLUnion: a query expression — SELECT blocks combined by UNION, EXCEPT (MINUS) and
// INTERSECT (which binds tighter), each optionally ALL and CORRESPONDING [BY (columns)], with
// an optional ORDER BY for the whole. It is the command of every SELECT statement.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_select.h"

namespace estampo {

enum TABSQueryExprType : std::uint8_t { qetSelect, qetUnion, qetExcept, qetIntersect };

struct TABSQueryExprNode {
  // Turns this node into an operator node whose left side is its former self.
  void AddNode(TABSQueryExprType newType, std::unique_ptr<TABSQueryExprNode> rightNode,
               bool corresponding, std::vector<std::string> columnList, bool all);
  // The right-most SELECT block below this node.
  TABSSQLSelect* RightMostSelect();
  std::string Describe() const;

  TABSQueryExprType NodeType = qetSelect;
  std::unique_ptr<TABSQueryExprNode> Left;
  std::unique_ptr<TABSQueryExprNode> Right;
  bool All = false;
  bool Corresponding = false;
  std::vector<std::string> CorrespondingFields;
  std::unique_ptr<TABSSQLSelect> SelectCommand;
};

class TABSSQLUnion : public TABSSQLCursorCommand {
 public:
  std::unique_ptr<TABSQueryExprNode> Root;
  bool HasInto = false;

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCursorCommand::TABSSQLCursorCommand;
  void Parse() override;

 private:
  std::unique_ptr<TABSQueryExprNode> ParseExpression();
  std::unique_ptr<TABSQueryExprNode> ParseTerm();
  std::unique_ptr<TABSQueryExprNode> ParsePrimary();
  // [ALL] [CORRESPONDING [BY ( columns )]] after a set operator.
  void ParseSetQualifiers(bool& all, bool& corresponding, std::vector<std::string>& columns);
};

// Parses a query expression at the cursor of the lexer's current command (a subquery).
std::unique_ptr<TABSSQLUnion> ParseQueryExpression(TABSLexer& lexer, const TABSQueryContext* query);

}  // namespace estampo
