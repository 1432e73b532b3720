// The grammar of conditions and values. Each alternative is tried from a remembered token
// position and the position is restored when it does not parse, so the first alternative that
// parses wins; a null result means "does not parse here". Definite errors (a malformed literal,
// a function without its argument) raise at once.
// A parenthesised value or condition is parsed once per starting token: later attempts from the
// same "(" reuse a copy of the first result, so nested parentheses cost linear time. Nesting
// (parentheses, unary signs, subqueries) deeper than kMaxNestingDepth raises 30600.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "engine/sql/expr_node.h"
#include "engine/sql/parse_cursor.h"

namespace estampo {

struct TABSQueryContext;

class TExpressionParser {
 public:
  TExpressionParser(TParseCursor& cursor, const TABSQueryContext* query)
      : cursor_(cursor), query_(query) {}

  static constexpr int kMaxNestingDepth = 256;

  std::unique_ptr<TABSExprNode> Condition();
  std::unique_ptr<TABSExprNode> Value();

 private:
  using NodePtr = std::unique_ptr<TABSExprNode>;
  enum class TGroupKind { Value, Condition };
  // What parsing a group from one "(" gave: the node (null: does not parse) and where it ended.
  struct TGroupResult {
    NodePtr Node;
    int End = 0;
  };

  // "( value )" or "( condition )" at the cursor, from the memo when it was parsed before.
  NodePtr Group(TGroupKind kind);

  NodePtr AndLevel();
  NodePtr NotLevel();
  NodePtr TruthLevel();
  NodePtr PrimaryCondition();
  NodePtr PredicateAfter(NodePtr left);
  NodePtr Comparison(TABSDataOperator op, NodePtr left, NodePtr right);
  NodePtr Like(NodePtr value, bool negated);
  NodePtr In(NodePtr value, bool negated);
  NodePtr Exists();

  NodePtr Arithmetic();
  NodePtr Term(bool& nonNumeric);
  NodePtr Factor(bool& nonNumeric);
  NodePtr StringExpression();
  NodePtr Primary();
  NodePtr ColumnReference();
  NodePtr Literal();
  NodePtr DateTimeLiteral();
  NodePtr Aggregate();
  NodePtr Function();
  NodePtr CaseExpression();
  NodePtr Coalesce();
  NodePtr Cast();
  NodePtr Subquery(TABSDataOperator op);

  // Reads "(", one value per argument separated by commas, ")" for `function`.
  void Arguments(TABSExprNode& node, const char* function, int minCount, int maxCount);
  NodePtr RequiredValue(const char* function);
  void Expect(TTokenType type, const char* text, int code);

  TParseCursor& cursor_;
  const TABSQueryContext* query_;
  std::map<std::pair<TGroupKind, int>, TGroupResult> groups_;
};

}  // namespace estampo
