// TABSSQLProcessor: the SQL front end of a query component. OpenQuery tokenizes the whole
// script with the processor's parameter list (values are copied at that moment), then takes
// the commands one by one: each is parsed into the command object of its statement class and
// handed to the executor before the next one is parsed, so an error in a later command leaves
// the earlier ones executed. Only the current command object is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/sql/lexer.h"
#include "engine/sql/sql_command.h"
#include "engine/sql/sql_params.h"

namespace estampo {

// Parses the lexer's current command into its command object, with the end-of-command checks
// of the statement class. Raises EABSException on any parse error.
std::unique_ptr<TABSSQLCommand> ParseSQLCommand(TABSLexer& lexer, const TABSQueryContext* query);

class TABSSQLProcessor {
 public:
  // Runs one parsed command; receives the command and returns its affected rows.
  using TExecutor = std::function<std::int64_t(TABSSQLCommand&)>;

  explicit TABSSQLProcessor(const TABSQueryContext* query = nullptr) : ABSQuery(query) {}

  // Stores the text; nothing is parsed until OpenQuery.
  void PrepareStatement(std::string sqlText) { FSqlText = std::move(sqlText); }
  TABSSQLParams& SQLParams() { return FSQLParams; }
  void SetExecutor(TExecutor executor) { FExecutor = std::move(executor); }

  // Tokenizes, then parses and executes each command in order ("Blank SQL command", 30145,
  // for a script without commands).
  void OpenQuery();
  void ExecuteQuery() { OpenQuery(); }

  std::int64_t RowsAffected() const { return FRowsAffected; }
  // The last command parsed (the current one), or null.
  TABSSQLCommand* Queries() const { return FCurrent.get(); }
  const TABSLexer* Lexer() const { return FLex.get(); }

  const TABSQueryContext* ABSQuery;
  bool FReadOnly = false;
  bool FRequestLive = false;

 private:
  std::int64_t FRowsAffected = 0;
  std::string FSqlText;
  TABSSQLParams FSQLParams;
  std::unique_ptr<TABSLexer> FLex;
  std::unique_ptr<TABSSQLCommand> FCurrent;
  TExecutor FExecutor;
};

}  // namespace estampo
