/*
 * Recursive-descent parser that turns the tokens at a TParseCursor into TABSExprNode trees.
 * Conditions descend through Condition (OR), AndLevel, NotLevel and TruthLevel (IS
 * TRUE/FALSE/UNKNOWN) to PrimaryCondition, which parses a value and then looks for a predicate
 * after it. Values descend through Value, Arithmetic or StringExpression, Term and Factor to
 * Function or Primary. Many steps save Position(), try one reading and Restore on failure, so the
 * parser backtracks. The groups_ map caches each parenthesised group by kind and start position,
 * so reparsing it after backtracking clones the cached tree. TNestingGuard bounds the recursion
 * per thread, and errors are raised through the cursor with the line and column.
 */
#include "engine/sql/expression_parser.h"

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "engine/base/abs_exception.h"
#include "engine/sql/date_time.h"
#include "engine/sql/sql_type_names.h"
#include "engine/sql/sql_union.h"
#include "platform/regional_settings.h"
#include "platform/text_conversion.h"

namespace estampo {

namespace {

using NodePtr = std::unique_ptr<TABSExprNode>;

template <typename T, typename... A>
std::unique_ptr<T> Make(A&&... args) {
  return std::make_unique<T>(std::forward<A>(args)...);
}

// Wraps one node in a boolean node. It is used for NOT, ISNULL and ISNOTNULL.
NodePtr Unary(NodePtr node, TABSDataOperator op) {
  auto result = Make<TABSExprNodeBoolean>(op);
  result->AddChild(std::move(node));
  return result;
}

TABSDataOperator ComparisonOperator(const TToken* token) {
  // A null token (end of command) or any non-operator token gives doUNDEFINED, which callers read
  // as "no comparison here".
  if (token == nullptr || token->TokenType != tktString) return doUNDEFINED;
  const std::string& t = token->Text;
  if (t == "=") return doEQ;
  if (t == "<>") return doNE;
  if (t == ">") return doGT;
  if (t == "<") return doLT;
  if (t == ">=") return doGE;
  if (t == "<=") return doLE;
  return doUNDEFINED;
}

const TABSExprNodeConst* AsConst(const TABSExprNode* node) {
  return dynamic_cast<const TABSExprNodeConst*>(node);
}

bool IsField(const TABSExprNode* node) {
  return dynamic_cast<const TABSExprNodeField*>(node) != nullptr;
}

bool IsTextOrDateType(TABSBaseFieldType t) {
  // Besides plain strings and dates, CLOB types also count as text for the NULL-comparison rules
  // in Comparison.
  return IsStringType(t) || t == bftClob || t == bftWideClob || IsDateTimeType(t);
}

// A constant that cannot take part in arithmetic: texts, blobs, dates (a NULL of unknown type
// counts as numeric).
bool IsNonNumericConst(const TABSExprNode* node) {
  // Fields and function calls never count, so only a literal can switch a sum to the string
  // alternative. For example, the constant in 'a' + x sets the flag.
  const TABSExprNodeConst* k = AsConst(node);
  if (k == nullptr) return false;
  TABSBaseFieldType t = k->Value.DataType();
  return !(IsNumericType(t) || t == bftUnknown);
}

// The aggregates, CASE, COALESCE and CAST are not listed because Primary handles them. Every
// keyword listed here has a branch in Function.
bool IsFunctionKeyword(TReservedWord w) {
  switch (w) {
    case rwUPPER:
    case rwLOWER:
    case rwTRIM:
    case rwLTRIM:
    case rwRTRIM:
    case rwSUBSTRING:
    case rwLENGTH:
    case rwPOS:
    case rwPOSITION:
    case rwTOSTRING:
    case rwTODATE:
    case rwEXTRACT:
    case rwSYSDATE:
    case rwNOW:
    case rwCURRENT_TIMESTAMP:
    case rwCURRENT_DATE:
    case rwCURRENT_TIME:
    case rwABS:
    case rwACOS:
    case rwASIN:
    case rwATAN:
    case rwCEIL:
    case rwCOS:
    case rwEXP:
    case rwFLOOR:
    case rwLOG:
    case rwPOWER:
    case rwRAND:
    case rwROUND:
    case rwSIGN:
    case rwSIN:
    case rwSQR:
    case rwSQRT:
    case rwLASTAUTOINC:
    case rwROWNUM:
    case rwMIMETOBIN:
      return true;
    default:
      return false;
  }
}

// Counts the nesting of value and condition parsing on this thread (subqueries run their own
// parsers), so that a deeply nested text fails with a clear error instead of exhausting the stack.
class TNestingGuard {
 public:
  // The count is raised before the check. On overflow it is lowered again by hand, because a
  // constructor that throws never runs its destructor.
  explicit TNestingGuard(const TParseCursor& cursor) {
    if (++depth_ > TExpressionParser::kMaxNestingDepth) {
      --depth_;
      throw EABSException(30600,
                          "Expression nesting is deeper than %d levels at line %d, column %d",
                          {std::int64_t(TExpressionParser::kMaxNestingDepth),
                           std::int64_t(cursor.Line()), std::int64_t(cursor.Column())});
    }
  }
  ~TNestingGuard() { --depth_; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

 private:
  // Each thread has its own count. Nested parsers on the same thread, such as those for
  // subqueries, add to one shared count.
  static thread_local int depth_;
};

thread_local int TNestingGuard::depth_ = 0;

}  // namespace

void TExpressionParser::Expect(TTokenType type, const char* text, int code) {
  // Raises when the token type differs; otherwise consumes the token.
  if (!cursor_.IsType(type)) cursor_.RaiseTokenExpected(code, text);
  cursor_.Take();
}

// ---- conditions -------------------------------------------------------------------------

NodePtr TExpressionParser::Condition() {
  // The guard lives for the whole call, so each nested Condition or Value adds one level until it
  // returns.
  TNestingGuard guard(cursor_);
  NodePtr left = AndLevel();
  if (!left) return nullptr;
  // An OR with no condition after it is given back: the cursor returns to the OR and the left part
  // is returned. Chains are left-associative: a OR b OR c gives OR(OR(a, b), c).
  while (cursor_.IsKeyword(rwOR)) {
    int mark = cursor_.Position();
    cursor_.Take();
    NodePtr right = AndLevel();
    if (!right) {
      cursor_.Restore(mark);
      break;
    }
    auto node = Make<TABSExprNodeBoolean>(doOR);
    node->AddChild(std::move(left));
    node->AddChild(std::move(right));
    left = std::move(node);
  }
  return left;
}

NodePtr TExpressionParser::AndLevel() {
  NodePtr first = NotLevel();
  // A single operand returns without an AND node around it.
  if (!first || !cursor_.IsKeyword(rwAND)) return first;
  auto node = Make<TABSExprNodeBoolean>(doAND);
  node->AddChild(std::move(first));
  // All operands of a chain go into one n-ary node, so a AND b AND c gives AND(a, b, c). An AND
  // with nothing parsable after it is left unconsumed.
  while (cursor_.IsKeyword(rwAND)) {
    int mark = cursor_.Position();
    cursor_.Take();
    NodePtr next = NotLevel();
    if (!next) {
      cursor_.Restore(mark);
      break;
    }
    node->AddChild(std::move(next));
  }
  return node;
}

NodePtr TExpressionParser::NotLevel() {
  // NOT nests through recursion, so NOT NOT a gives NOT(NOT(a)).
  if (!cursor_.IsKeyword(rwNOT)) return TruthLevel();
  int mark = cursor_.Position();
  cursor_.Take();
  NodePtr inner = NotLevel();
  // With nothing after NOT, the cursor is restored before NOT and null is returned, so the caller
  // can try another reading.
  if (!inner) {
    cursor_.Restore(mark);
    return nullptr;
  }
  return Unary(std::move(inner), doNOT);
}

NodePtr TExpressionParser::TruthLevel() {
  NodePtr primary = PrimaryCondition();
  // IS NULL and IS NOT NULL were already consumed by PredicateAfter, so only TRUE, FALSE or
  // UNKNOWN may follow here.
  if (!primary || !cursor_.IsKeyword(rwIS)) return primary;
  cursor_.Take();
  bool negated = cursor_.TakeKeyword(rwNOT);
  // Example: x > 1 IS NOT FALSE returns x > 1 unchanged, and x > 1 IS NOT TRUE wraps it in NOT.
  if (cursor_.TakeKeyword(rwTRUE))
    return negated ? Unary(std::move(primary), doNOT) : std::move(primary);
  if (cursor_.TakeKeyword(rwFALSE))
    return negated ? std::move(primary) : Unary(std::move(primary), doNOT);
  // UNKNOWN means a NULL truth value, so IS UNKNOWN becomes ISNULL on the predicate.
  if (cursor_.TakeKeyword(rwUNKNOWN))
    return Unary(std::move(primary), negated ? doISNOTNULL : doISNULL);
  // Any other word after IS raises here.
  cursor_.RaiseTokenExpected(30067, "TRUE, FALSE or UNKNOWN", 30118);
}

NodePtr TExpressionParser::PrimaryCondition() {
  int start = cursor_.Position();
  // EXISTS skips value parsing because its operand is a subquery.
  if (cursor_.IsKeyword(rwEXISTS)) return Exists();
  NodePtr value = Value();
  int afterValue = cursor_.Position();
  if (value) {
    // TRUE and FALSE are predicates by themselves.
    if (value->Operator == doTRUE || value->Operator == doFALSE) return value;
    // The value was moved into PredicateAfter and the cursor may have moved. If no predicate
    // follows, the value is parsed again from the start to get the node back.
    if (NodePtr predicate = PredicateAfter(std::move(value))) return predicate;
    cursor_.Restore(start);
    value = Value();
  }
  // Not a predicate: a parenthesised condition, else the plain value (a boolean column).
  cursor_.Restore(start);
  // A parenthesised condition such as (a = 1 OR b = 2) fails as a value, because '=' follows a
  // inside the group, so it is tried here as a condition.
  if (cursor_.IsType(tktLeftParenthesis)) {
    if (NodePtr inner = Group(TGroupKind::Condition)) return inner;
  }
  // Otherwise the plain value is used, for example a boolean column. The cursor goes back to just
  // after it, or to the start when nothing parsed at all.
  cursor_.Restore(value ? afterValue : start);
  return value;
}

// The predicate that follows a value at the cursor, or null (cursor unspecified) when the value
// is followed by no predicate.
NodePtr TExpressionParser::PredicateAfter(NodePtr left) {
  // Only the comparison branch may leave the cursor moved when it returns null. The other branches
  // consume tokens only when they then return a node or raise.
  const TToken* token = cursor_.Peek();
  TABSDataOperator op = ComparisonOperator(token);
  if (op != doUNDEFINED) {
    cursor_.Take();
    if (cursor_.IsKeyword(rwALL) || cursor_.IsKeyword(rwANY) || cursor_.IsKeyword(rwSOME)) {
      // SOME is treated as ANY. Example: x > ALL (SELECT ...) gives a comparison with quantifier
      // qALL and a subquery child.
      TABSQuantifier q = cursor_.IsKeyword(rwALL) ? qALL : qANY;
      cursor_.Take();
      auto node = Make<TABSExprNodeComparison>(op);
      node->Quantifier = q;
      node->AddChild(std::move(left));
      if (!cursor_.IsType(tktLeftParenthesis)) cursor_.RaiseTokenExpected(30074, "(", 30118);
      node->AddChild(Subquery(doUNDEFINED));
      return node;
    }
    NodePtr right = Value();
    // A comparison operator with no value after it gives null. PrimaryCondition then restores the
    // cursor itself.
    if (!right) return nullptr;
    return Comparison(op, std::move(left), std::move(right));
  }
  bool negated = false;
  // NOT is consumed only when LIKE, BETWEEN or IN comes one token later. Any other NOT is left for
  // the surrounding parse.
  if (cursor_.IsKeyword(rwNOT) && (cursor_.IsKeyword(rwLIKE, 1) ||
                                   cursor_.IsKeyword(rwBETWEEN, 1) || cursor_.IsKeyword(rwIN, 1))) {
    cursor_.Take();
    negated = true;
  }
  if (cursor_.TakeKeyword(rwLIKE)) return Like(std::move(left), negated);
  if (cursor_.TakeKeyword(rwIN)) return In(std::move(left), negated);
  if (cursor_.TakeKeyword(rwBETWEEN)) {
    // The children are value, low and high. The AND between the bounds belongs to BETWEEN, which
    // parses the bounds with Value so AndLevel never sees that AND.
    auto node = Make<TABSExprNodeBoolean>(negated ? doNOTBETWEEN : doBETWEEN);
    node->AddChild(std::move(left));
    NodePtr low = Value();
    if (!low) cursor_.RaiseFound(30064, "Unexpected token '%s' found at line %d, column %d", 30118);
    node->AddChild(std::move(low));
    if (!cursor_.TakeKeyword(rwAND)) cursor_.RaiseTokenExpected(30075, "AND", 30118);
    NodePtr high = Value();
    if (!high)
      cursor_.RaiseFound(30064, "Unexpected token '%s' found at line %d, column %d", 30118);
    node->AddChild(std::move(high));
    return node;
  }
  // Two- and three-token lookahead matches IS NULL and IS NOT NULL only, which leaves IS TRUE and
  // similar forms to TruthLevel.
  if (cursor_.IsKeyword(rwIS) && (cursor_.IsKeyword(rwNULL, 1) ||
                                  (cursor_.IsKeyword(rwNOT, 1) && cursor_.IsKeyword(rwNULL, 2)))) {
    cursor_.Take();
    bool isNot = cursor_.TakeKeyword(rwNOT);
    // This Take skips the NULL keyword.
    cursor_.Take();
    return Unary(std::move(left), isNot ? doISNOTNULL : doISNULL);
  }
  return nullptr;
}

NodePtr TExpressionParser::Comparison(TABSDataOperator op, NodePtr left, NodePtr right) {
  const TABSExprNodeConst* leftConst = AsConst(left.get());
  const TABSExprNodeConst* rightConst = AsConst(right.get());
  // A column compared by = or <> with a NULL text or date constant tests for NULL, so that an
  // empty text parameter finds the rows whose column is empty (empty texts are NULL).
  if (op == doEQ || op == doNE) {
    // k is the constant on the side opposite a field. For example, name = :p with p an empty text
    // parameter gives ISNULL(name), while a NULL of a numeric type stays a comparison.
    const TABSExprNodeConst* k = IsField(left.get())    ? rightConst
                                 : IsField(right.get()) ? leftConst
                                                        : nullptr;
    if (k && k->Value.GetIsNull() && IsTextOrDateType(k->Value.DataType()))
      return Unary(IsField(left.get()) ? std::move(left) : std::move(right),
                   op == doEQ ? doISNULL : doISNOTNULL);
  }
  auto node = Make<TABSExprNodeComparison>(op);
  auto textOrNullConst = [](const TABSExprNodeConst* k) {
    return k && (k->Value.GetIsNull() || IsTextOrDateType(k->Value.DataType()));
  };
  // Two-valued evaluation is chosen when a field meets a text, date or NULL constant, or when a
  // string constant meets a NULL constant. All other comparisons keep the default logic.
  if ((IsField(left.get()) && textOrNullConst(rightConst)) ||
      (IsField(right.get()) && textOrNullConst(leftConst)) ||
      (leftConst && rightConst &&
       ((IsStringType(leftConst->Value.DataType()) && rightConst->Value.GetIsNull()) ||
        (IsStringType(rightConst->Value.DataType()) && leftConst->Value.GetIsNull()))))
    node->F3ValueLogic = false;
  // UPPER(column) = 'ABC' (or LOWER with a lower-case constant) compares ignoring case, which
  // lets an index on the column serve it.
  for (int side = 0; side < 2; ++side) {
    // Side 0 checks a function on the left against a constant on the right; side 1 checks the
    // mirror case.
    const TABSExprNode* fn = side == 0 ? left.get() : right.get();
    const TABSExprNodeConst* k = side == 0 ? rightConst : leftConst;
    if (!k || k->Value.GetIsNull() || !IsStringType(k->Value.DataType())) continue;
    if ((fn->Operator != doUPPER && fn->Operator != doLOWER) || fn->Children.size() != 1 ||
        !IsField(fn->Children[0].get()))
      continue;
    // Example: UPPER(name) = 'ABC' folds to 'ABC', which is unchanged, so the comparison is marked
    // case-insensitive. UPPER(name) = 'Abc' stays case-sensitive. The UPPER node itself is kept as
    // a child either way.
    std::string text = k->Value.GetAsString(), cased = text;
    for (char& ch : cased)
      ch = static_cast<char>(fn->Operator == doUPPER ? std::toupper((unsigned char)ch)
                                                     : std::tolower((unsigned char)ch));
    if (cased == text) node->FCaseInsensitive = true;
  }
  node->AddChild(std::move(left));
  node->AddChild(std::move(right));
  return node;
}

NodePtr TExpressionParser::Like(NodePtr value, bool negated) {
  NodePtr pattern = Value();
  if (!pattern)
    cursor_.RaiseFound(30064, "Unexpected token '%s' found at line %d, column %d", 30118);
  std::string escape;
  bool hasEscape = false;
  if (cursor_.TakeKeyword(rwESCAPE)) {
    hasEscape = true;
    const TToken* token = cursor_.Peek();
    if (token == nullptr) cursor_.RaiseEnd(30118);
    // The escape may come from a parameter token, in which case NameOf of that token is used
    // instead of the literal text.
    escape = token->TokenType == tktParameter ? NameOf(*token) : token->Text;
    // One character, which may take several bytes in UTF-8.
    std::size_t chars = 0;
    // Only UTF-8 continuation bytes, of the form 10xxxxxx, are skipped, so the count is the number
    // of characters. For example, "é" is two bytes but counts as 1.
    for (unsigned char ch : escape) chars += (ch & 0xC0) != 0x80;
    if (chars != 1)
      cursor_.RaiseAt(20294,
                      "Invalid escape character length (should be a single character) at line %d, "
                      "column %d");
    cursor_.Take();
  }
  // A constant pattern whose only wildcard is a final "%" is a prefix test, which an index
  // can serve.
  const TABSExprNodeConst* k = AsConst(pattern.get());
  // A pattern with an ESCAPE clause always stays a LIKE, since the escape could change what "%"
  // means.
  if (!hasEscape && k && !k->Value.GetIsNull() && IsStringType(k->Value.DataType())) {
    std::string text = k->Value.GetAsString();
    // An underscore in the prefix is a wildcard, which a prefix comparison cannot honour.
    if (text.size() >= 2 && text.find('%') == text.size() - 1 &&
        text.find('_') == std::string::npos) {
      // Example: name LIKE 'Sm%' becomes name = 'Sm' with FPartialKey set, and NOT LIKE becomes
      // <>. Patterns 'S%m%', 'S_%' and '%' keep LIKE.
      auto prefix = Make<TABSExprNodeConst>();
      prefix->Value.SetAsString(text.substr(0, text.size() - 1));
      auto node = Make<TABSExprNodeComparison>(negated ? doNE : doEQ);
      node->FPartialKey = true;
      // Two-valued logic is used only when the tested value is a plain field.
      node->F3ValueLogic = !IsField(value.get());
      node->AddChild(std::move(value));
      node->AddChild(std::move(prefix));
      return node;
    }
  }
  auto node = Make<TABSExprNodeBoolean>(negated ? doNOTLIKE : doLIKE);
  // EscapeStr stays empty when there is no ESCAPE clause.
  node->EscapeStr = escape;
  node->AddChild(std::move(value));
  node->AddChild(std::move(pattern));
  return node;
}

NodePtr TExpressionParser::In(NodePtr value, bool negated) {
  if (!cursor_.IsType(tktLeftParenthesis)) cursor_.RaiseTokenExpected(30076, "(", 30118);
  // Lookahead finds both "(SELECT" and "((SELECT", so a value list is never mistaken for a
  // subquery.
  if (cursor_.IsKeyword(rwSELECT, 1) ||
      (cursor_.IsType(tktLeftParenthesis, 1) && cursor_.IsKeyword(rwSELECT, 2))) {
    auto node = Make<TABSExprNodeSubquery>(negated ? doNOTIN : doIN);
    node->AddChild(std::move(value));
    NodePtr sub = Subquery(doUNDEFINED);
    // Only the SubQuery member of the node that Subquery built is carried into the IN node; the
    // temporary node is dropped at scope exit.
    node->SubQuery = static_cast<TABSExprNodeSubquery*>(sub.get())->SubQuery;
    return node;
  }
  cursor_.Take();
  auto node = Make<TABSExprNodeBoolean>(negated ? doNOTIN : doIN);
  node->AddChild(std::move(value));
  // At least one value is required, and commas separate further values. Take returns the consumed
  // token, so a non-null result continues the loop.
  do {
    NodePtr item = Value();
    if (!item)
      cursor_.RaiseFound(30064, "Unexpected token '%s' found at line %d, column %d", 30118);
    node->AddChild(std::move(item));
  } while (cursor_.IsType(tktComma) && cursor_.Take());
  Expect(tktRightParenthesis, ")", 30086);
  return node;
}

NodePtr TExpressionParser::Exists() {
  cursor_.Take();
  int depth = 0;
  // Extra parentheses before "(SELECT" are counted and closed after the subquery. For example,
  // EXISTS ((SELECT ...)) has depth 1.
  while (cursor_.IsType(tktLeftParenthesis) && !cursor_.IsKeyword(rwSELECT, 1)) {
    cursor_.Take();
    ++depth;
  }
  if (!cursor_.IsType(tktLeftParenthesis)) cursor_.RaiseTokenExpected(30089, "(", 30118);
  NodePtr sub = Subquery(doEXISTS);
  for (; depth > 0; --depth) {
    if (!cursor_.IsType(tktRightParenthesis))
      cursor_.RaiseAt(30492, "Missing symbol ')' at line %d, column %d");
    cursor_.Take();
  }
  return sub;
}

// "( query-expression )" at the cursor.
NodePtr TExpressionParser::Subquery(TABSDataOperator op) {
  // Consumes the '(' that callers have already checked for.
  cursor_.Take();
  auto node = Make<TABSExprNodeSubquery>(op);
  // The query expression is parsed on the same lexer with this parser's query_ context. The
  // closing ')' must follow it directly.
  node->SubQuery = ParseQueryExpression(cursor_.Lexer(), query_);
  if (!cursor_.IsType(tktRightParenthesis))
    cursor_.RaiseAt(30492, "Missing symbol ')' at line %d, column %d");
  cursor_.Take();
  return node;
}

NodePtr TExpressionParser::Group(TGroupKind kind) {
  assert(cursor_.IsType(tktLeftParenthesis));
  // A group is keyed by kind and start position. The same text may parse as a value group and fail
  // as a condition group, or the other way round, so the two kinds are cached separately.
  const int start = cursor_.Position();
  auto found = groups_.find({kind, start});
  if (found == groups_.end()) {
    cursor_.Take();
    TGroupResult result;
    result.Node = kind == TGroupKind::Value ? Value() : Condition();
    // A group counts only when its content parses and ')' follows. For example, "(a = 1)" fails as
    // a value group because '=' follows a.
    if (result.Node && cursor_.IsType(tktRightParenthesis)) {
      cursor_.Take();
    } else {
      result.Node.reset();
    }
    result.End = cursor_.Position();
    // Failures are cached too, as a null node, so a group that fails is not parsed again after
    // backtracking.
    found = groups_.insert_or_assign({kind, start}, std::move(result)).first;
  }
  if (!found->second.Node) {
    cursor_.Restore(start);
    return nullptr;
  }
  cursor_.Restore(found->second.End);
  // A hit restores the cursor to the cached end and returns a clone, so each caller owns its own
  // tree. For example, "(a)" parses once, even though Arithmetic, StringExpression and
  // PrimaryCondition all try it.
  return found->second.Node->Clone();
}

// ---- values -----------------------------------------------------------------------------

NodePtr TExpressionParser::Value() {
  // The alternatives are tried in a fixed order: arithmetic, string expression, TRUE/FALSE, NULL,
  // then parameter. Each failure restores the start position first.
  TNestingGuard guard(cursor_);
  int start = cursor_.Position();
  if (NodePtr a = Arithmetic()) return a;
  cursor_.Restore(start);
  if (NodePtr s = StringExpression()) return s;
  cursor_.Restore(start);
  const TToken* token = cursor_.Peek();
  if (token == nullptr) return nullptr;
  if (cursor_.IsKeyword(rwTRUE) || cursor_.IsKeyword(rwFALSE)) {
    auto node = Make<TABSExprNodeBoolean>(cursor_.IsKeyword(rwTRUE) ? doTRUE : doFALSE);
    cursor_.Take();
    return node;
  }
  if (cursor_.TakeKeyword(rwNULL)) {
    auto node = Make<TABSExprNodeConst>();
    // The NULL keyword becomes a NULL constant typed as a signed 32-bit integer.
    node->Value.Clear(bftSignedInt32);
    return node;
  }
  if (token->TokenType == tktParameter) return Literal();
  return nullptr;
}

NodePtr TExpressionParser::Arithmetic() {
  // A text constant anywhere in the sum hands the expression to the string alternative.
  bool nonNumeric = false;
  // nonNumeric is shared by every Term and Factor of this sum, so a text constant anywhere in it
  // is noticed.
  NodePtr first = Term(nonNumeric);
  if (!first) return nullptr;
  std::vector<NodePtr> terms;
  terms.push_back(std::move(first));
  // Terms collect into a flat list in which a subtraction is a one-child SUB. For example, a - b +
  // c gives ADD(a, SUB(b), c).
  while (cursor_.IsSign("+") || cursor_.IsSign("-")) {
    int mark = cursor_.Position();
    bool minus = cursor_.IsSign("-");
    cursor_.Take();
    NodePtr term = Term(nonNumeric);
    if (!term) {
      cursor_.Restore(mark);
      break;
    }
    if (minus) {
      auto negated = Make<TABSExprNodeArithmetic>(doSUB);
      negated->AddChild(std::move(term));
      term = std::move(negated);
    }
    terms.push_back(std::move(term));
  }
  // Returning null here hands the text to StringExpression. For example, 'a' + 'b' and x || y both
  // become CONCAT. Value restores the cursor before that retry.
  if (nonNumeric || cursor_.IsSign("||")) return nullptr;
  // A lone term is returned without an ADD node around it.
  if (terms.size() == 1) return std::move(terms[0]);
  auto sum = Make<TABSExprNodeArithmetic>(doADD);
  for (NodePtr& t : terms) sum->AddChild(std::move(t));
  return sum;
}

NodePtr TExpressionParser::Term(bool& nonNumeric) {
  // Chains are left-associative: a / b * c gives MUL(DIV(a, b), c).
  NodePtr left = Factor(nonNumeric);
  if (!left) return nullptr;
  while (cursor_.IsSign("*") || cursor_.IsSign("/")) {
    int mark = cursor_.Position();
    TABSDataOperator op = cursor_.IsSign("*") ? doMUL : doDIV;
    cursor_.Take();
    NodePtr right = Factor(nonNumeric);
    // A "*" or "/" with no factor after it is given back unconsumed.
    if (!right) {
      cursor_.Restore(mark);
      break;
    }
    auto node = Make<TABSExprNodeArithmetic>(op);
    node->AddChild(std::move(left));
    node->AddChild(std::move(right));
    left = std::move(node);
  }
  return left;
}

NodePtr TExpressionParser::Factor(bool& nonNumeric) {
  int mark = cursor_.Position();
  bool negate = false;
  // A leading "+" is dropped, and "-" wraps the operand in a one-child SUB node.
  if (cursor_.IsSign("-") || cursor_.IsSign("+")) {
    negate = cursor_.IsSign("-");
    cursor_.Take();
  }
  // Function is tried first because a function keyword is a reserved word, which Primary rejects.
  NodePtr node = Function();
  if (!node) node = Primary();
  if (!node) {
    cursor_.Restore(mark);
    return nullptr;
  }
  // A sign does not hide the constant, so -'a' also marks the sum non-numeric.
  if (IsNonNumericConst(node.get())) nonNumeric = true;
  if (!negate) return node;
  auto neg = Make<TABSExprNodeArithmetic>(doSUB);
  neg->AddChild(std::move(node));
  return neg;
}

NodePtr TExpressionParser::StringExpression() {
  // Operands are functions or primaries only, so arithmetic inside a concatenation needs
  // parentheses.
  auto operand = [this]() -> NodePtr {
    if (NodePtr f = Function()) return f;
    return Primary();
  };
  NodePtr first = operand();
  if (!first) return nullptr;
  // Both "+" and "||" join operands into one n-ary CONCAT. For example, 'a' || b || 'c' gives
  // CONCAT('a', b, 'c'). A single operand is returned as it is.
  if (!(cursor_.IsSign("+") || cursor_.IsSign("||"))) return first;
  auto concat = Make<TABSExprNodeStringFunction>(doCONCAT);
  concat->AddChild(std::move(first));
  while (cursor_.IsSign("+") || cursor_.IsSign("||")) {
    int mark = cursor_.Position();
    cursor_.Take();
    NodePtr next = operand();
    if (!next) {
      cursor_.Restore(mark);
      break;
    }
    concat->AddChild(std::move(next));
  }
  return concat;
}

NodePtr TExpressionParser::Primary() {
  const TToken* token = cursor_.Peek();
  if (token == nullptr) return nullptr;
  switch (token->TokenType) {
    case tktInt:
    case tktFloat:
    case tktQuotedString:
    case tktParameter:
      return Literal();
    case tktString:
    case tktBracketedString:
      return ColumnReference();
    case tktLeftParenthesis: {
      // A parenthesis followed by SELECT, possibly after a second parenthesis, is a scalar
      // subquery; any other parenthesis is a value group.
      if (cursor_.IsKeyword(rwSELECT, 1) ||
          (cursor_.IsType(tktLeftParenthesis, 1) && cursor_.IsKeyword(rwSELECT, 2)))
        return Subquery(doUNDEFINED);
      return Group(TGroupKind::Value);
    }
    case tktReservedWord:
      break;
    default:
      return nullptr;
  }
  // Reserved words not listed here give null, so keywords such as AND or WHEN end the value.
  switch (token->ReservedWord) {
    case rwNone:
      return ColumnReference();  // a backquoted name
    case rwDATE:
    case rwTIME:
    case rwTIMESTAMP:
      return DateTimeLiteral();
    case rwCOUNT:
    case rwSUM:
    case rwAVG:
    case rwMIN:
    case rwMAX:
      return Aggregate();
    case rwCASE:
      return CaseExpression();
    case rwCOALESCE:
      return Coalesce();
    case rwCAST:
      return Cast();
    default:
      return nullptr;
  }
}

NodePtr TExpressionParser::ColumnReference() {
  const TToken* token = cursor_.Peek();
  // Refuses a name followed by '(', a "*", and an unquoted token starting with an operator
  // character. Operators such as "=" or "<>" are lexed as tktString and must not be read as column
  // names.
  if (cursor_.IsType(tktLeftParenthesis, 1) || cursor_.IsSign("*") ||
      (token->TokenType == tktString && token->Text.find_first_of("+-*/=<>|") == 0))
    return nullptr;
  auto node = Make<TABSExprNodeField>();
  node->FieldName = token->Text;
  cursor_.Take();
  // "t.col" makes the first part the table. The second part may be a reserved word, as in t.date.
  // In "t.*" the dot is left unconsumed.
  if (cursor_.IsType(tktDot)) {
    const TToken* second = cursor_.Peek(1);
    if (second &&
        (second->TokenType == tktString || second->TokenType == tktBracketedString ||
         second->TokenType == tktReservedWord || second->TokenType == tktQuotedString) &&
        second->Text != "*") {
      node->TableName = node->FieldName;
      node->FieldName = second->Text;
      cursor_.Take();
      cursor_.Take();
    }
  }
  return node;
}

NodePtr TExpressionParser::Literal() {
  const TToken* token = cursor_.Take();
  auto node = Make<TABSExprNodeConst>();
  switch (token->TokenType) {
    case tktInt: {
      errno = 0;
      char* end = nullptr;
      // Base-10 parse; an out-of-range value or trailing characters report the token as
      // unexpected.
      long long v = std::strtoll(token->Text.c_str(), &end, 10);
      if (errno == ERANGE || *end != '\0')
        throw EABSException(
            30064, "Unexpected token '%s' found at line %d, column %d",
            {token->Text, std::int64_t(token->LineNum), std::int64_t(token->ColumnNum)});
      // Example: 5 is stored as a 32-bit integer, and 3000000000 as a 64-bit integer.
      if (v < 2147483647)
        node->Value.SetAsInteger(static_cast<std::int32_t>(v));
      else
        node->Value.SetAsInt64(v);
      break;
    }
    case tktFloat: {
      // SQL writes decimals with "." whatever the process locale.
      std::optional<double> v = TryStrToFloat(token->Text, TFormatSettings{});
      if (!v)
        throw EABSException(
            30064, "Unexpected token '%s' found at line %d, column %d",
            {token->Text, std::int64_t(token->LineNum), std::int64_t(token->ColumnNum)});
      node->Value.SetAsDouble(*v);
      break;
    }
    case tktQuotedString:
      node->Value.SetAsString(token->Text);  // UTF-16 reduced to 8-bit text when lossless
      break;
    default:  // a parameter: its own copy of the value, NULL keeping its type
      node->ParamName = token->Text;
      if (token->ParamValue) node->Value = *token->ParamValue;
      // An untyped NULL parameter gets the same signed 32-bit type as the NULL keyword.
      if (node->Value.GetIsNull() && node->Value.DataType() == bftUnknown)
        node->Value.Clear(bftSignedInt32);
      // A non-null boolean parameter becomes a TRUE or FALSE node, which PrimaryCondition accepts
      // as a predicate on its own. The constant node is discarded.
      if (node->Value.DataType() == bftLogical && !node->Value.GetIsNull()) {
        auto b = Make<TABSExprNodeBoolean>(node->Value.GetAsBoolean() ? doTRUE : doFALSE);
        return b;
      }
      break;
  }
  return node;
}

NodePtr TExpressionParser::DateTimeLiteral() {
  // The DATE, TIME or TIMESTAMP keyword is consumed, and the quoted string must follow
  // immediately.
  TReservedWord kind = cursor_.Take()->ReservedWord;
  const TToken* token = cursor_.Peek();
  auto node = Make<TABSExprNodeConst>();
  if (token == nullptr || token->TokenType != tktQuotedString) {
    if (token == nullptr) cursor_.RaiseEnd(30118);
    // The error message and code are chosen by keyword, so each one names the format it expected.
    if (kind == rwDATE)
      cursor_.RaiseFound(
          20283, "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, column %d");
    if (kind == rwTIME)
      cursor_.RaiseFound(
          20285, "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d");
    cursor_.RaiseFound(
        20287,
        "Timestamp string expected \"YYYY-MM-DD HH:MM:SS\", but found \"%s\" at line "
        "%d, column %d");
  }
  if (kind == rwDATE) {
    auto day = ParseDateLiteral(token->Text);
    if (!day) cursor_.RaiseTokenExpected(20284, "YYYY-MM-DD");
    node->Value.SetAsABSDate(*day);
  } else if (kind == rwTIME) {
    auto ms = ParseTimeLiteral(token->Text);
    if (!ms) cursor_.RaiseTokenExpected(20286, "HH:MM:SS");
    node->Value.SetAsABSTime(*ms);
  } else {
    auto both = ParseDateTimeLiteral(token->Text);
    if (!both) cursor_.RaiseTokenExpected(20288, "YYYY-MM-DD HH:MM:SS");
    node->Value.SetAsABSDateTime(both->first, both->second);
  }
  // The string token is consumed only after it has converted successfully.
  cursor_.Take();
  return node;
}

NodePtr TExpressionParser::Aggregate() {
  // A keyword not followed by '(' is not an aggregate, and Primary then yields nothing.
  if (!cursor_.IsType(tktLeftParenthesis, 1)) return nullptr;
  const TToken* name = cursor_.Take();
  TABSDataOperator op = name->ReservedWord == rwCOUNT ? doCOUNT
                        : name->ReservedWord == rwSUM ? doSUM
                        : name->ReservedWord == rwAVG ? doAVG
                        : name->ReservedWord == rwMIN ? doMIN
                                                      : doMAX;
  cursor_.Take();
  auto node = Make<TABSExprNodeAggregated>(op);
  // DISTINCT is optional and is recorded on the node.
  node->Distinct = cursor_.TakeKeyword(rwDISTINCT);
  // COUNT(*) becomes doCOUNTALL with no child; every other aggregate takes exactly one value.
  if (op == doCOUNT && cursor_.IsSign("*")) {
    cursor_.Take();
    node->Operator = doCOUNTALL;
  } else {
    NodePtr argument = Value();
    if (!argument)
      cursor_.RaiseFound(30102, "Argument expected for function '%s' at line %d, column %d");
    node->AddChild(std::move(argument));
  }
  Expect(tktRightParenthesis, ")", 30465);
  return node;
}

NodePtr TExpressionParser::RequiredValue(const char* function) {
  NodePtr value = Value();
  if (!value) {
    // At the end of the command the end error is raised. Otherwise the error names the function
    // whose argument is missing.
    if (cursor_.AtEnd()) cursor_.RaiseEnd(30497);
    throw EABSException(
        30102, "Argument expected for function '%s' at line %d, column %d",
        {std::string(function), std::int64_t(cursor_.Line()), std::int64_t(cursor_.Column())});
  }
  return value;
}

void TExpressionParser::Arguments(TABSExprNode& node, const char* function, int minCount,
                                  int maxCount) {
  Expect(tktLeftParenthesis, "(", 30465);
  int count = 0;
  // With minCount 0, "()" is accepted directly. For example, RAND() has no child and RAND(x) has
  // one.
  if (!(minCount == 0 && cursor_.IsType(tktRightParenthesis))) {
    // The loop stops after maxCount values, so an extra ", x" fails at the closing ')'.
    do {
      node.AddChild(RequiredValue(function));
      ++count;
    } while (count < maxCount && cursor_.IsType(tktComma) && cursor_.Take());
  }
  // Example: POWER(a) gathers one value against a minimum of 2 and raises here.
  if (count < minCount)
    throw EABSException(
        30503, "Argument expected for function '%s' at line %d, column %d",
        {std::string(function), std::int64_t(cursor_.Line()), std::int64_t(cursor_.Column())});
  Expect(tktRightParenthesis, ")", 30465);
}

NodePtr TExpressionParser::Function() {
  const TToken* token = cursor_.Peek();
  if (token == nullptr || token->TokenType != tktReservedWord ||
      !IsFunctionKeyword(token->ReservedWord))
    return nullptr;
  TReservedWord word = token->ReservedWord;
  std::string name(ReservedWordText(word));
  cursor_.Take();
  // An optional empty "()" lets NOW and NOW() both parse. Any other parenthesis is left
  // unconsumed.
  auto noArguments = [this] {
    if (cursor_.IsType(tktLeftParenthesis) && cursor_.IsType(tktRightParenthesis, 1)) {
      cursor_.Take();
      cursor_.Take();
    }
  };
  // name holds the keyword text, so argument errors name the function as written.
  auto simple = [&](NodePtr node, int minCount, int maxCount) -> NodePtr {
    Arguments(*node, name.c_str(), minCount, maxCount);
    return node;
  };
  switch (word) {
    case rwUPPER:
      return simple(Make<TABSExprNodeStringFunction>(doUPPER), 1, 1);
    case rwLOWER:
      return simple(Make<TABSExprNodeStringFunction>(doLOWER), 1, 1);
    case rwTRIM:
      return simple(Make<TABSExprNodeStringFunction>(doTRIM), 1, 1);
    case rwLTRIM:
      return simple(Make<TABSExprNodeStringFunction>(doLTRIM), 1, 1);
    case rwRTRIM:
      return simple(Make<TABSExprNodeStringFunction>(doRTRIM), 1, 1);
    case rwLENGTH:
      return simple(Make<TABSExprNodeStringFunction>(doLENGTH), 1, 1);
    case rwMIMETOBIN:
      return simple(Make<TABSExprNodeBlob>(), 1, 1);
    case rwSUBSTRING: {
      auto node = Make<TABSExprNodeStringFunction>(doSUBSTRING);
      Expect(tktLeftParenthesis, "(", 30465);
      node->AddChild(RequiredValue("SUBSTRING"));
      // Both SUBSTRING(s FROM 2 FOR 3) and SUBSTRING(s, 2, 3) parse. The start is required and the
      // length is optional.
      if (cursor_.TakeKeyword(rwFROM) || (cursor_.IsType(tktComma) && cursor_.Take())) {
        node->AddChild(RequiredValue("SUBSTRING"));
        if (cursor_.TakeKeyword(rwFOR) || (cursor_.IsType(tktComma) && cursor_.Take()))
          node->AddChild(RequiredValue("SUBSTRING"));
      } else {
        cursor_.RaiseTokenExpected(30502, "FROM");
      }
      Expect(tktRightParenthesis, ")", 30465);
      return node;
    }
    case rwPOS:
    case rwPOSITION: {
      auto node = Make<TABSExprNodeStringFunction>(doPOS);
      Expect(tktLeftParenthesis, "(", 30465);
      node->AddChild(RequiredValue(name.c_str()));
      // Both POS(a IN b) and POS(a, b) parse, and both arguments are required.
      if (!cursor_.TakeKeyword(rwIN) && !(cursor_.IsType(tktComma) && cursor_.Take()))
        cursor_.RaiseTokenExpected(30502, ",");
      node->AddChild(RequiredValue(name.c_str()));
      Expect(tktRightParenthesis, ")", 30465);
      return node;
    }
    case rwTOSTRING:
      return simple(Make<TABSExprNodeDateFunction>(doTOSTRING), 1, 2);
    case rwTODATE: {
      auto node = Make<TABSExprNodeDateFunction>(doTODATE);
      Expect(tktLeftParenthesis, "(", 30465);
      node->AddChild(RequiredValue("TODATE"));
      if (!(cursor_.IsType(tktComma) && cursor_.Take())) cursor_.RaiseTokenExpected(30502, ",");
      // The second argument must begin as a quoted string, checked before it is parsed as a value.
      if (!cursor_.IsType(tktQuotedString))
        cursor_.RaiseFound(
            30506, "Const DateFormat string expected, but '%s' found at line %d, column %d");
      node->AddChild(RequiredValue("TODATE"));
      Expect(tktRightParenthesis, ")", 30465);
      return node;
    }
    case rwEXTRACT: {
      auto node = Make<TABSExprNodeDateFunction>(doEXTRACT);
      Expect(tktLeftParenthesis, "(", 30465);
      static const std::pair<TReservedWord, TABSDateTimeExtractField> kFields[] = {
          {rwYEAR, dtefYear}, {rwMONTH, dtefMonth},   {rwDAY, dtefDay},
          {rwHOUR, dtefHour}, {rwMINUTE, dtefMinute}, {rwSECOND, dtefSecond}};
      bool found = false;
      // The first keyword matching the table selects the field. For example, EXTRACT(YEAR FROM x)
      // sets the year field.
      for (auto [w, f] : kFields)
        if (cursor_.TakeKeyword(w)) {
          node->ExtractField = f;
          found = true;
          break;
        }
      if (!found) cursor_.RaiseTokenExpected(30502, "YEAR, MONTH, DAY, HOUR, MINUTE or SECOND");
      if (!cursor_.TakeKeyword(rwFROM)) cursor_.RaiseTokenExpected(30502, "FROM");
      node->AddChild(RequiredValue("EXTRACT"));
      Expect(tktRightParenthesis, ")", 30465);
      return node;
    }
    case rwSYSDATE:
    case rwNOW:
    case rwCURRENT_TIMESTAMP:
      noArguments();
      return Make<TABSExprNodeDateFunction>(doSYSDATE);
    case rwCURRENT_DATE:
      noArguments();
      return Make<TABSExprNodeDateFunction>(doCURRENT_DATE);
    case rwCURRENT_TIME:
      noArguments();
      return Make<TABSExprNodeDateFunction>(doCURRENT_TIME);
    case rwROWNUM:
      noArguments();
      return Make<TABSExprNodeSystem>(doROWNUM);
    case rwLASTAUTOINC: {
      auto node = Make<TABSExprNodeSystem>(doLASTAUTOINC);
      Expect(tktLeftParenthesis, "(", 30465);
      // Table and field names are taken as single raw tokens through NameOf, not parsed as values.
      // An optional MEMORY keyword follows the table name.
      const TToken* table = cursor_.Take();
      if (table == nullptr) cursor_.RaiseEnd(30497);
      node->TableName = NameOf(*table);
      node->TableInMemory = cursor_.TakeKeyword(rwMEMORY);
      if (!(cursor_.IsType(tktComma) && cursor_.Take())) cursor_.RaiseTokenExpected(30502, ",");
      const TToken* field = cursor_.Take();
      if (field == nullptr) cursor_.RaiseEnd(30497);
      node->FieldName = NameOf(*field);
      Expect(tktRightParenthesis, ")", 30465);
      return node;
    }
    case rwPOWER:
      return simple(Make<TABSExprNodeArithmetic>(doPOWER), 2, 2);
    case rwRAND:
      return simple(Make<TABSExprNodeArithmetic>(doRAND), 0, 1);
    case rwROUND: {
      auto node = Make<TABSExprNodeArithmetic>(doROUND);
      Expect(tktLeftParenthesis, "(", 30465);
      node->AddChild(RequiredValue("ROUND"));
      // ROUND takes x, then optional digits, then an optional mode keyword.
      if (cursor_.IsType(tktComma) && cursor_.Take()) {
        node->AddChild(RequiredValue("ROUND"));
        if (cursor_.IsType(tktComma) && cursor_.Take()) {
          // The rounding mode is a keyword, kept as a constant holding its number.
          const TToken* mode = cursor_.Take();
          if (mode == nullptr) cursor_.RaiseEnd(30497);
          auto k = Make<TABSExprNodeConst>();
          k->Value.SetAsInteger(mode->ReservedWord);
          node->AddChild(std::move(k));
        }
      }
      Expect(tktRightParenthesis, ")", 30465);
      return node;
    }
    default: {
      static const std::pair<TReservedWord, TABSDataOperator> kMath[] = {
          {rwABS, doABS}, {rwACOS, doACOS}, {rwASIN, doASIN},   {rwATAN, doATAN}, {rwCEIL, doCEIL},
          {rwCOS, doCOS}, {rwEXP, doEXP},   {rwFLOOR, doFLOOR}, {rwLOG, doLOG},   {rwSIGN, doSIGN},
          {rwSIN, doSIN}, {rwSQR, doSQR},   {rwSQRT, doSQRT}};
      // Each of these math functions takes exactly one argument.
      for (auto [w, op] : kMath)
        if (w == word) return simple(Make<TABSExprNodeArithmetic>(op), 1, 1);
      return nullptr;
    }
  }
}

NodePtr TExpressionParser::CaseExpression() {
  cursor_.Take();
  auto node = Make<TABSExprNodeCase>();
  // Without WHEN straight after CASE, this is the simple form CASE x WHEN v THEN r, and the
  // operand is the first child.
  if (!cursor_.IsKeyword(rwWHEN)) {
    node->IsSimple = true;
    node->AddChild(RequiredValue("CASE"));
  }
  if (!cursor_.IsKeyword(rwWHEN)) cursor_.RaiseTokenExpected(30334, "WHEN", 30497);
  while (cursor_.TakeKeyword(rwWHEN)) {
    // The simple form compares values, so its WHEN items are parsed as values; the searched form
    // parses them as conditions. Children then alternate WHEN and THEN, with ELSE last.
    NodePtr when = node->IsSimple ? Value() : Condition();
    if (!when)
      cursor_.RaiseFound(30066, "Boolean expression expected, but '%s' found at line %d, column %d",
                         30497);
    node->AddChild(std::move(when));
    if (!cursor_.TakeKeyword(rwTHEN)) cursor_.RaiseTokenExpected(30334, "THEN", 30497);
    node->AddChild(RequiredValue("CASE"));
  }
  if (cursor_.TakeKeyword(rwELSE)) {
    node->HasElse = true;
    node->AddChild(RequiredValue("CASE"));
  }
  if (!cursor_.TakeKeyword(rwEND)) cursor_.RaiseTokenExpected(30334, "END", 30497);
  return node;
}

NodePtr TExpressionParser::Coalesce() {
  cursor_.Take();
  // COALESCE reuses the CASE node with IsCoalesce set, and its arguments are its children in
  // order.
  auto node = Make<TABSExprNodeCase>();
  node->IsCoalesce = true;
  Expect(tktLeftParenthesis, "(", 30465);
  // An empty argument list gets its own error, and at least one value is required.
  if (cursor_.IsType(tktRightParenthesis))
    cursor_.RaiseAt(30504, "COALESCE arguments are missing at line %d, column %d");
  do node->AddChild(RequiredValue("COALESCE"));
  while (cursor_.IsType(tktComma) && cursor_.Take());
  Expect(tktRightParenthesis, ")", 30465);
  return node;
}

NodePtr TExpressionParser::Cast() {
  cursor_.Take();
  auto node = Make<TABSExprNodeCast>();
  Expect(tktLeftParenthesis, "(", 30465);
  node->AddChild(RequiredValue("CAST"));
  // Both CAST(x AS type) and CAST(x, type) parse.
  if (!cursor_.TakeKeyword(rwAS) && !(cursor_.IsType(tktComma) && cursor_.Take()))
    cursor_.RaiseTokenExpected(30502, "AS");
  const TToken* type = cursor_.Take();
  if (type == nullptr) cursor_.RaiseEnd(30497);
  const TSQLTypeName* row = FindSQLTypeName(type->Text);
  // The type is looked up by its token text. An unknown name or the aftGuid type is rejected.
  if (row == nullptr || row->AdvancedType == aftGuid)
    throw EABSException(30077, "Cannot convert an expression to specified type: '%s'",
                        {type->Text});
  node->TargetType = row->AdvancedType;
  // An optional size in parentheses must be an integer token. For example, CAST(x AS VARCHAR(20))
  // sets TargetSize to 20.
  if (cursor_.IsType(tktLeftParenthesis)) {
    cursor_.Take();
    const TToken* size = cursor_.Take();
    if (size == nullptr) cursor_.RaiseEnd(30497);
    if (size->TokenType != tktInt)
      throw EABSException(30077, "Cannot convert an expression to specified type: '%s'",
                          {type->Text + "(" + size->Text});
    node->TargetSize = std::atoi(size->Text.c_str());
    Expect(tktRightParenthesis, ")", 30465);
  }
  Expect(tktRightParenthesis, ")", 30465);
  return node;
}

}  // namespace estampo
