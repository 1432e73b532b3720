/*
 * Implements deep copying, debug text and select-list alias replacement for the expression-tree
 * node classes. Each subclass's Clone builds a fresh node of its own type, calls CopyBaseTo to
 * copy the shared flags and recursively clone the children, then copies its own parse-time fields.
 * Describe prints the operator name and flags, then DescribeChildren, which recurses through each
 * child's virtual Describe. ReplacePseudonyms and HasSubquery walk the same Children vectors.
 */
#include "engine/sql/expr_node.h"

#include <algorithm>

#include "engine/sql/select_list_item.h"
#include "engine/sql/sql_params.h"

namespace estampo {

const char* DataOperatorName(TABSDataOperator op) {
  static const char* const kNames[] = {
      "UNDEFINED",    "EQ",     "NE",       "GT",      "LT",        "GE",          "LE",
      "NOT",          "AND",    "OR",       "IN",      "NOTIN",     "EXISTS",      "BETWEEN",
      "NOTBETWEEN",   "LIKE",   "NOTLIKE",  "ISNULL",  "ISNOTNULL", "TRUE",        "FALSE",
      "ADD",          "SUB",    "MUL",      "DIV",     "CONCAT",    "UPPER",       "LOWER",
      "TRIM",         "LTRIM",  "RTRIM",    "LENGTH",  "POS",       "SUBSTRING",   "SUM",
      "AVG",          "MIN",    "MAX",      "COUNT",   "COUNTALL",  "SYSDATE",     "CURRENT_DATE",
      "CURRENT_TIME", "TODATE", "TOSTRING", "EXTRACT", "CAST",      "LASTAUTOINC", "MIMETOBIN",
      "ROWNUM",       "ABS",    "ACOS",     "ASIN",    "ATAN",      "CEIL",        "COS",
      "EXP",          "FLOOR",  "LOG",      "POWER",   "RAND",      "ROUND",       "SIGN",
      "SIN",          "SQR",    "SQRT"};
  // kNames is indexed by the enumerator's value, so it must list one name per enumerator in enum
  // order; doADD is 21 and kNames[21] is "ADD". Values past doSQRT give "UNDEFINED" instead of
  // reading past the table.
  return op <= doSQRT ? kNames[op] : "UNDEFINED";
}

// Value is not copied here, so a copied node starts with an empty value object unless its subclass
// copies it. Children are appended, so `copy` is expected to start with none.
void TABSExprNode::CopyBaseTo(TABSExprNode& copy) const {
  copy.InMemory = InMemory;
  copy.Operator = Operator;
  copy.FCaseInsensitive = FCaseInsensitive;
  copy.FPartialKey = FPartialKey;
  // Each child is cloned through its virtual Clone, so it keeps its subclass and the copy owns an
  // independent subtree.
  for (const auto& child : Children) copy.Children.push_back(child->Clone());
}

std::unique_ptr<TABSExprNode> TABSExprNode::Clone() const {
  // A subclass that does not override Clone would be copied as a plain base node and lose its own
  // type and fields.
  auto copy = std::make_unique<TABSExprNode>(Operator);
  CopyBaseTo(*copy);
  return copy;
}

// An empty child list gives "()"; two children give "(A,B)", with each part built by that child's
// Describe.
std::string TABSExprNode::DescribeChildren() const {
  std::string out = "(";
  for (std::size_t i = 0; i < Children.size(); ++i) {
    if (i > 0) out += ',';
    out += Children[i]->Describe();
  }
  out += ')';
  return out;
}

std::string TABSExprNode::Describe() const {
  std::string out = DataOperatorName(Operator);
  if (FCaseInsensitive) out += "[ci]";
  if (FPartialKey) out += "[prefix]";
  return out + DescribeChildren();
}

namespace {

// Replaces `node` (a field naming an alias of the list) by a copy of what the alias stands for.
void ReplaceInPlace(std::unique_ptr<TABSExprNode>& node,
                    const std::vector<TABSSelectListItem>& selectList) {
  // `node` is a reference to the owning pointer so a match can be swapped for a clone. Anything
  // but an unqualified field is not a candidate itself, so the search continues into its children.
  auto* field = dynamic_cast<TABSExprNodeField*>(node.get());
  if (field == nullptr || !field->TableName.empty()) {
    node->ReplacePseudonyms(selectList);
    return;
  }
  // The first item whose alias matches, ignoring case, decides the outcome, and items without an
  // alias are skipped. If nothing matches, the field is left as it is.
  for (const TABSSelectListItem& item : selectList) {
    if (item.Pseudonym.empty() || !SameTextIgnoringCase(item.Pseudonym, field->FieldName)) continue;
    if (item.IsExpression && item.ValueExpr && item.ValueExpr->Root()) {
      // Assigning destroys the old field, which `field` points to, so the function must return
      // right after. The inserted clone is not searched again for aliases.
      node = item.ValueExpr->Root()->Clone();
    } else if (!item.AllFields) {
      field->TableName = item.TableName;
      field->FieldName = item.FieldName;
    }
    return;
  }
}

}  // namespace

void TABSExprNode::ReplacePseudonyms(const std::vector<TABSSelectListItem>& selectList) {
  // Only children are visited, so the node this is called on is never replaced itself.
  for (auto& child : Children) ReplaceInPlace(child, selectList);
}

std::unique_ptr<TABSExprNode> TABSExprNodeConst::Clone() const {
  auto copy = std::make_unique<TABSExprNodeConst>();
  CopyBaseTo(*copy);
  // Constants keep their parsed value in the copy, unlike nodes whose Value is only an evaluation
  // result.
  copy->Value = Value;
  copy->ParamName = ParamName;
  return copy;
}

// With ParamName "p" the text takes the form "CONST(:p=bftSignedInt32:5)". A literal omits the
// ":p=" part, and a null value prints "NULL".
std::string TABSExprNodeConst::Describe() const {
  std::string out = "CONST(";
  if (!ParamName.empty()) {
    out += ':';
    out += ParamName;
    out += '=';
  }
  out += BaseFieldTypeName(Value.DataType());
  out += ':';
  out += Value.GetIsNull() ? std::string("NULL") : Value.GetAsString();
  out += ')';
  return out;
}

std::unique_ptr<TABSExprNode> TABSExprNodeField::Clone() const {
  auto copy = std::make_unique<TABSExprNodeField>();
  CopyBaseTo(*copy);
  copy->TableName = TableName;
  copy->FieldName = FieldName;
  // Only an outer-bound field carries its binding into the copy, with Value reset to an empty
  // value of the column's type. Any other copy is unbound until AssignCursorBuffer runs again.
  if (FOuter) {
    copy->FOuter = true;
    copy->FBuffer = FBuffer;
    copy->FColumn = FColumn;
    copy->Value.Clear(FColumn.Type);
  }
  return copy;
}

std::string TABSExprNodeField::Describe() const {
  return "FIELD(" + (TableName.empty() ? "" : TableName + ".") + FieldName + ")";
}

std::unique_ptr<TABSExprNode> TABSExprNodeComparison::Clone() const {
  auto copy = std::make_unique<TABSExprNodeComparison>(Operator);
  CopyBaseTo(*copy);
  copy->Quantifier = Quantifier;
  copy->F3ValueLogic = F3ValueLogic;
  return copy;
}

std::string TABSExprNodeComparison::Describe() const {
  std::string out = DataOperatorName(Operator);
  if (Quantifier == qALL) out += "[all]";
  if (Quantifier == qANY) out += "[any]";
  // "[2vl]" marks a comparison that uses two-valued logic. A quantified comparison reads, for
  // example, "GT[all](...)".
  if (!F3ValueLogic) out += "[2vl]";
  if (FCaseInsensitive) out += "[ci]";
  if (FPartialKey) out += "[prefix]";
  return out + DescribeChildren();
}

std::unique_ptr<TABSExprNode> TABSExprNodeBoolean::Clone() const {
  auto copy = std::make_unique<TABSExprNodeBoolean>(Operator);
  CopyBaseTo(*copy);
  copy->EscapeStr = EscapeStr;
  return copy;
}

std::string TABSExprNodeBoolean::Describe() const {
  std::string out = DataOperatorName(Operator);
  if (!EscapeStr.empty()) out += "[escape " + EscapeStr + "]";
  // Nodes without children, such as TRUE or FALSE, print only their name.
  return out + (Children.empty() ? "" : DescribeChildren());
}

// This class has no fields of its own, but Clone is still overridden so the copy keeps its type.
std::unique_ptr<TABSExprNode> TABSExprNodeArithmetic::Clone() const {
  auto copy = std::make_unique<TABSExprNodeArithmetic>(Operator);
  CopyBaseTo(*copy);
  return copy;
}

std::unique_ptr<TABSExprNode> TABSExprNodeStringFunction::Clone() const {
  auto copy = std::make_unique<TABSExprNodeStringFunction>(Operator);
  CopyBaseTo(*copy);
  return copy;
}

std::unique_ptr<TABSExprNode> TABSExprNodeAggregated::Clone() const {
  auto copy = std::make_unique<TABSExprNodeAggregated>(Operator);
  CopyBaseTo(*copy);
  // The accumulators are not copied, so a copy starts with its defaults.
  copy->Distinct = Distinct;
  return copy;
}

std::string TABSExprNodeAggregated::Describe() const {
  return std::string(DataOperatorName(Operator)) + (Distinct ? "[distinct]" : "") +
         DescribeChildren();
}

std::unique_ptr<TABSExprNode> TABSExprNodeDateFunction::Clone() const {
  auto copy = std::make_unique<TABSExprNodeDateFunction>(Operator);
  CopyBaseTo(*copy);
  copy->ExtractField = ExtractField;
  return copy;
}

std::unique_ptr<TABSExprNode> TABSExprNodeCast::Clone() const {
  auto copy = std::make_unique<TABSExprNodeCast>();
  CopyBaseTo(*copy);
  copy->TargetType = TargetType;
  copy->TargetSize = TargetSize;
  return copy;
}

std::string TABSExprNodeCast::Describe() const {
  // TargetType is printed as its number, not as a name.
  return "CAST[" + std::to_string(TargetType) + "," + std::to_string(TargetSize) + "]" +
         DescribeChildren();
}

std::unique_ptr<TABSExprNode> TABSExprNodeCase::Clone() const {
  auto copy = std::make_unique<TABSExprNodeCase>();
  CopyBaseTo(*copy);
  copy->IsCoalesce = IsCoalesce;
  copy->IsSimple = IsSimple;
  copy->HasElse = HasElse;
  return copy;
}

std::string TABSExprNodeCase::Describe() const {
  // IsCoalesce takes precedence over IsSimple.
  std::string head = IsCoalesce ? "COALESCE" : IsSimple ? "CASE[simple]" : "CASE";
  if (HasElse) head += "[else]";
  return head + DescribeChildren();
}

std::unique_ptr<TABSExprNode> TABSExprNodeSystem::Clone() const {
  auto copy = std::make_unique<TABSExprNodeSystem>(Operator);
  CopyBaseTo(*copy);
  // RowNumber and LastAutoincValue are not copied, so the running statement must set them again on
  // a copy.
  copy->TableName = TableName;
  copy->FieldName = FieldName;
  copy->TableInMemory = TableInMemory;
  return copy;
}

std::string TABSExprNodeSystem::Describe() const {
  if (Operator == doROWNUM) return "ROWNUM";
  // For ROWNUM the children and names are not printed.
  return "LASTAUTOINC(" + TableName + (TableInMemory ? " MEMORY" : "") + "," + FieldName + ")";
}

std::unique_ptr<TABSExprNode> TABSExprNodeBlob::Clone() const {
  auto copy = std::make_unique<TABSExprNodeBlob>();
  CopyBaseTo(*copy);
  return copy;
}

std::unique_ptr<TABSExprNode> TABSExprNodeSubquery::Clone() const {
  auto copy = std::make_unique<TABSExprNodeSubquery>(Operator);
  CopyBaseTo(*copy);
  // The copy shares the query object but not Runner or the outer row pointers, so Result needs a
  // new Runner before it can be used.
  copy->SubQuery = SubQuery;
  return copy;
}

std::string TABSExprNodeSubquery::Describe() const {
  return std::string("SUBQUERY[") + DataOperatorName(Operator) + "]" +
         (Children.empty() ? "" : DescribeChildren());
}

// The search is depth-first and stops at the first subquery node. It looks only at Children and
// never inside a subquery's own query.
bool HasSubquery(const TABSExprNode* node) {
  if (node == nullptr) return false;
  if (dynamic_cast<const TABSExprNodeSubquery*>(node)) return true;
  return std::any_of(node->Children.begin(), node->Children.end(),
                     [](const auto& child) { return HasSubquery(child.get()); });
}

}  // namespace estampo
