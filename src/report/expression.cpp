/*
 * Turns report expression text into a tree of ExprNode and evaluates that tree against an
 * ExpressionContext. Parser reads one token ahead and descends by precedence from OR down to
 * literals, field references, variables and calls. Each SUM or COUNT it meets appends an
 * AggregateSlot to the caller's vector, and the node keeps only that slot's index, while the slot
 * points back at the SUM argument inside the tree. Eval walks the tree recursively, taking fields
 * and variables from the context and aggregate results from the slot vector. TextTemplate cuts a
 * text into literal and bracketed expression parts and joins their evaluated values.
 */
#include "report/expression.h"

#include <QDateTime>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace estampo {

// Children sit in args: one for Negate and Not, two for the binary ops, one per argument for Call,
// and for Aggregate the SUM expression or none for COUNT.
enum class Op {
  Literal,
  Field,
  Variable,
  Negate,
  Add,
  Subtract,
  Multiply,
  Divide,
  Equal,
  NotEqual,
  Less,
  Greater,
  LessEqual,
  GreaterEqual,
  And,
  Or,
  Not,
  Call,
  Aggregate,
};

// A default node is a Literal holding an empty ReportValue; each node owns its children, so
// destroying the root frees the whole tree.
struct ExprNode {
  Op op = Op::Literal;
  ReportValue literal;
  std::string dataSet, alias;  // Field
  std::string name;            // Variable and Call, upper case
  // Index into the AggregateSlot vector given to Parse; Eval looks the result up there.
  int slot = -1;               // Aggregate
  std::vector<std::unique_ptr<ExprNode>> args;
};

namespace {

// Names accepted without parentheses; ParseName compares them after upper-casing, so page and Page
// also match.
const char* const kVariables[] = {"PAGE", "TOTALPAGES", "LINE", "DATE", "TIME"};

struct FunctionInfo {
  const char* name;
  int arity;
};
// Arity is checked exactly at parse time, which lets Call index its arguments without further
// checks.
const FunctionInfo kFunctions[] = {{"IIF", 3},       {"FORMATFLOAT", 2}, {"FORMATDATETIME", 2},
                                   {"UPPERCASE", 1}, {"LOWERCASE", 1},   {"TRIM", 1},
                                   {"ISNULL", 1}};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Bytes from 0x80 up count as letters, so a name written in UTF-8 can start with a non-ASCII
// letter.
bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }

// Characters a data set user name may hold besides letters and digits.
bool IsDataSetNameChar(unsigned char c) {
  // Spaces, hyphens and apostrophes let a data set name such as Order lines stand before ."alias";
  // because of them, A - B."x" lexes as one field reference whose data set is A - B.
  return std::isalnum(c) || c >= 0x80 || c == ' ' || c == '_' || c == '-' || c == '\'';
}

enum class Tok { End, Number, String, Name, FieldRef, Symbol };

// offset is the byte position of the token's first character after skipped whitespace, and every
// parse error reports it.
struct Token {
  Tok kind = Tok::End;
  std::string text;   // Name (as written), Symbol, String content, FieldRef data set
  std::string alias;  // FieldRef
  ReportValue number;
  int offset = 0;
};

class Parser {
 public:
  // Reads the first token at once: every parse step looks at token_ as its one-token lookahead and
  // calls Advance to consume it.
  Parser(const std::string& text, std::vector<AggregateSlot>& aggregates)
      : text_(text), slots_(aggregates) {
    Advance();
  }

  std::unique_ptr<ExprNode> ParseAll() {
    // Text that is empty or holds only whitespace.
    if (token_.kind == Tok::End) throw EExpressionError("empty expression", token_.offset);
    auto node = ParseOr();
    // A token left after a complete expression, as in 1 2, which fails at the 2.
    if (token_.kind != Tok::End) Fail("unexpected '" + TokenText() + "'");
    return node;
  }

