// TABSExpression: an expression tree with its parse context. Conditions (WHERE, ON, HAVING)
// and values (select items, SET and INSERT values, defaults) are parsed from the token stream
// of the lexer, starting at the cursor of its current command and leaving the cursor on the
// first token after the expression.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expr_node.h"
#include "engine/sql/lexer.h"

namespace estampo {

struct TABSQueryContext;

class TABSExpression {
 public:
  TABSExpression() = default;
  explicit TABSExpression(std::unique_ptr<TABSExprNode> root) : FRootExprNode(std::move(root)) {}

  // A condition. At the end of the command: "Unexpected end of SQL command" (30118); when
  // nothing parses: "Boolean expression expected, but '%s' found" (30066). A top-level AND
  // chain becomes one AND node holding every conjunct.
  void ParseForBooleanExpression(const TABSQueryContext* dataset, TABSLexer& lexer);
  // A value; nothing parsed leaves the expression empty (callers report it).
  void ParseForValueExpression(const TABSQueryContext* dataset, TABSLexer& lexer);
  // Tokenizes `defaultValue` without parameters; true only when the whole text is exactly one
  // value expression of one command.
  bool ParseForDefaultValueExpression(const std::string& defaultValue);

  // Points the column references at a record buffer (read in place at each evaluation).
  void AssignCursorBuffer(const TABSRecordLayout& layout, const unsigned char* buffer);
  // Evaluates the tree; with `trueFalseNullLogic` false a NULL result becomes false. The value
  // belongs to the expression and changes at the next evaluation.
  const TABSVariant& GetValue(bool trueFalseNullLogic);
  // GetValue(false) as a boolean.
  bool GetResult();
  TABSAdvancedFieldType GetDataType() const;
  bool IsAggregated() const { return FRootExprNode && FRootExprNode->IsAggregated(); }
  void Init() {
    if (FRootExprNode) FRootExprNode->Init();
  }
  void Accumulate() {
    if (FRootExprNode) FRootExprNode->Accumulate();
  }

  bool IsEmpty() const { return FRootExprNode == nullptr; }
  // The expression is a plain column reference.
  bool IsField() const;
  void GetFieldInfo(std::string& tableName, std::string& fieldName) const;
  TABSExprNode* Root() const { return FRootExprNode.get(); }
  std::unique_ptr<TABSExprNode> ReleaseRoot() { return std::move(FRootExprNode); }
  std::unique_ptr<TABSExpression> Clone() const;
  std::string Describe() const { return FRootExprNode ? FRootExprNode->Describe() : ""; }
  // Replaces references to select-list aliases by what they stand for.
  void ReplacePseudonyms(const std::vector<TABSSelectListItem>& selectList);

  bool FCaseInsensitive = false;
  bool FPartialKey = false;
  bool F3ValueLogic = true;
  bool FInMemory = false;

 private:
  std::unique_ptr<TABSExprNode> FRootExprNode;
  TABSVariant FFalse;
};

}  // namespace estampo
