/*
 * Builds, transforms and evaluates a TABSExpression tree. The parse entry points wrap the lexer in
 * a TParseCursor and hand it to TExpressionParser, asking for either a condition or a value. The
 * filter and locate entry points either parse a text or build an AND of field equalities directly.
 * They then push the case-insensitive and partial-key flags down to every node. After parsing,
 * AssignCursorBuffer binds column references to a record buffer, and GetValue or GetResult
 * evaluates the root. With three-valued logic off, a NULL result is folded into the FFalse member.
 */
#include "engine/sql/expression.h"

#include "engine/base/abs_exception.h"
#include "engine/sql/expression_parser.h"
#include "engine/sql/parse_cursor.h"
#include "engine/sql/sql_params.h"

namespace estampo {

namespace {

// Lifts nested AND nodes into the root AND, so that a top-level conjunction is one node.
void MoveAndNodesToRoot(TABSExprNode& root) {
  // Only a boolean AND node is flattened; an OR or any other root keeps its children as they are.
  // Nesting comes from parentheses: a AND (b AND c) parses as AND(a, AND(b, c)) and becomes AND(a,
  // b, c).
  if (root.Operator != doAND || dynamic_cast<TABSExprNodeBoolean*>(&root) == nullptr) return;
  std::vector<std::unique_ptr<TABSExprNode>> flat;
  for (auto& child : root.Children) {
    if (child->Operator == doAND && dynamic_cast<TABSExprNodeBoolean*>(child.get())) {
      // Flattening the child first means its grandchildren are already conjuncts. For example, a
      // AND ((b AND c) AND d) ends as AND(a, b, c, d) in one pass.
      MoveAndNodesToRoot(*child);
      for (auto& grandChild : child->Children) flat.push_back(std::move(grandChild));
    } else {
      flat.push_back(std::move(child));
    }
  }
  // The old vector holds only moved-from pointers by now, so replacing it drops nothing that is
  // still in use.
  root.Children = std::move(flat);
}

}  // namespace

void TABSExpression::ParseForBooleanExpression(const TABSQueryContext* dataset, TABSLexer& lexer) {
  TParseCursor cursor(lexer);
  // An empty command reports the end error before any parser is built.
  if (cursor.AtEnd()) cursor.RaiseEnd(30118);
  TExpressionParser parser(cursor, dataset);
  // Condition returns null when no condition parses at the cursor, rather than raising.
  FRootExprNode = parser.Condition();
  if (!FRootExprNode)
    cursor.RaiseFound(30066, "Boolean expression expected, but '%s' found at line %d, column %d",
                      30118);
  // Flattening runs only on a tree that parsed successfully.
  MoveAndNodesToRoot(*FRootExprNode);
}

void TABSExpression::ParseForValueExpression(const TABSQueryContext* dataset, TABSLexer& lexer) {
  TParseCursor cursor(lexer);
  TExpressionParser parser(cursor, dataset);
  // FRootExprNode stays null when no value parses, so callers must check IsEmpty.
  FRootExprNode = parser.Value();
}

bool TABSExpression::ParseForDefaultValueExpression(const std::string& defaultValue) {
  try {
    TABSLexer lexer(defaultValue, nullptr, true);
    // Texts with no command or with several commands are refused before any parsing.
    if (lexer.NumCommands() != 1 || !lexer.GetNextCommand()) return false;
    ParseForValueExpression(nullptr, lexer);
    // A second cursor on the same lexer shows whether tokens remain after the value. Trailing text
    // such as the second token of "1 2" makes the result false.
    TParseCursor cursor(lexer);
    return !IsEmpty() && cursor.AtEnd();
  } catch (const std::exception&) {
    // Any parse error leaves the expression empty, so a refused default never keeps a half-built
    // tree.
    FRootExprNode.reset();
    return false;
  }
}

void TABSExpression::AssignCursorBuffer(const TABSRecordLayout& layout,
                                        const unsigned char* buffer) {
  if (FRootExprNode) FRootExprNode->AssignCursorBuffer(layout, buffer);
}

const TABSVariant& TABSExpression::GetValue(bool trueFalseNullLogic) {
  // Evaluating without a tree is reported as a blank command.
  if (!FRootExprNode) throw EABSException(30119, "Blank SQL command");
  const TABSVariant& value = FRootExprNode->GetDataValue();
  // The NULL is folded into FFalse, a member, so the returned reference stays valid after this
  // call returns.
  if (trueFalseNullLogic || !value.GetIsNull()) return value;
  FFalse.SetAsBoolean(false);
  return FFalse;
}

bool TABSExpression::GetResult() {
  const TABSVariant& value = GetValue(false);
  return value.GetAsBoolean();
}

TABSAdvancedFieldType TABSExpression::GetDataType() const {
  return FRootExprNode ? FRootExprNode->GetDataType() : aftUnknown;
}

namespace {

void ApplyCaseAndPartialKey(TABSExprNode& node, bool caseInsensitive, bool partialKey) {
  node.FCaseInsensitive = caseInsensitive;
  // Only two-child comparisons whose operator lies in the enum range doEQ to doLE qualify, and
  // only their right child is examined.
  if (partialKey && node.Operator >= doEQ && node.Operator <= doLE && node.Children.size() == 2) {
    // A trailing "*" of a text constant makes the comparison a prefix test.
    if (auto* k = dynamic_cast<TABSExprNodeConst*>(node.Children[1].get())) {
      // A NULL constant gives empty text, which never ends in "*", so it is left alone.
      std::string text = k->Value.GetIsNull() ? std::string() : k->Value.GetAsString();
      if (IsStringType(k->Value.DataType()) && !text.empty() && text.back() == '*') {
        // Example: name = 'Sm*' becomes name = 'Sm' with FPartialKey set on the comparison.
        k->Value.SetAsString(text.substr(0, text.size() - 1));
        node.FPartialKey = true;
      }
    }
  }
  // The recursion reaches every node, including comparisons nested under AND, OR and NOT.
  for (auto& child : node.Children) ApplyCaseAndPartialKey(*child, caseInsensitive, partialKey);
}

// Builds a field-versus-constant node. Equality with a NULL value becomes an ISNULL node on the
// field alone, and the constant is discarded. Other comparisons get two-valued logic.
std::unique_ptr<TABSExprNode> FieldComparison(const std::string& fieldName, TABSDataOperator op,
                                              const TABSVariant& value) {
  auto field = std::make_unique<TABSExprNodeField>();
  field->FieldName = fieldName;
  auto constant = std::make_unique<TABSExprNodeConst>();
  constant->Value = value;
  if (op == doEQ && value.GetIsNull()) {
    auto isNull = std::make_unique<TABSExprNodeBoolean>(doISNULL);
    isNull->AddChild(std::move(field));
    return isNull;
  }
  auto node = std::make_unique<TABSExprNodeComparison>(op);
  node->F3ValueLogic = false;
  node->AddChild(std::move(field));
  node->AddChild(std::move(constant));
  return node;
}

}  // namespace

void TABSExpression::ParseForFilter(const std::string& filter, bool caseInsensitive,
                                    bool partialKey) {
  TABSSQLParams none;
  TABSLexer lexer(filter, &none, false);
  // A blank filter text raises the same error as evaluating an empty expression.
  if (!lexer.GetNextCommand()) throw EABSException(30119, "Blank SQL command");
  ParseForBooleanExpression(nullptr, lexer);
  TParseCursor cursor(lexer);
  // Text left after the condition, such as "b" in "a = 1 b", is rejected.
  if (!cursor.AtEnd())
    cursor.RaiseFound(30064, "Unexpected token '%s' found at line %d, column %d");
  FCaseInsensitive = caseInsensitive;
  FPartialKey = partialKey;
  ApplyCaseAndPartialKey(*FRootExprNode, caseInsensitive, partialKey);
}

void TABSExpression::ParseForLocate(const std::string& fieldNames,
                                    const std::vector<TABSVariant>& keyValues, bool caseInsensitive,
                                    bool partialKey) {
  std::vector<std::string> names;
  std::string current;
  // The appended ";" flushes the last name. Example: " A ; B;;" yields A and B, with blank
  // segments skipped.
  for (char c : fieldNames + ";") {
    if (c != ';') {
      current += c;
      continue;
    }
    while (!current.empty() && current.back() == ' ') current.pop_back();
    std::size_t start = current.find_first_not_of(' ');
    if (start != std::string::npos) names.push_back(current.substr(start));
    current.clear();
  }
  auto root = std::make_unique<TABSExprNodeBoolean>(doAND);
  for (std::size_t i = 0; i < names.size(); ++i)
    root->AddChild(
        FieldComparison(names[i], doEQ, i < keyValues.size() ? keyValues[i] : TABSVariant()));
  FRootExprNode = std::move(root);
  FCaseInsensitive = caseInsensitive;
  FPartialKey = partialKey;
  ApplyCaseAndPartialKey(*FRootExprNode, caseInsensitive, partialKey);
}

void TABSExpression::ParseForIsAnyRecordMatchCondition(const std::string& fieldName,
                                                       TABSDataOperator op,
                                                       const TABSVariant& value) {
  FRootExprNode = FieldComparison(fieldName, op, value);
}

bool TABSExpression::IsField() const {
  return dynamic_cast<const TABSExprNodeField*>(FRootExprNode.get()) != nullptr;
}

void TABSExpression::GetFieldInfo(std::string& tableName, std::string& fieldName) const {
  if (auto* field = dynamic_cast<const TABSExprNodeField*>(FRootExprNode.get())) {
    tableName = field->TableName;
    fieldName = field->FieldName;
  }
}

std::unique_ptr<TABSExpression> TABSExpression::Clone() const {
  // The flags are copied one by one because the constructor takes only the root.
  auto copy = std::make_unique<TABSExpression>(FRootExprNode ? FRootExprNode->Clone() : nullptr);
  copy->FCaseInsensitive = FCaseInsensitive;
  copy->FPartialKey = FPartialKey;
  copy->F3ValueLogic = F3ValueLogic;
  copy->FInMemory = FInMemory;
  return copy;
}

void TABSExpression::ReplacePseudonyms(const std::vector<TABSSelectListItem>& selectList) {
  if (!FRootExprNode) return;
  // The root itself may be an alias: wrap it so the child replacement reaches it.
  TABSExprNode holder(doUNDEFINED);
  // The alias replacement is applied to the holder's children, so the root (or its replacement) is
  // taken back from slot 0 afterwards.
  holder.Children.push_back(std::move(FRootExprNode));
  holder.ReplacePseudonyms(selectList);
  FRootExprNode = std::move(holder.Children[0]);
}

}  // namespace estampo
