// TABSQueryExecutor: what runs the parsed statements of a query component. The statement
// executor installs one for the process; without one, Open and ExecSQL of a query refuse to
// run ("No statement executor installed").
#pragma once

#include <cstdint>
#include <memory>

namespace estampo {

class TABSCursor;
class TABSDatabase;
class TABSQuery;
class TABSSQLCommand;

class TABSQueryExecutor {
 public:
  virtual ~TABSQueryExecutor() = default;
  // Runs one command of the query's script on its database and answers the rows it affected.
  // A command that yields rows leaves its result cursor in `result`; the last one becomes the
  // cursor of an opened query.
  virtual std::int64_t Execute(TABSQuery& query, TABSDatabase& database, TABSSQLCommand& command,
                               std::unique_ptr<TABSCursor>& result) = 0;
};

// The process's executor (not owned); null removes it.
void SetQueryExecutor(TABSQueryExecutor* executor);
TABSQueryExecutor* QueryExecutor();

}  // namespace estampo
