// TABSSQLCommand: the base of every statement object. A command is parsed as it is created
// (Create constructs it and runs its Parse) from the current command of the lexer, whose
// cursor it leaves on the first token it did not use. Execution builds on the parse results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/lexer.h"
#include "engine/sql/parse_cursor.h"
#include "engine/sql/query_context.h"
#include "engine/sql/select_list_item.h"

namespace estampo {

class TABSSQLCommand {
 public:
  virtual ~TABSSQLCommand() = default;
  TABSSQLCommand(const TABSSQLCommand&) = delete;
  TABSSQLCommand& operator=(const TABSSQLCommand&) = delete;

  template <typename T>
  static std::unique_ptr<T> Create(TABSLexer& lexer, const TABSQueryContext* query) {
    std::unique_ptr<T> command(new T(lexer, query));
    command->Parse();
    return command;
  }

  TABSLexer* LLex;
  TToken Token;
  const TABSQueryContext* LQuery;
  std::int32_t RowsAffected = 0;
  bool IntoMemory = false;

 protected:
  TABSSQLCommand(TABSLexer& lexer, const TABSQueryContext* query)
      : LLex(&lexer), LQuery(query), cursor_(lexer) {}
  virtual void Parse() = 0;

  // Reads an optional alias: AS and a word, quoted, bracketed or parameter token (else 30177),
  // or directly a word, bracketed or parameter token.
  bool CheckPseudonym(std::string& pseudonym);
  bool QueryInMemory() const { return LQuery != nullptr && LQuery->InMemory; }

  TParseCursor cursor_;
};

// Base of SELECT blocks and query expressions: what a cursor-producing statement shares.
class TABSSQLCursorCommand : public TABSSQLCommand {
 public:
  std::string IntoDatabase;
  std::string IntoTable;
  bool IntoImmediate = false;
  std::vector<TABSSortSpecification> OrderBySpecs;

 protected:
  using TABSSQLCommand::TABSSQLCommand;
  // ORDER BY spec {, spec} after the keywords ORDER BY (BY required: 30188).
  void ParseOrderBy();
};

// A table written as [MEMORY] name [. name] [alias] [PASSWORD text].
struct TTableRef {
  bool InMemory = false;
  std::string DatabaseName;
  std::string TableName;
  std::string Pseudonym;
  std::string Password;
  bool HasPassword = false;
  // The tokens as written (for statements that rebuild the reference elsewhere).
  std::vector<TToken> NameTokens;
  TToken PasswordToken;
};

// The error codes of one place where a table reference is read.
struct TTableRefCodes {
  int Name;      // a token that cannot name the table
  int Password;  // PASSWORD without a quoted text or parameter
  bool ReadAlias = true;
};

// Reads a table reference at the cursor. `inMemoryDefault` applies when MEMORY is absent.
TTableRef ParseTableRef(TParseCursor& cursor, const TTableRefCodes& codes, bool inMemoryDefault);
// A token that can name a table: word, quoted, bracketed, keyword or parameter.
bool IsTableNameToken(const TToken* token);
// A bare word that is really an operator sign ("=", "*", "||"), which names nothing.
bool IsSignWord(const TToken& token);
// Reads an optional alias at the cursor (see CheckPseudonym).
bool ReadPseudonym(TParseCursor& cursor, std::string& pseudonym);

}  // namespace estampo
