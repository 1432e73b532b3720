/*
 * Scans SQL text byte by byte into commands of tokens. Step dispatches on the current byte: quoted
 * text, comments, ";" (end of command), whitespace, or continuing versus starting a token.
 * EndToken classifies the finished token (float, parameter, reserved word) and appends it, and
 * EndCommand checks parenthesis and quote balance. Parameters are either bound at once or recorded
 * as slots. ScanSqlScript keeps a per-thread ring of 16 unbound scans and binds a copy on each
 * call.
 */
#include "engine/sql/sql_scanner.h"

#include <array>
#include <memory>
#include <string>

#include "engine/base/abs_exception.h"

namespace estampo {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Signs that end the token being built and start a new one.
bool IsBreakingSign(char c) {
  switch (c) {
    case '>':
    case '<':
    case '=':
    case '(':
    case ')':
    case ',':
    case '/':
    case '*':
    case ':':
    case '?':
    case '|':
      return true;
    default:
      return false;
  }
}

// Bytes of the UTF-8 sequence starting with `lead`.
std::size_t SequenceLength(unsigned char lead) {
  // E2 gives 3, and a stray continuation byte (80-BF) gives 1, so an error message shows at least
  // the offending byte.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// QuotedParam is ":'name'", ':"name"' or ":[name]", where the quoted text is the parameter name.
enum class QuoteKind { None, Quote, Bracket, Backquote, QuotedParam };

// A parameter token of a scanned script, left for its value: by position (the n-th "?") or,
// with no position, by the token's name.
struct ParamSlot {
  // Index into the scanned commands; token is the index within that command's tokens, and position
  // is -1 for a named parameter.
  std::size_t command;
  std::size_t token;
  int position;
};

// The value of a parameter; null when the list has none for it.
const TABSSQLParam* FindParamValue(const TABSSQLParams* params, const std::string& name,
                                   int position) {
  if (params == nullptr) return nullptr;
  // Positions count from 0, so a third "?" with only two values has position 2, finds nothing, and
  // leads to error 30358.
  if (position >= 0) return position < params->GetCount() ? params->GetValue(position) : nullptr;
  return params->GetParamByName(name);
}

void BindParamValue(TToken& token, const TABSSQLParams* params, int position) {
  const TABSSQLParam* value = FindParamValue(params, token.Text, position);
  if (value == nullptr)
    throw EABSException(30358, "Value for parameter '%s' not found", {token.Text});
  // The value is copied into a shared const variant, so later edits to the list leave scanned
  // tokens alone, and copies of a token share one value.
  token.ParamValue = std::make_shared<const TABSVariant>(*value);
}

class Scanner {
 public:
  // With `slots`, parameters are not bound but listed there.
  Scanner(std::string_view script, const TABSSQLParams* params, bool noParams,
          std::vector<ParamSlot>* slots = nullptr)
      : s_(script), params_(params), allowParams_(!noParams), slots_(slots) {}

  std::vector<TSQLCommand> Run() {
    while (pos_ < s_.size()) Step();
    // Flushes the last command even without a trailing ";" and runs its balance checks.
    EndCommand();
    return std::move(commands_);
  }

 private:
  // Past the end it returns NUL, so one- or two-byte lookahead at the last byte never reads
  // outside the view.
  char At(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }

  // Moves past one byte, counting columns in UTF-16 units: continuation bytes count nothing,
  // a four-byte sequence (a surrogate pair) counts two.
  void Advance() {
    unsigned char c = static_cast<unsigned char>(s_[pos_++]);
    if (c == '\n') {
      ++line_;
      col_ = 1;
    } else if ((c & 0xC0) != 0x80) {
      col_ += c >= 0xF0 ? 2 : 1;
    }
  }

  void Step() {
    char c = s_[pos_];
    // Inside quotes, comment markers, ";" and whitespace are ordinary text.
    if (quote_ != QuoteKind::None) return StepInQuote(c);
    if (c == '-' && At(pos_ + 1) == '-') return SkipLineComment();
    if (c == '/' && At(pos_ + 1) == '*') return SkipBlockComment();
    // Consecutive semicolons make no empty commands, because a command is created only when its
    // first token begins.
    if (c == ';') {
      EndCommand();
      Advance();
      prev_ = c;
      return;
    }
    if (IsWhite(c)) {
      EndToken();
      Advance();
      prev_ = c;
      return;
    }
    // A token being built continues unless this byte must start a new one; EndToken does nothing
    // when no token is open.
    if (building_ && !StartsNewToken(c)) return Append(c);
    EndToken();
    StartToken(c);
  }

  void StepInQuote(char c) {
    if (quote_ == QuoteKind::Backquote && c == '\\') {
      // The backslash is dropped; the next character is taken as it comes.
      Advance();
      return;
    }
    // A doubled closing character is one literal character: 'it''s' gives it's, and inside
    // brackets "]]" gives "]".
    if (c == close_) {
      if (At(pos_ + 1) == close_) {
        token_.Text += c;
        Advance();
        Advance();
        return;
      }
      Advance();
      EndToken();
      return;
    }
    token_.Text += c;
    Advance();
  }

  void SkipLineComment() {
    EndToken();
    while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
    if (pos_ < s_.size()) ++pos_;
    ++line_;
    col_ = 1;
    prev_ = ' ';
  }

  // Carriage returns are skipped without counting columns, and newlines go through Advance to keep
  // the line count. An unclosed comment consumes the rest of the script without an error.
  void SkipBlockComment() {
    EndToken();
    pos_ += 2;
    col_ += 2;
    while (pos_ < s_.size() && !(s_[pos_] == '*' && At(pos_ + 1) == '/')) {
      if (s_[pos_] == '\r')
        ++pos_;
      else
        Advance();
    }
    if (pos_ < s_.size()) {
      pos_ += 2;
      col_ += 2;
    }
    prev_ = ' ';
  }

  bool StartsNewToken(char c) const {
    TTokenType t = token_.TokenType;
    if (IsBreakingSign(c)) return true;
    // Examples: in "t.col" the dot splits off, and "1.5" stays one token. In ".5" the dot token is
    // continued by a digit. "a-b" splits at "-", "1e-5" keeps "-" because prev_ is "e", and "1-2"
    // splits.
    if (c == '.' && t != tktInt) return true;
    if (t == tktDot && !IsDigit(c)) return true;
    if (t == tktString && (c == '+' || c == '-')) return true;
    if (t == tktInt && (c == '+' || c == '-') && prev_ != 'E' && prev_ != 'e') return true;
    return false;
  }

  void Append(char c) {
    // A dot token continued by a digit becomes a number, and EndToken then makes ".5" a float
    // because of its ".".
    if (token_.TokenType == tktDot) token_.TokenType = tktInt;  // ".5"
    if (token_.TokenType == tktInt && !IsDigit(c) && c != '.' && c != 'E' && c != 'e' && c != '+' &&
        c != '-') {
      // The whole UTF-8 sequence is copied so the message shows the complete character; "12abc"
      // reports 'a' at its column.
      std::string symbol(s_.substr(pos_, SequenceLength(static_cast<unsigned char>(c))));
      throw EABSException(30062, "Invalid numeric symbol '%s' at line %d, column %d",
                          {symbol, std::int64_t(line_), std::int64_t(col_)});
    }
    token_.Text += c;
    Advance();
    prev_ = c;
  }

  void Begin(TTokenType type) {
    // A command is created only when current_ is null, so emplace_back never moves the command
    // that current_ is pointing into while tokens are added.
    if (current_ == nullptr) {
      commands_.emplace_back();
      current_ = &commands_.back();
    }
    token_ = TToken();
    token_.TokenType = type;
    token_.LineNum = line_;
    token_.ColumnNum = col_;
    building_ = true;
  }

  void OpenQuote(QuoteKind kind, char close, TTokenType type) {
    Begin(type);
    quote_ = kind;
    close_ = close;
    // The opening quote's position is kept for the unterminated-string error in EndCommand.
    quoteLine_ = line_;
    quoteCol_ = col_;
    Advance();
  }

  // Takes the sign at the position, joining the second character of "||", "<=", "<>", ">=".
  void TakeSign(char c) {
    Begin(tktString);
    token_.Text += c;
    Advance();
    char next = At(pos_);
    if ((c == '|' && next == '|') || (c == '<' && (next == '=' || next == '>')) ||
        (c == '>' && next == '=')) {
      token_.Text += next;
      Advance();
    }
    prev_ = c;
    EndToken();
  }

  void StartToken(char c) {
    char next = At(pos_ + 1);
    switch (c) {
      case '\'':
      case '"':
        return OpenQuote(QuoteKind::Quote, c, tktQuotedString);
      case '[':
        return OpenQuote(QuoteKind::Bracket, ']', tktBracketedString);
      case '`':
        return OpenQuote(QuoteKind::Backquote, '`', tktString);
      case '(':
      case ')':
      case ',': {
        // depth_ counts parentheses over the whole command; the positions of the last "(" and last
        // ")" are kept for EndCommand's errors.
        Begin(c == '(' ? tktLeftParenthesis : c == ')' ? tktRightParenthesis : tktComma);
        if (c == '(') {
          ++depth_;
          openLine_ = line_, openCol_ = col_;
        } else if (c == ')') {
          --depth_;
          closeLine_ = line_, closeCol_ = col_;
        }
        token_.Text = c;
        Advance();
        prev_ = c;
        return EndToken();
      }
      case '-':
      case '+':
      case '*':
      case '/':
      case '=':
      case '|':
      case '<':
      case '>':
        return TakeSign(c);
      default:
        break;
    }
    // For ":'my param'" both ":" and the quote are skipped; StepInQuote collects the name and
    // EndToken binds it as a named parameter. When parameters are not allowed, ":" starts an
    // ordinary word.
    if (c == ':' && allowParams_ && (next == '\'' || next == '"' || next == '[')) {
      Begin(tktString);
      quote_ = QuoteKind::QuotedParam;
      close_ = next == '[' ? ']' : next;
      quoteLine_ = line_;
      quoteCol_ = col_;
      Advance();
      Advance();
      return;
    }
    Begin(c == '.' ? tktDot : IsDigit(c) ? tktInt : tktString);
    token_.Text += c;
    Advance();
    prev_ = c;
  }

  void BindParameter(std::string name, bool positional) {
    // positionalCount_ is never reset between commands, so "?" marks are numbered across the whole
    // script, and their text is Param1, Param2 and so on.
    const int position = positional ? positionalCount_++ : -1;
    token_.TokenType = tktParameter;
    token_.Text = positional ? "Param" + std::to_string(position + 1) : std::move(name);
    if (slots_ != nullptr) {
      // The recorded index is the command's current token count, which is where EndToken pushes
      // this token right afterwards.
      slots_->push_back({commands_.size() - 1, current_->Tokens.size(), position});
      return;
    }
    BindParamValue(token_, params_, position);
  }

  void EndToken() {
    if (!building_) return;
    building_ = false;
    QuoteKind kind = quote_;
    quote_ = QuoteKind::None;
    // A number containing ".", "E" or "e" becomes a float: "1e3" is a float and "10" stays an int.
    if (token_.TokenType == tktInt && token_.Text.find_first_of(".Ee") != std::string::npos)
      token_.TokenType = tktFloat;
    if (kind == QuoteKind::QuotedParam) {
      BindParameter(token_.Text, false);
    } else if (token_.TokenType == tktString) {
      const std::string& text = token_.Text;
      // Backquoted text is never a parameter. It may get the reserved-word type, but its
      // ReservedWord stays rwNone, which the statement dispatcher rejects as a statement start.
      if (kind != QuoteKind::Backquote && allowParams_ && !text.empty() &&
          (text[0] == ':' || text[0] == '?')) {
        BindParameter(text[0] == ':' ? text.substr(1) : std::string(), text[0] == '?');
      } else {
        TReservedWord word = FindReservedWord(text);
        if (word != rwNone) token_.TokenType = tktReservedWord;
        token_.ReservedWord = kind == QuoteKind::Backquote ? rwNone : word;
      }
    }
    current_->Tokens.push_back(std::move(token_));
    token_ = TToken();
  }

  void EndCommand() {
    // With an open quote the unfinished token is not pushed. Parenthesis errors are reported
    // before the unterminated string: "SELECT (1" gives 30059 at the "(".
    bool unterminated = quote_ != QuoteKind::None;
    if (!unterminated) EndToken();
    if (current_ != nullptr) {
      if (depth_ > 0)
        throw EABSException(30059, "Missing symbol ')' at line %d, column %d",
                            {std::int64_t(openLine_), std::int64_t(openCol_)});
      if (depth_ < 0)
        throw EABSException(30060, "Unexpected symbol ')' found at line %d, column %d",
                            {std::int64_t(closeLine_), std::int64_t(closeCol_)});
      if (unterminated)
        throw EABSException(30061, "Unterminated string at line %d, column %d",
                            {std::int64_t(quoteLine_), std::int64_t(quoteCol_)});
    }
    // The reset makes the next token begin a new command and gives it its own parenthesis count.
    current_ = nullptr;
    depth_ = 0;
  }

  std::string_view s_;
  const TABSSQLParams* params_;
  bool allowParams_;
  std::vector<ParamSlot>* slots_;
  std::size_t pos_ = 0;
  unsigned line_ = 1, col_ = 1;
  std::vector<TSQLCommand> commands_;
  TSQLCommand* current_ = nullptr;
  TToken token_;
  bool building_ = false;
  QuoteKind quote_ = QuoteKind::None;
  char close_ = 0;
  unsigned quoteLine_ = 0, quoteCol_ = 0;
  int depth_ = 0;
  unsigned openLine_ = 0, openCol_ = 0, closeLine_ = 0, closeCol_ = 0;
  // The last byte added to a number, used to let "+" or "-" follow an exponent letter.
  char prev_ = ' ';
  int positionalCount_ = 0;
};

}  // namespace

namespace {

// The scripts this thread scanned last, with their parameters left unbound. Programs send the
// same few statements again and again with other values (the settings store runs each of its
// statements once per operation), so a script met again is only copied and bound.
class ScannedScripts {
 public:
  struct Script {
    std::string text;
    bool noParams = false;
    std::vector<TSQLCommand> commands;
    std::vector<ParamSlot> slots;
  };