 private:
  [[noreturn]] void Fail(const std::string& message) {
    throw EExpressionError(message, token_.offset);
  }

  std::string TokenText() const {
    return token_.kind == Tok::FieldRef ? token_.text + ".\"" + token_.alias + "\"" : token_.text;
  }

  bool IsSymbol(const char* s) const { return token_.kind == Tok::Symbol && token_.text == s; }
  bool IsKeyword(const char* s) const {
    return token_.kind == Tok::Name && Upper(token_.text) == s;
  }

  void Expect(const char* s) {
    if (!IsSymbol(s)) Fail(std::string("expected '") + s + "'");
    Advance();
  }

  // Lexes the token starting at pos_ into token_ and moves pos_ past it; at the end of the text it
  // leaves an End token whose offset is the text length.
  void Advance() {
    std::size_t i = pos_;
    while (i < text_.size() && std::isspace(static_cast<unsigned char>(text_[i]))) ++i;
    token_ = Token{};
    token_.offset = static_cast<int>(i);
    if (i >= text_.size()) {
      pos_ = i;
      return;
    }
    const unsigned char c = static_cast<unsigned char>(text_[i]);
    if (std::isdigit(c)) {
      std::size_t j = i;
      while (j < text_.size() && std::isdigit(static_cast<unsigned char>(text_[j]))) ++j;
      bool isFloat = false;
      // A '.' belongs to the number only with a digit after it: in 3.x the 3 stays an integer and
      // the '.' then fails as an unexpected character.
      if (j + 1 < text_.size() && text_[j] == '.' &&
          std::isdigit(static_cast<unsigned char>(text_[j + 1]))) {
        isFloat = true;
        ++j;
        while (j < text_.size() && std::isdigit(static_cast<unsigned char>(text_[j]))) ++j;
      }
      const std::string digits = text_.substr(i, j - i);
      token_.kind = Tok::Number;
      token_.text = digits;
      // Literals are written with '.', whatever the process locale.
      const char* first = digits.data();
      const char* last = first + digits.size();
      // Nineteen digits can exceed the int64 maximum, so from 19 digits on an integer literal is
      // read as a double; a literal too large for a double is an error.
      if (isFloat || digits.size() > 18) {
        double value = 0;
        if (std::from_chars(first, last, value).ec != std::errc()) {
          throw EExpressionError("number out of range", token_.offset);
        }
        token_.number = ReportValue::FromFloat(value);
      } else {
        std::int64_t value = 0;
        std::from_chars(first, last, value);  // at most 18 digits: always in range
        token_.number = ReportValue::FromInteger(value);
      }
      pos_ = j;
      return;
    }
    // Text literals use single quotes, with a doubled quote standing for one: 'it''s' gives it's.
    if (c == '\'') {
      std::string value;
      std::size_t j = i + 1;
      for (;;) {
        if (j >= text_.size()) throw EExpressionError("unterminated text literal", token_.offset);
        if (text_[j] == '\'') {
          if (j + 1 < text_.size() && text_[j + 1] == '\'') {
            value += '\'';
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        value += text_[j++];
      }
      token_.kind = Tok::String;
      token_.text = value;
      pos_ = j;
      return;
    }
    if (IsNameStart(c)) {
      // The field reference is tried before a plain name; when LexFieldRef fails it changes
      // neither token_ nor pos_.
      if (LexFieldRef(i)) return;
      std::size_t j = i;
      while (j < text_.size() &&
             (std::isalnum(static_cast<unsigned char>(text_[j])) || text_[j] == '_' ||
              static_cast<unsigned char>(text_[j]) >= 0x80)) {
        ++j;
      }
      if (j < text_.size() && text_[j] == '#') ++j;  // "Page#" as some authors write it
      token_.kind = Tok::Name;
      token_.text = text_.substr(i, j - i);
      // The '#' is dropped, so Page# and PAGE give the same name.
      if (!token_.text.empty() && token_.text.back() == '#') token_.text.pop_back();
      pos_ = j;
      return;
    }
    // Two-character symbols are matched first so that <= is not split into < and =.
    static const char* const kTwo[] = {"<>", "<=", ">="};
    for (const char* s : kTwo) {
      if (text_.compare(i, 2, s) == 0) {
        token_.kind = Tok::Symbol;
        token_.text = s;
        pos_ = i + 2;
        return;
      }
    }
    if (std::string("+-*/=<>(),").find(static_cast<char>(c)) != std::string::npos) {
      token_.kind = Tok::Symbol;
      token_.text = std::string(1, static_cast<char>(c));
      pos_ = i + 1;
      return;
    }
    throw EExpressionError(std::string("unexpected character '") + static_cast<char>(c) + "'",
                           token_.offset);
  }

  // A data set user name followed by ."alias": tried first at every name start.
  bool LexFieldRef(std::size_t i) {
    std::size_t j = i;
    while (j < text_.size() && IsDataSetNameChar(static_cast<unsigned char>(text_[j]))) ++j;
    // Without ." right after the scanned run nothing is consumed, and the caller lexes a plain
    // name.
    if (j + 1 >= text_.size() || text_[j] != '.' || text_[j + 1] != '"') return false;
    std::string dataSet = text_.substr(i, j - i);
    while (!dataSet.empty() && dataSet.back() == ' ') dataSet.pop_back();
    std::string alias;
    std::size_t k = j + 2;
    for (;;) {
      if (k >= text_.size()) throw EExpressionError("unterminated field alias", token_.offset);
      if (text_[k] == '"') {
        // Inside the alias a doubled double quote stands for one.
        if (k + 1 < text_.size() && text_[k + 1] == '"') {
          alias += '"';
          k += 2;
          continue;
        }
        ++k;
        break;
      }
      alias += text_[k++];
    }
    token_.kind = Tok::FieldRef;
    token_.text = dataSet;
    token_.alias = alias;
    pos_ = k;
    return true;
  }

  std::unique_ptr<ExprNode> Binary(Op op, std::unique_ptr<ExprNode> l,
                                   std::unique_ptr<ExprNode> r) {
    auto n = std::make_unique<ExprNode>();
    n->op = op;
    n->args.push_back(std::move(l));
    n->args.push_back(std::move(r));
    return n;
  }

  // Lowest precedence; each level loops to build left-associative chains, so a OR b OR c is (a OR
  // b) OR c.
  std::unique_ptr<ExprNode> ParseOr() {
    auto left = ParseAnd();
    while (IsKeyword("OR")) {
      Advance();
      left = Binary(Op::Or, std::move(left), ParseAnd());
    }
    return left;
  }

  std::unique_ptr<ExprNode> ParseAnd() {
    auto left = ParseNot();
    while (IsKeyword("AND")) {
      Advance();
      left = Binary(Op::And, std::move(left), ParseNot());
    }
    return left;
  }

  // NOT binds looser than comparison and arithmetic: NOT a = b means NOT (a = b), and NOT NOT x
  // nests.
  std::unique_ptr<ExprNode> ParseNot() {
    if (IsKeyword("NOT")) {
      Advance();
      auto n = std::make_unique<ExprNode>();
      n->op = Op::Not;
      n->args.push_back(ParseNot());
      return n;
    }
    return ParseComparison();
  }

  // At most one comparison per level: in a < b < c the second < is left over and ParseAll fails on
  // it.
  std::unique_ptr<ExprNode> ParseComparison() {
    auto left = ParseAdditive();
    static const std::pair<const char*, Op> kOps[] = {
        {"=", Op::Equal},   {"<>", Op::NotEqual},  {"<", Op::Less},
        {">", Op::Greater}, {"<=", Op::LessEqual}, {">=", Op::GreaterEqual}};
    for (const auto& [symbol, op] : kOps) {
      if (IsSymbol(symbol)) {
        Advance();
        return Binary(op, std::move(left), ParseAdditive());
      }
    }
    return left;
  }

  std::unique_ptr<ExprNode> ParseAdditive() {
    auto left = ParseMultiplicative();
    while (IsSymbol("+") || IsSymbol("-")) {
      const Op op = IsSymbol("+") ? Op::Add : Op::Subtract;
      Advance();
      left = Binary(op, std::move(left), ParseMultiplicative());
    }
    return left;
  }

  std::unique_ptr<ExprNode> ParseMultiplicative() {
    auto left = ParseUnary();
    while (IsSymbol("*") || IsSymbol("/")) {
      const Op op = IsSymbol("*") ? Op::Multiply : Op::Divide;
      Advance();
      left = Binary(op, std::move(left), ParseUnary());
    }
    return left;
  }

  // Unary minus binds tighter than * and /, so -2 * 3 is (-2) * 3, and it may repeat: --1 is 1.
  std::unique_ptr<ExprNode> ParseUnary() {
    if (IsSymbol("-")) {
      Advance();
      auto n = std::make_unique<ExprNode>();
      n->op = Op::Negate;
      n->args.push_back(ParseUnary());
      return n;
    }
    return ParsePrimary();
  }

  // Parentheses return the inner node itself and add no node to the tree.
  std::unique_ptr<ExprNode> ParsePrimary() {
    auto n = std::make_unique<ExprNode>();
    switch (token_.kind) {
      case Tok::Number:
        n->literal = token_.number;
        Advance();
        return n;
      case Tok::String:
        n->literal = ReportValue::FromText(QString::fromStdString(token_.text));
        Advance();
        return n;
      case Tok::FieldRef:
        n->op = Op::Field;
        n->dataSet = token_.text;
        n->alias = token_.alias;
        Advance();
        return n;
      case Tok::Name:
        return ParseName();
      case Tok::Symbol:
        if (IsSymbol("(")) {
          Advance();
          auto inner = ParseOr();
          Expect(")");
          return inner;
        }
        // Fail never returns, so these cases do not fall through.
        Fail("unexpected '" + token_.text + "'");
      case Tok::End:
        Fail("unexpected end of expression");
    }
    Fail("unexpected token");
  }

  // With the name consumed, the next token decides: without ( the name is TRUE, FALSE or a
  // variable; with ( it is SUM, COUNT or a function from kFunctions.
  std::unique_ptr<ExprNode> ParseName() {
    const std::string name = Upper(token_.text);
    // Copied before Advance overwrites token_, so errors point at the name and not at the token
    // after it.
    const Token nameToken = token_;
    Advance();
    auto n = std::make_unique<ExprNode>();
    // TRUE and FALSE are literals even when a ( follows; that ( is then never consumed and parsing
    // fails.
    if (name == "TRUE" || name == "FALSE") {
      n->literal = ReportValue::FromBool(name == "TRUE");
      return n;
    }
    if (!IsSymbol("(")) {
      if (std::find(std::begin(kVariables), std::end(kVariables), name) == std::end(kVariables)) {
        throw EExpressionError("unknown name '" + nameToken.text + "'", nameToken.offset);
      }
      n->op = Op::Variable;
      n->name = name;
      return n;
    }
    Advance();
    // SUM and COUNT are handled before the function table and are not in it.
    if (name == "SUM" || name == "COUNT") return ParseAggregate(name == "COUNT", nameToken);
    const FunctionInfo* info = nullptr;
    for (const auto& f : kFunctions) {
      if (name == f.name) info = &f;
    }
    if (!info)
      throw EExpressionError("unknown function '" + nameToken.text + "'", nameToken.offset);
    n->op = Op::Call;
    n->name = name;
    // An empty list gives no arguments, which every function in kFunctions rejects, since each
    // takes at least one.
    if (!IsSymbol(")")) {
      n->args.push_back(ParseOr());
      while (IsSymbol(",")) {
        Advance();
        n->args.push_back(ParseOr());
      }
    }
    // Arity is checked before the closing parenthesis: TRIM(a, b) fails with TRIM takes 1
    // argument(s) at the name's offset.
    if (static_cast<int>(n->args.size()) != info->arity) {
      throw EExpressionError(
          nameToken.text + " takes " + std::to_string(info->arity) + " argument(s)",
          nameToken.offset);
    }
    Expect(")");
    return n;
  }

  // SUM(expression, Band) or COUNT(Band); the band is a plain name.
  std::unique_ptr<ExprNode> ParseAggregate(bool isCount, const Token& nameToken) {
    // The band name is kept as written, not upper-cased. slot.argument is a raw pointer to the
    // node owned by n->args, so it stays valid while the tree lives, also when the unique_ptr
    // holding n is moved.
    auto n = std::make_unique<ExprNode>();
    n->op = Op::Aggregate;
    if (!isCount) {
      n->args.push_back(ParseOr());
      Expect(",");
    }
    if (token_.kind != Tok::Name) Fail("expected a band name in " + nameToken.text);
    AggregateSlot slot;
    slot.isCount = isCount;
    slot.bandName = token_.text;
    slot.argument = isCount ? nullptr : n->args.front().get();
    Advance();
    Expect(")");
    // The slot index is the vector size before the push, so every SUM or COUNT occurrence gets its
    // own slot, even when two are written alike.
    n->slot = static_cast<int>(slots_.size());
    slots_.push_back(slot);
    return n;
  }

  // A reference to the caller's string: the Parser must not outlive the text, as in
  // Expression::Parse, where both live only for the call.
  const std::string& text_;
  std::vector<AggregateSlot>& slots_;
  std::size_t pos_ = 0;
  Token token_;
};

bool IsTextual(const ReportValue& v) { return v.GetKind() == ReportValue::Kind::Text; }

// Compares two values: negative, zero or positive.
int Compare(const ReportValue& a, const ReportValue& b) {
  // Null sorts before every other value, and two nulls are equal.
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
  using K = ReportValue::Kind;
  // A date on either side compares both as dates. Otherwise both are compared as doubles unless
  // both are text, and text compares with QString::compare, case-sensitively.
  if (a.GetKind() == K::DateTime || b.GetKind() == K::DateTime) {
    const QDateTime x = a.AsDateTime(), y = b.AsDateTime();
    return x < y ? -1 : (y < x ? 1 : 0);
  }
  if (!IsTextual(a) || !IsTextual(b)) {
    const double x = a.AsFloat(), y = b.AsFloat();
    return x < y ? -1 : (y < x ? 1 : 0);
  }
  return a.AsText().compare(b.AsText());
}

// + with text on either side joins the AsText forms. Two nulls give null, and a null beside an
// integer counts as an integer. Integer +, - and * stay integers unless they overflow, as
// INT64_MAX + 1 does, and then redo the operation in doubles; / always uses doubles.
ReportValue Arithmetic(Op op, const ReportValue& a, const ReportValue& b) {
  using K = ReportValue::Kind;
  if (op == Op::Add && (IsTextual(a) || IsTextual(b))) {
    return ReportValue::FromText(a.AsText() + b.AsText());
  }
  if (a.IsNull() && b.IsNull()) return ReportValue();
  const bool integers =
      (a.GetKind() == K::Integer || a.IsNull()) && (b.GetKind() == K::Integer || b.IsNull());
  if (integers && op != Op::Divide) {
    const std::int64_t x = a.AsInteger(), y = b.AsInteger();
    std::int64_t r = 0;
    bool overflow = false;
    if (op == Op::Add) overflow = __builtin_add_overflow(x, y, &r);
    if (op == Op::Subtract) overflow = __builtin_sub_overflow(x, y, &r);
    if (op == Op::Multiply) overflow = __builtin_mul_overflow(x, y, &r);
    if (!overflow) return ReportValue::FromInteger(r);
  }
  const double x = a.AsFloat(), y = b.AsFloat();
  switch (op) {
    case Op::Add:
      return ReportValue::FromFloat(x + y);
    case Op::Subtract:
      return ReportValue::FromFloat(x - y);
    case Op::Multiply:
      return ReportValue::FromFloat(x * y);
    default:
      // Division by zero yields null rather than an infinity.
      if (y == 0.0) return ReportValue();
      return ReportValue::FromFloat(x / y);
  }
}

// Declared ahead because Call and Eval call each other.
ReportValue Eval(const ExprNode& n, const ExpressionContext& ctx,
                 const std::vector<AggregateSlot>& aggregates);

// Arguments are evaluated only when read, so IIF evaluates the chosen branch alone. FORMATFLOAT
// and FORMATDATETIME take the format first and the value second. The case and trim functions work
// on the locale's display text, so a number is formatted before it is changed.
ReportValue Call(const ExprNode& n, const ExpressionContext& ctx,
                 const std::vector<AggregateSlot>& aggregates) {
  auto arg = [&](int i) { return Eval(*n.args[i], ctx, aggregates); };
  if (n.name == "IIF") return arg(0).AsBool() ? arg(1) : arg(2);
  if (n.name == "FORMATFLOAT") {
    return ReportValue::FromText(ctx.Locale().FormatNumber(arg(1).AsFloat(), arg(0).AsText()));
  }
  if (n.name == "FORMATDATETIME") {
    return ReportValue::FromText(ctx.Locale().FormatDate(arg(1).AsDateTime(), arg(0).AsText()));
  }
  if (n.name == "UPPERCASE") return ReportValue::FromText(ctx.Locale().Display(arg(0)).toUpper());
  if (n.name == "LOWERCASE") return ReportValue::FromText(ctx.Locale().Display(arg(0)).toLower());
  if (n.name == "TRIM") return ReportValue::FromText(ctx.Locale().Display(arg(0)).trimmed());
  if (n.name == "ISNULL") return ReportValue::FromBool(arg(0).IsNull());
  // Reached only for a name outside the seven handled above, and the parser accepts no such name.
  return ReportValue();
}

ReportValue Eval(const ExprNode& n, const ExpressionContext& ctx,
                 const std::vector<AggregateSlot>& aggregates) {
  switch (n.op) {
    case Op::Literal:
      return n.literal;
    case Op::Field:
      return ctx.Field(n.dataSet, n.alias);
    case Op::Variable:
      return ctx.Variable(n.name);
    case Op::Negate: {
      const ReportValue v = Eval(*n.args[0], ctx, aggregates);
      if (v.IsNull()) return v;
      // Negating INT64_MIN would overflow int64, so that value, like any non-integer, is negated
      // as a double.
      if (v.GetKind() == ReportValue::Kind::Integer && v.AsInteger() != INT64_MIN) {
        return ReportValue::FromInteger(-v.AsInteger());
      }
      return ReportValue::FromFloat(-v.AsFloat());
    }
    case Op::Add:
    case Op::Subtract:
    case Op::Multiply:
    case Op::Divide:
      return Arithmetic(n.op, Eval(*n.args[0], ctx, aggregates), Eval(*n.args[1], ctx, aggregates));
    case Op::Equal:
    case Op::NotEqual:
    case Op::Less:
    case Op::Greater:
    case Op::LessEqual:
    case Op::GreaterEqual: {
      const int c = Compare(Eval(*n.args[0], ctx, aggregates), Eval(*n.args[1], ctx, aggregates));
      bool r = false;
      if (n.op == Op::Equal) r = c == 0;
      if (n.op == Op::NotEqual) r = c != 0;
      if (n.op == Op::Less) r = c < 0;
      if (n.op == Op::Greater) r = c > 0;
      if (n.op == Op::LessEqual) r = c <= 0;
      if (n.op == Op::GreaterEqual) r = c >= 0;
      return ReportValue::FromBool(r);
    }
    // && and || stop early, so the right operand is not evaluated when the left one decides.
    case Op::And:
      return ReportValue::FromBool(Eval(*n.args[0], ctx, aggregates).AsBool() &&
                                   Eval(*n.args[1], ctx, aggregates).AsBool());
    case Op::Or:
      return ReportValue::FromBool(Eval(*n.args[0], ctx, aggregates).AsBool() ||
                                   Eval(*n.args[1], ctx, aggregates).AsBool());
    case Op::Not:
      return ReportValue::FromBool(!Eval(*n.args[0], ctx, aggregates).AsBool());
    case Op::Call:
      return Call(n, ctx, aggregates);
    case Op::Aggregate: {
      // at throws std::out_of_range when the vector passed in is shorter than the slot index. Only
      // rows and total are read, and a SUM always yields a double, even over integers.
      const AggregateSlot& s = aggregates.at(n.slot);
      if (s.isCount) return ReportValue::FromInteger(s.rows);
      return ReportValue::FromFloat(s.total);
    }
  }
  return ReportValue();
}

// Visits a node before its children, left to right.
void Walk(const ExprNode& n, const std::function<void(const ExprNode&)>& visit) {
  visit(n);
  for (const auto& a : n.args) Walk(*a, visit);
}

}  // namespace

// Defaulted here, after ExprNode's definition, so destroying or moving the tree sees the complete
// node type.
Expression::Expression() = default;
Expression::~Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;

// Appends one slot per SUM or COUNT to aggregates; the same vector must be passed to Evaluate so
// that the slot indexes match.
Expression Expression::Parse(const std::string& text, std::vector<AggregateSlot>& aggregates) {
  Expression e;
  Parser parser(text, aggregates);
  e.root_ = parser.ParseAll();
  return e;
}

// An Expression that was never parsed, or was moved from, evaluates to null.
ReportValue Expression::Evaluate(const ExpressionContext& context,
                                 const std::vector<AggregateSlot>& aggregates) const {
  return root_ ? Eval(*root_, context, aggregates) : ReportValue();
}

// True if any node reads the TOTALPAGES variable.
bool Expression::UsesTotalPages() const {
  bool uses = false;
  if (root_) {
    Walk(*root_, [&](const ExprNode& n) {
      if (n.op == Op::Variable && n.name == "TOTALPAGES") uses = true;
    });
  }
  return uses;
}

// Adds each data set name not already in out, in the order first met, and keeps the entries
// already there.
void Expression::CollectDataSets(std::vector<std::string>& out) const {
  if (!root_) return;
  Walk(*root_, [&](const ExprNode& n) {
    if (n.op == Op::Field && std::find(out.begin(), out.end(), n.dataSet) == out.end()) {
      out.push_back(n.dataSet);
    }
  });
}

// Adds every field reference in tree order, duplicates included.
void Expression::CollectFields(std::vector<std::pair<std::string, std::string>>& out) const {
  if (!root_) return;
  Walk(*root_, [&](const ExprNode& n) {
    if (n.op == Op::Field) out.emplace_back(n.dataSet, n.alias);
  });
}

// Slot indexes in tree order; a SUM nested in another SUM's argument comes after the outer one.
void Expression::CollectAggregates(std::vector<int>& out) const {
  if (!root_) return;
  Walk(*root_, [&](const ExprNode& n) {
    if (n.op == Op::Aggregate) out.push_back(n.slot);
  });
}

// Evaluates a SUM's argument in the given context; a COUNT slot has no argument and yields null.
ReportValue EvaluateAggregateArgument(const AggregateSlot& slot, const ExpressionContext& context,
                                      const std::vector<AggregateSlot>& aggregates) {
  return slot.argument ? Eval(*slot.argument, context, aggregates) : ReportValue();
}

// Splits text into literal and expression parts: Page [PAGE] of [TOTALPAGES] gives Page , PAGE, of
// , TOTALPAGES. [[ is a literal [, and a lone ] stays literal.
TextTemplate TextTemplate::Parse(const std::string& text, std::vector<AggregateSlot>& aggregates) {
  TextTemplate t;
  std::string literal;
  std::size_t i = 0;
  auto flush = [&] {
    if (literal.empty()) return;
    Part p;
    p.literal = std::move(literal);
    // A moved-from string is valid but unspecified, so clear makes the next literal start empty.
    literal.clear();
    t.parts_.push_back(std::move(p));
  };
  while (i < text.size()) {
    if (text[i] != '[') {
      literal += text[i++];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '[') {
      literal += '[';
      i += 2;
      continue;
    }
    // Find the closing bracket outside quotes.
    std::size_t j = i + 1;
    // Brackets inside '...' or "..." do not close the expression, so [IIF(x, ']', '')] parses as
    // one part.
    char quote = 0;
    while (j < text.size() && (quote || text[j] != ']')) {
      if (quote && text[j] == quote) {
        quote = 0;
      } else if (!quote && (text[j] == '\'' || text[j] == '"')) {
        quote = text[j];
      }
      ++j;
    }
    if (j >= text.size()) {
      throw EExpressionError("'[' without its closing ']'", static_cast<int>(i));
    }
    flush();
    Part p;
    try {
      p.expression = std::make_unique<Expression>(
          Expression::Parse(text.substr(i + 1, j - i - 1), aggregates));
    } catch (const EExpressionError& e) {
      // Moves the error offset onto the whole text: in Total [1 +] the inner error at offset 3
      // becomes 6 + 1 + 3 = 10, the position of ].
      throw EExpressionError(e.what(), static_cast<int>(i + 1) + e.Offset());
    }
    t.parts_.push_back(std::move(p));
    i = j + 1;
  }
  flush();
  return t;
}

// numberFormat applies to numeric values and dateFormat to date-times; an empty format, or any
// other kind of value, falls back to the locale's display text.
QString TextTemplate::Evaluate(const ExpressionContext& context,
                               const std::vector<AggregateSlot>& aggregates,
                               const QString& numberFormat, const QString& dateFormat) const {
  QString out;
  for (const Part& p : parts_) {
    if (!p.expression) {
      out += QString::fromStdString(p.literal);
      continue;
    }
    const ReportValue v = p.expression->Evaluate(context, aggregates);
    if (v.IsNumber() && !numberFormat.isEmpty()) {
      out += context.Locale().FormatNumber(v.AsFloat(), numberFormat);
    } else if (v.GetKind() == ReportValue::Kind::DateTime && !dateFormat.isEmpty()) {
      out += context.Locale().FormatDate(v.AsDateTime(), dateFormat);
    } else {
      out += context.Locale().Display(v);
    }
  }
  return out;
}

// True if any expression part uses TOTALPAGES.
bool TextTemplate::UsesTotalPages() const {
  return std::any_of(parts_.begin(), parts_.end(),
                     [](const Part& p) { return p.expression && p.expression->UsesTotalPages(); });
}

// Each Collect method forwards to the expression parts in order, appending to the same out.
void TextTemplate::CollectDataSets(std::vector<std::string>& out) const {
  for (const Part& p : parts_) {
    if (p.expression) p.expression->CollectDataSets(out);
  }
}

void TextTemplate::CollectFields(std::vector<std::pair<std::string, std::string>>& out) const {
  for (const Part& p : parts_) {
    if (p.expression) p.expression->CollectFields(out);
  }
}

void TextTemplate::CollectAggregates(std::vector<int>& out) const {
  for (const Part& p : parts_) {
    if (p.expression) p.expression->CollectAggregates(out);
  }
}

}  // namespace estampo
