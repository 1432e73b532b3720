/*
 * Builds a binary tree of query expression nodes by recursive descent. ParseExpression handles
 * UNION and EXCEPT/MINUS left-associatively over terms. ParseTerm handles INTERSECT over
 * primaries, and ParsePrimary reads a parenthesised expression or one SELECT block. Operator nodes
 * grow in place through AddNode, so a node pointer stays the same while its former content becomes
 * its left child. Parse then settles where ORDER BY belongs, lifts INTO from a lone block, and
 * rejects INTO inside a compound.
 */
#include "engine/sql/sql_union.h"

#include "engine/base/abs_exception.h"

namespace estampo {

void TABSQueryExprNode::AddNode(TABSQueryExprType newType,
                                std::unique_ptr<TABSQueryExprNode> rightNode, bool corresponding,
                                std::vector<std::string> columnList, bool all) {
  // The current content is moved into a new heap node before *this is reset, so Left takes the
  // whole former subtree. For example, in "A UNION B EXCEPT C" the node becomes UNION(A,B) and
  // then EXCEPT(UNION(A,B),C).
  auto formerSelf = std::make_unique<TABSQueryExprNode>(std::move(*this));
  *this = TABSQueryExprNode();
  NodeType = newType;
  Left = std::move(formerSelf);
  Right = std::move(rightNode);
  Corresponding = corresponding;
  CorrespondingFields = std::move(columnList);
  All = all;
}

TABSSQLSelect* TABSQueryExprNode::RightMostSelect() {
  TABSQueryExprNode* node = this;
  while (node->NodeType != qetSelect) node = node->Right.get();
  return node->SelectCommand.get();
}

std::string TABSQueryExprNode::Describe() const {
  if (NodeType == qetSelect) return "SELECT";
  // Indexed by NodeType, so the order must match TABSQueryExprType. A result looks like
  // "UNION[all](SELECT,SELECT)".
  static const char* const kNames[] = {"SELECT", "UNION", "EXCEPT", "INTERSECT"};
  std::string out = kNames[NodeType];
  if (All) out += "[all]";
  if (Corresponding) {
    out += "[corresponding";
    for (const auto& f : CorrespondingFields) out += " " + f;
    out += "]";
  }
  return out + "(" + Left->Describe() + "," + Right->Describe() + ")";
}

void TABSSQLUnion::Parse() {
  Root = ParseExpression();
  if (cursor_.IsKeyword(rwORDER)) {
    ParseOrderBy();
  } else if (Root->NodeType != qetSelect) {
    // An ORDER BY written after the last block orders the whole expression.
    TABSSQLSelect* last = Root->RightMostSelect();
    // The vector is cleared after the move so the last block is left with no ORDER BY of its own.
    OrderBySpecs = std::move(last->OrderBySpecs);
    last->OrderBySpecs.clear();
  }
  // A lone block's INTO settings are copied up so the union carries them.
  if (Root->NodeType == qetSelect) {
    TABSSQLSelect& block = *Root->SelectCommand;
    HasInto = block.HasInto;
    IntoMemory = block.IntoMemory;
    IntoImmediate = block.IntoImmediate;
    IntoDatabase = block.IntoDatabase;
    IntoTable = block.IntoTable;
    return;
  }
  // INTO has no meaning inside a compound expression.
  std::vector<TABSQueryExprNode*> pending{Root.get()};
  while (!pending.empty()) {
    TABSQueryExprNode* node = pending.back();
    pending.pop_back();
    if (node->NodeType != qetSelect) {
      pending.push_back(node->Left.get());
      pending.push_back(node->Right.get());
    } else if (node->SelectCommand->HasInto) {
      throw EABSException(20272,
                          "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table "
                          "FROM (select ... union select ...) instead");
    }
  }
}

std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParseExpression() {
  std::unique_ptr<TABSQueryExprNode> node = ParseTerm();
  for (;;) {
    TABSQueryExprType type;
    if (cursor_.IsKeyword(rwUNION))
      type = qetUnion;
    else if (cursor_.IsKeyword(rwEXCEPT) || cursor_.IsKeyword(rwMINUS))
      type = qetExcept;
    else
      return node;
    cursor_.Take();
    bool all, corresponding;
    std::vector<std::string> columns;
    ParseSetQualifiers(all, corresponding, columns);
    // Each new operator takes the tree so far as its left side, so UNION and EXCEPT group to the
    // left.
    node->AddNode(type, ParseTerm(), corresponding, std::move(columns), all);
  }
}

std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParseTerm() {
  std::unique_ptr<TABSQueryExprNode> node = ParsePrimary();
  // INTERSECT is consumed at this lower level, so in "A UNION B INTERSECT C" B and C join first.
  while (cursor_.TakeKeyword(rwINTERSECT)) {
    bool all, corresponding;
    std::vector<std::string> columns;
    ParseSetQualifiers(all, corresponding, columns);
    node->AddNode(qetIntersect, ParsePrimary(), corresponding, std::move(columns), all);
  }
  return node;
}

std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParsePrimary() {
  if (cursor_.IsType(tktLeftParenthesis)) {
    cursor_.Take();
    std::unique_ptr<TABSQueryExprNode> inner = ParseExpression();
    if (cursor_.IsType(tktRightParenthesis)) cursor_.Take();  // the closing one is optional
    return inner;
  }
  if (!cursor_.IsKeyword(rwSELECT)) cursor_.RaiseTokenExpected(30194, "SELECT");
  auto node = std::make_unique<TABSQueryExprNode>();
  // The block is created by TABSSQLCommand::Create on the same lexer and query context.
  node->SelectCommand = TABSSQLCommand::Create<TABSSQLSelect>(*LLex, LQuery);
  return node;
}

void TABSSQLUnion::ParseSetQualifiers(bool& all, bool& corresponding,
                                      std::vector<std::string>& columns) {
  // ALL must precede CORRESPONDING. A BY list is read only after CORRESPONDING, and without BY the
  // column list stays empty.
  all = cursor_.TakeKeyword(rwALL);
  corresponding = cursor_.TakeKeyword(rwCORRESPONDING);
  if (!corresponding || !cursor_.TakeKeyword(rwBY)) return;
  if (!cursor_.IsType(tktLeftParenthesis)) cursor_.RaiseTokenExpected(30193, "(");
  cursor_.Take();
  do {
    if (!IsTableNameToken(cursor_.Peek()))
      cursor_.RaiseFound(30179, "Field name expected, but '%s' found at line %d, column %d");
    columns.push_back(NameOf(*cursor_.Take()));
  } while (cursor_.IsType(tktComma) && cursor_.Take());
  if (!cursor_.IsType(tktRightParenthesis)) cursor_.RaiseTokenExpected(30193, ")");
  cursor_.Take();
}

std::unique_ptr<TABSSQLUnion> ParseQueryExpression(TABSLexer& lexer,
                                                   const TABSQueryContext* query) {
  return TABSSQLCommand::Create<TABSSQLUnion>(lexer, query);
}

}  // namespace estampo