  const Script* Find(std::string_view text, bool noParams) const {
    for (const Script& script : scripts_)
      if (script.noParams == noParams && script.text == text && !script.commands.empty())
        return &script;
    return nullptr;
  }
  // Overwrites entries in ring order: the 17th distinct script replaces the first.
  const Script& Keep(Script script) {
    Script& kept = scripts_[next_];
    kept = std::move(script);
    next_ = (next_ + 1) % scripts_.size();
    return kept;
  }

 private:
  std::array<Script, 16> scripts_;
  std::size_t next_ = 0;
};

}  // namespace

std::vector<TSQLCommand> ScanSqlScript(std::string_view script, const TABSSQLParams* params,
                                       bool noParams) {
  // Each thread has its own cache, so lookups and updates need no locking.
  thread_local ScannedScripts scanned;
  const ScannedScripts::Script* known = scanned.Find(script, noParams);
  if (known == nullptr) {
    ScannedScripts::Script fresh{std::string(script), noParams, {}, {}};
    try {
      // This scan binds nothing, so it cannot raise 30358; the slots list each parameter token to
      // bind later.
      fresh.commands = Scanner(script, nullptr, noParams, &fresh.slots).Run();
    } catch (const EABSException&) {
      // A malformed script raises what a binding scan meets first, which may be a missing value.
      return Scanner(script, params, noParams).Run();
    }
    // Empty scripts are not kept in the cache and return no commands.
    if (fresh.commands.empty()) return {};
    known = &scanned.Keep(std::move(fresh));
  }
  // The cached tokens are copied and only the copy is bound, so the cache stays unbound. A missing
  // value still raises 30358 on every call.
  std::vector<TSQLCommand> commands = known->commands;
  for (const ParamSlot& slot : known->slots)
    BindParamValue(commands[slot.command].Tokens[slot.token], params, slot.position);
  return commands;
}

}  // namespace estampo
